#pragma once

#include "records/calendar/velmo_event.h"
#include "records/digest/daily_velmo.h"
#include "records/record_json.h"
#include "records/review/pending_item.h"
#include "records/tasks/velmo_task.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velmo {

// Everything the backend stores for the account, as one JSON document the
// user can keep. The keys are the field names; the embedded rows keep their
// own keys but write their dates as seconds since 2001-01-01 UTC.
struct Export
{
    QString summary{};
    // Whole seconds in UTC with "Z".
    QString exportedAt{};
    std::optional<QString> email{};
    QList<PendingItem> pendingItems{};
    QList<VelmoTask> velmoTasks{};
    QList<VelmoEvent> velmoEvents{};
    QList<DailyVelmo> velmos{};

    // The record with its summary and export time taken at now.
    static Export make(std::optional<QString> email, QList<PendingItem> pendingItems, QList<VelmoTask> velmoTasks,
                       QList<VelmoEvent> velmoEvents, QList<DailyVelmo> velmos, const QDateTime &now);

    // "Velmo data export for <email or "your account">, <time>. <n> velmoed
    // items, ..." followed by what is and is not stored.
    static QString summaryText(const std::optional<QString> &email, const QDateTime &now, qsizetype pendingItems,
                               qsizetype velmoTasks, qsizetype velmoEvents, qsizetype velmos);

    // Pretty-printed UTF-8 with the keys sorted at every level; none when a
    // number is not finite.
    std::optional<QByteArray> encoded() const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("summary", s.summary);
        f("exportedAt", s.exportedAt);
        f("email", s.email);
        f("pendingItems", s.pendingItems);
        f("velmoTasks", s.velmoTasks);
        f("velmoEvents", s.velmoEvents);
        f("velmos", s.velmos);
    }
};

} // namespace velmo
