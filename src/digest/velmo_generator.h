#pragma once

#include "foundation/settings/velmo_settings.h"
#include "records/digest/velmo_content.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

namespace velmo {

class SupabaseService;

// Builds the day's digest from the feeds, the user's reminders, the model
// and the ledgers, stores it as the day's row and tells the phone. Runs on
// the main thread; the backend must outlive the call.
class VelmoGenerator
{
public:
    struct Result
    {
        VelmoContent content;
        // Short warnings in the order they arose; empty when all went well.
        QStringList notes;
    };

    // Never fails: a source that fails leaves its part empty, and the
    // failures that matter become notes. The caller passes freshly loaded
    // settings and the signed-in user.
    static QCoro::Task<Result> generate(VelmoSettings settings, SupabaseService *backend, QUuid userId);

    // The mood line when the model's cannot be had: up, down or roughly
    // flat by the quotes' average change (beyond ±0.3 %).
    static QString marketMoodFallback(const QList<VelmoStock> &quotes);

    // Books the run's tokens in the daily budget under the settings'
    // provider and writes the run's scan_usage row.
    static QCoro::Task<> recordUsage(VelmoSettings settings, SupabaseService *backend, QUuid userId,
                                     QDateTime start, qint64 inTokens, qint64 outTokens);

    // Stores the day's row and, only once it is stored, pushes the ready
    // notice and stamps the row with the push time. A failed store becomes
    // the last note.
    static QCoro::Task<Result> storeAndAnnounce(QPointer<SupabaseService> backend, QUuid userId, QString dayKey,
                                                QDateTime start, VelmoContent content, QStringList notes);
};

} // namespace velmo
