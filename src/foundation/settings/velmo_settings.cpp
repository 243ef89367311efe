/*
 * Turns a settings record into a JSON object and back, and gives the display names of two
 * enumerations. toJson walks every field with forEachField and hands each one to the Encoder
 * overload that matches its type. fromJson walks the same field list with one StrictJsonReader, so
 * both use the same keys in the same order. A double that is not finite makes toJson give none
 * instead of an object.
 */
#include "foundation/settings/velmo_settings.h"

#include "foundation/text/strict_json.h"

#include <QJsonArray>

#include <cmath>

namespace velmo {

namespace {

// Writes each field into object under its key. finite stays true until a NaN or infinite double is
// seen; the object is still filled in that case.
struct Encoder
{
    QJsonObject &object;
    bool finite = true;

    void operator()(const char *key, bool value) { object.insert(QLatin1String(key), value); }
    void operator()(const char *key, qint64 value) { object.insert(QLatin1String(key), value); }
    void operator()(const char *key, double value)
    {
        // Once false it stays false, so one bad double among many still fails the whole record.
        finite = finite && std::isfinite(value);
        object.insert(QLatin1String(key), value);
    }
    void operator()(const char *key, const QString &value) { object.insert(QLatin1String(key), value); }
    void operator()(const char *key, const QStringList &value)
    {
        object.insert(QLatin1String(key), QJsonArray::fromStringList(value));
    }
    void operator()(const char *key, const std::optional<QDateTime> &value)
    {
        // An absent date writes no member at all, not a null.
        if (value)
            object.insert(QLatin1String(key), secondsSinceReferenceDate(*value));
    }
    // Chosen only for enumerations that have a StoredEnumCases specialisation; e.g.
    // AIProvider::anthropic writes "anthropic".
    template<typename E>
        requires requires { StoredEnumCases<E>::cases; }
    void operator()(const char *key, E value)
    {
        object.insert(QLatin1String(key), storedText(value));
    }
};

} // namespace

std::optional<QJsonObject> VelmoSettings::toJson() const
{
    QJsonObject object;
    Encoder encoder{object};
    forEachField(*this, encoder);
    if (!encoder.finite)
        return std::nullopt;
    return object;
}

Result<VelmoSettings, QString> VelmoSettings::fromJson(const QJsonObject &object)
{
    VelmoSettings settings;
    // One reader is shared by every field, so the result is either all fields read or that
    // reader's single error; on failure the partly filled record is dropped.
    StrictJsonReader reader(object);
    forEachField(settings, [&reader](const char *key, auto &field) { reader.read(key, field); });
    if (!reader.ok())
        return reader.error();
    return settings;
}

QString displayName(AIFilterTier tier)
{
    using namespace Qt::Literals::StringLiterals;
    switch (tier) {
    case AIFilterTier::appleIntelligence:
        // The audit workbook's label, kept as data; screens name the kind of model.
        return u"Apple Intelligence"_s;
    case AIFilterTier::cloudAI:
        return u"Cloud AI"_s;
    case AIFilterTier::smartFilter:
        return u"Smart Filter"_s;
    }
    // Reached only for a value outside the listed cases, and gives an empty string.
    return {};
}

QString displayName(FilterSensitivity sensitivity)
{
    using namespace Qt::Literals::StringLiterals;
    switch (sensitivity) {
    case FilterSensitivity::conservative:
        return u"Essential Only"_s;
    case FilterSensitivity::balanced:
        return u"Smart Filter"_s;
    case FilterSensitivity::permissive:
        return u"Catch Everything"_s;
    }
    return {};
}

} // namespace velmo
