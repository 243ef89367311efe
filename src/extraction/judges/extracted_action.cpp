/*
 * Serializes an ExtractedAction to compact JSON with a fixed key order, reads it back strictly,
 * and supplies its display group and hash. toJson writes each pair through a small writer in the
 * order it is called, because QJsonObject keeps its keys sorted; an optional with no value is left
 * out. fromJson rejects parse errors and non-objects, then hands the object to fromJsonObject.
 * That function requires the nine non-optional keys through StrictJsonReader and then reads the
 * four optional ones. qHash combines all thirteen fields, the same ones the defaulted operator==
 * compares.
 */
#include "extraction/judges/extracted_action.h"

#include "foundation/text/strict_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace velmo {

namespace {

// The JSON text of one value, formatted as QJsonDocument formats it.
QByteArray jsonValueText(const QJsonValue &value)
{
    // QJsonDocument only writes arrays and objects, so the value is wrapped in a one-element
    // array. For the string a, the document text is ["a"], and mid drops the bracket at each end
    // to leave "a" with its quotes and escapes.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Builds an object's text by hand so keys appear in the order add is called. Call add any number
// of times, then call finish once.
class OrderedJsonWriter
{
public:
    void add(const char *key, const QJsonValue &value)
    {
        // An empty buffer means no pair has been written yet. The first pair opens the object and
        // each later pair is preceded by a comma.
        m_text += m_text.isEmpty() ? '{' : ',';
        m_text += jsonValueText(QString::fromLatin1(key));
        m_text += ':';
        m_text += jsonValueText(value);
    }
    // An empty optional adds nothing, so the key is absent rather than null.
    void add(const char *key, const std::optional<QString> &value)
    {
        if (value)
            add(key, QJsonValue(*value));
    }
    // With no pairs added this yields {}.
    QByteArray finish() { return (m_text.isEmpty() ? QByteArray("{") : m_text) + '}'; }

private:
    QByteArray m_text;
};

} // namespace

// Calendar events and tasks get fixed groups whatever their category. Any other type falls back to
// category, so a payment in "Work" shows under "Work".
QString ExtractedAction::displayCategory() const
{
    if (actionType == u"calendar_event")
        return QStringLiteral("Calendar");
    if (actionType == u"task")
        return QStringLiteral("To-Do");
    return category;
}

QByteArray ExtractedAction::toJson() const
{
    OrderedJsonWriter writer;
    writer.add("actionable", QJsonValue(actionable));
    writer.add("confidence", QJsonValue(confidence));
    writer.add("actionType", QJsonValue(actionType));
    writer.add("title", QJsonValue(title));
    writer.add("date", date);
    writer.add("time", time);
    writer.add("notes", notes);
    writer.add("category", QJsonValue(category));
    writer.add("summary", QJsonValue(summary));
    writer.add("replyWorthy", QJsonValue(replyWorthy));
    writer.add("priority", priority);
    writer.add("judgedBy", QJsonValue(storedText(judgedBy)));
    writer.add("degraded", QJsonValue(degraded));
    return writer.finish();
}

std::optional<ExtractedAction> ExtractedAction::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Malformed text, or a top-level value other than an object such as an array, gives no action.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJsonObject(document.object());
}

std::optional<ExtractedAction> ExtractedAction::fromJsonObject(const QJsonObject &object)
{
    ExtractedAction action;
    StrictJsonReader reader(object);
    // The individual reads are not checked. reader.ok() afterwards decides, so a missing or
    // mistyped key among these nine rejects the whole object.
    reader.read("actionable", action.actionable);
    reader.read("confidence", action.confidence);
    reader.read("actionType", action.actionType);
    reader.read("title", action.title);
    reader.read("category", action.category);
    reader.read("summary", action.summary);
    reader.read("replyWorthy", action.replyWorthy);
    reader.read("judgedBy", action.judgedBy);
    reader.read("degraded", action.degraded);
    if (!reader.ok())
        return std::nullopt;
    // The four optional keys may be absent, but a false result from any of them rejects the
    // object.
    if (!readOptionalMember(object, "date", action.date) || !readOptionalMember(object, "time", action.time)
        || !readOptionalMember(object, "notes", action.notes) || !readOptionalMember(object, "priority", action.priority))
        return std::nullopt;
    return action;
}

size_t qHash(const ExtractedAction &action, size_t seed)
{
    // An absent optional contributes 0; a present one contributes the hash of its text with seed
    // 1.
    const auto optionalHash = [](const std::optional<QString> &text) {
        return text ? qHash(*text, 1) : size_t{0};
    };
    return qHashMulti(seed, action.actionable, action.confidence, action.actionType, action.title,
                      optionalHash(action.date), optionalHash(action.time), optionalHash(action.notes),
                      action.category, action.summary, action.replyWorthy, optionalHash(action.priority),
                      static_cast<int>(action.judgedBy), action.degraded);
}

} // namespace velmo
