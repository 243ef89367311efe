#pragma once

#include "backend/rest/backend_http_client.h"
#include "foundation/result.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The select list, filters, order and limit of one table request as the
// backend reads them from its address: the filters eq, neq, gt, gte, lt, lte,
// in and is; order with its direction and null placement; limit, offset and
// the Range header. Texts compare as ids when both are ids, as instants when
// both are timestamps, else as texts.
class OfflineQuery
{
public:
    // The query, or the reason a part of it cannot be read.
    static Result<OfflineQuery, QString> parse(const HttpRequest &request);

    bool matches(const QJsonObject &row) const;
    // The matching rows in the asked order, then the asked window.
    QList<QJsonObject> apply(const QList<QJsonObject> &rows, qint64 *total = nullptr) const;
    // A row cut to the select list.
    QJsonObject pick(const QJsonObject &row) const;

    const QString &onConflict() const { return m_onConflict; }
    // The "columns" list of an insert, when sent.
    const std::optional<QStringList> &columns() const { return m_columns; }

private:
    struct Filter
    {
        QString column;
        QString op;
        QString operand;
        QStringList list;
    };
    struct OrderKey
    {
        QString column;
        bool ascending = true;
        bool nullsFirst = false;
    };

    QStringList m_select;
    QList<Filter> m_filters;
    QList<OrderKey> m_order;
    std::optional<qint64> m_limit;
    qint64 m_first = 0;
    std::optional<qint64> m_last;
    QString m_onConflict;
    std::optional<QStringList> m_columns;
};

// Two stored values in the backend's order; nulls are not compared here.
int compareOfflineCells(const QJsonValue &a, const QJsonValue &b);

} // namespace velmo
