#pragma once

#include "backend/rest/backend_http_client.h"
#include "records/calendar/velmo_event.h"
#include "records/digest/daily_velmo.h"
#include "records/review/pending_item.h"
#include "records/tasks/velmo_task.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

class OfflineQuery;

// The backend's pending_items, velmo_tasks, velmo_events and daily_velmos
// for the offline demonstration session, in memory: it answers the
// program's own reads (filters, order, limit, exact counts) and writes
// (inserts, upserts on their conflict columns, updates, deletes) as the
// backend would, every row belonging to the one user. Any other request
// fails as it does with no backend. Lives as long as the session.
class OfflineTableCopy
{
public:
    explicit OfflineTableCopy(QUuid userId);

    // Answers a request under "/rest/v1/" for one of the four tables; throws
    // the no-backend transport error for anything else.
    HttpResponse answer(const HttpRequest &request);

    // Replaces the four tables with these rows, each stamped with the
    // session's user; the digest becomes the only stored one.
    void replace(const QList<PendingItem> &items, const QList<VelmoTask> &tasks, const QList<VelmoEvent> &events,
                 const std::optional<DailyVelmo> &digest);

    QList<QJsonObject> rows(const QString &table) const;

private:
    struct Table
    {
        QStringList uniqueColumns;
        QJsonObject defaults;
        QList<QJsonObject> rows;
        // Stamps "generated_at" on every write, as the digest table does.
        bool stampsGeneration = false;
    };

    HttpResponse write(Table &table, const HttpRequest &request, const OfflineQuery &query);
    QJsonObject stamped(QJsonObject row) const;

    QUuid m_userId;
    QHash<QString, Table> m_tables;
};

} // namespace velmo
