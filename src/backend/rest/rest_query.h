#pragma once

#include <QString>
#include <QStringList>
#include <QUrlQuery>

namespace velmo {

// The select list, filters, order and limit of one table request. Every
// filter value is percent-encoded as a whole, and the values of a list are
// also quoted, so no value can end its filter or add another one.
class RestQuery
{
public:
    RestQuery &select(const QString &columns);
    RestQuery &eq(const QString &column, const QString &value);
    RestQuery &neq(const QString &column, const QString &value);
    RestQuery &gte(const QString &column, const QString &value);
    RestQuery &lt(const QString &column, const QString &value);
    RestQuery &in(const QString &column, const QStringList &values);
    // Rows without a value come last either way. A second call adds a
    // tie-breaker: rows equal in the first column are ordered by the next.
    RestQuery &order(const QString &column, bool ascending);
    RestQuery &limit(qint64 rows);

    const QUrlQuery &urlQuery() const { return m_query; }

    // `("a","b\"c")`: each value double-quoted, '"' and '\' escaped.
    static QString quotedList(const QStringList &values);

private:
    RestQuery &filter(const QString &column, const char *op, const QString &operand);

    QUrlQuery m_query;
};

} // namespace velmo
