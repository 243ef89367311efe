#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace velmo {

// Writes compact JSON text straight into bytes, for lines written often
// enough that a QJsonObject per line shows in profiles. Values come out
// byte for byte as QJsonDocument::toJson(QJsonDocument::Compact) writes
// them; members come out in the order given, so a caller that wants the
// bytes a QJsonObject would give writes the keys in sorted order.
class CompactJsonWriter
{
public:
    explicit CompactJsonWriter(QByteArray &out)
        : m_out(out)
    {
    }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The member's key; its value is written next.
    void key(QLatin1StringView name);

    void value(QStringView text);
    // Whole numbers a double holds exactly come out as integers, as
    // QJsonValue stores them; the caller keeps non-finite numbers out.
    void value(double number);
    void value(qint64 number);
    void value(bool flag);
    void value(const QStringList &texts);

    // A member: its key, then its value.
    template<typename T>
    void member(QLatin1StringView name, const T &v)
    {
        key(name);
        value(v);
    }
    // A member only where there is a value, as a QJsonObject holds none for
    // a key never set.
    template<typename T>
    void member(QLatin1StringView name, const std::optional<T> &v)
    {
        if (v)
            member(name, *v);
    }

private:
    void separate();

    QByteArray &m_out;
    bool m_needsComma = false;
};

} // namespace velmo
