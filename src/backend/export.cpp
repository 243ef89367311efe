/*
 * Builds the account export record and turns it into JSON text. make takes the summary and the
 * export time from one instant, so both show the same whole-second timestamp, and then takes over
 * the caller's lists. encoded hands the whole record to the shared record encoder, with dates
 * counted from the reference epoch.
 */
#include "backend/export.h"

#include "records/date_coding.h"

#include <QJsonDocument>

namespace velmo {

Export Export::make(std::optional<QString> email, QList<PendingItem> pendingItems, QList<VelmoTask> velmoTasks,
                    QList<VelmoEvent> velmoEvents, QList<DailyVelmo> velmos, const QDateTime &now)
{
    Export record;
    // The summary is built before the email and the lists are moved into the record, because it
    // reads the email and the list sizes; after the moves it would see an empty address and zero
    // counts.
    record.summary = summaryText(email, now, pendingItems.size(), velmoTasks.size(), velmoEvents.size(),
                                 velmos.size());
    record.exportedAt = wholeSecondsTimestampText(now);
    record.email = std::move(email);
    record.pendingItems = std::move(pendingItems);
    record.velmoTasks = std::move(velmoTasks);
    record.velmoEvents = std::move(velmoEvents);
    record.velmos = std::move(velmos);
    return record;
}

QString Export::summaryText(const std::optional<QString> &email, const QDateTime &now, qsizetype pendingItems,
                            qsizetype velmoTasks, qsizetype velmoEvents, qsizetype velmos)
{
    // With no email the sentence names "your account". For example, 3 items, 1 task, 0 events and
    // 2 velmos read "3 velmoed items, 1 Velmo tasks, 0 Velmo events, 2 daily velmos.", since the
    // nouns do not change with the count.
    return QStringLiteral("Velmo data export for ") + email.value_or(QStringLiteral("your account"))
        + QStringLiteral(", ") + wholeSecondsTimestampText(now) + QStringLiteral(". ") + QString::number(pendingItems)
        + QStringLiteral(" velmoed items, ") + QString::number(velmoTasks) + QStringLiteral(" Velmo tasks, ")
        + QString::number(velmoEvents) + QStringLiteral(" Velmo events, ") + QString::number(velmos)
        + QStringLiteral(" daily velmos. Full message text and raw excerpts are never stored — only the extracted "
                         "action (title/summary) and the sender's number. Your contact list is never uploaded; "
                         "contact names are resolved on your device, and the matched name appears inside an item's "
                         "title, which syncs so your phone can show it.");
}

std::optional<QByteArray> Export::encoded() const
{
    // If the encoder cannot write a field, the whole export is absent rather than partial.
    const std::optional<QJsonObject> object = encodeRecord(*this, DateCoding::referenceSeconds);
    if (!object)
        return std::nullopt;
    // A JSON object keeps its keys sorted, so the text is sorted at every level.
    return QJsonDocument(*object).toJson(QJsonDocument::Indented);
}

} // namespace velmo
