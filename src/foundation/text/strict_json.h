#pragma once

#include "foundation/settings/stored_enum.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// Dates in JSON that the program codes with default settings are numbers of
// seconds since 2001-01-01 00:00:00 UTC.
QDateTime referenceDateEpoch();
// Zero for an invalid moment.
qint64 msecsSinceReferenceDate(const QDateTime &moment);
double secondsSinceReferenceDate(const QDateTime &moment);
QDateTime dateFromReferenceSeconds(double seconds);

// Reads members of one JSON object strictly: a member must be present with the
// right JSON type, integers must be whole numbers within 64 bits, enumeration
// texts must match a case exactly. The first failure is kept; later reads
// after a failure do nothing, so a decoder reads every member and checks ok()
// once.
class StrictJsonReader
{
public:
    explicit StrictJsonReader(const QJsonObject &object);

    bool ok() const { return m_error.isEmpty(); }
    // What failed first, naming the member ("velmoHour: expected an integer").
    QString error() const { return m_error; }

    void read(const char *key, bool &out);
    void read(const char *key, qint64 &out);
    void read(const char *key, double &out);
    void read(const char *key, QString &out);
    void read(const char *key, QStringList &out);
    // Optional date: a missing or null member reads as none.
    void read(const char *key, std::optional<QDateTime> &out);

    template<typename E>
        requires requires { StoredEnumCases<E>::cases; }
    void read(const char *key, E &out)
    {
        QString text;
        read(key, text);
        if (!ok())
            return;
        if (const std::optional<E> value = fromStoredText<E>(text))
            out = *value;
        else
            fail(key, QStringLiteral("no case is stored as \"%1\"").arg(text));
    }

private:
    const QJsonValue *member(const char *key);
    void fail(const char *key, const QString &why);

    QJsonObject m_object;
    QJsonValue m_current;
    QString m_error;
};

// Whole-number test for JSON numbers: true with the value when the number is
// integral and fits 64 bits.
std::optional<qint64> jsonWholeNumber(const QJsonValue &value);

// Optional members read leniently on absence and strictly on type: a missing
// or null member reads as none and succeeds; a member of another type fails.
bool readOptionalMember(const QJsonObject &object, const char *key, std::optional<QString> &out);
bool readOptionalMember(const QJsonObject &object, const char *key, std::optional<qint64> &out);

} // namespace velmo
