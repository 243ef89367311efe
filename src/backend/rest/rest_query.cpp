/*
 * Accumulates items in a QUrlQuery in call order. Each filter becomes column=op.value with column
 * and value percent-encoded, all order terms share one item, and select and limit are plain items.
 * Values are encoded before they are added, so the query holds them in their encoded form.
 */
#include "backend/rest/rest_query.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Everything but the unreserved characters is encoded: "&", "=", "+", ",",
// "#", "%", quotes and parentheses included.
QString encoded(const QString &text)
{
    // Encoding the whole value keeps a "&" or "=" inside it from being read as a new query item.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

RestQuery &RestQuery::select(const QString &columns)
{
    m_query.addQueryItem(QStringLiteral("select"), encoded(columns));
    return *this;
}

RestQuery &RestQuery::eq(const QString &column, const QString &value)
{
    return filter(column, "eq.", value);
}

RestQuery &RestQuery::neq(const QString &column, const QString &value)
{
    return filter(column, "neq.", value);
}

RestQuery &RestQuery::gte(const QString &column, const QString &value)
{
    return filter(column, "gte.", value);
}

RestQuery &RestQuery::lt(const QString &column, const QString &value)
{
    return filter(column, "lt.", value);
}

RestQuery &RestQuery::in(const QString &column, const QStringList &values)
{
    return filter(column, "in.", quotedList(values));
}

RestQuery &RestQuery::order(const QString &column, bool ascending)
{
    const QString key = u"order"_s;
    // ".nullslast" is added after encoding; it is plain text and needs no escaping.
    const QString term = encoded(column + (ascending ? QLatin1String(".asc") : QLatin1String(".desc")))
        + u".nullslast"_s;
    if (m_query.hasQueryItem(key)) {
        // The earlier value is read fully encoded so that its escapes survive being stored again.
        // order("due",true) then order("id",false) gives "due.asc.nullslast,id.desc.nullslast".
        const QString earlier = m_query.queryItemValue(key, QUrl::FullyEncoded);
        m_query.removeAllQueryItems(key);
        m_query.addQueryItem(key, earlier + QLatin1Char(',') + term);
    } else {
        m_query.addQueryItem(key, term);
    }
    return *this;
}

RestQuery &RestQuery::limit(qint64 rows)
{
    m_query.addQueryItem(QStringLiteral("limit"), QString::number(rows));
    return *this;
}

QString RestQuery::quotedList(const QStringList &values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (QString value : values) {
        // Backslashes are doubled before quotes are escaped, so the backslash added before a quote
        // is not doubled again: b"c becomes "b\"c".
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        quoted.append(QLatin1Char('"') + value + QLatin1Char('"'));
    }
    // An empty list gives "()".
    return QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}

RestQuery &RestQuery::filter(const QString &column, const char *op, const QString &operand)
{
    // The operator prefix is a literal and is not encoded, so eq("id","a&b") adds id=eq.a%26b.
    m_query.addQueryItem(encoded(column), QLatin1String(op) + encoded(operand));
    return *this;
}

} // namespace velmo
