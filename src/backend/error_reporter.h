#pragma once

#include "records/logs/error_log_insert.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

namespace velmo {

class ClockTimer;
class SupabaseService;

// Collects error reports from the whole program and sends them to the
// backend's error_logs table in batches. Reports wait in a small queue kept in
// the standard defaults, so they survive restarts and signed-out periods. At
// launch it also reports an unclean exit of the previous run. Main thread only.
class ErrorReporter final : public QObject
{
    Q_OBJECT
public:
    enum class Subsystem { scanner, sync, velmo, ui, eventkit, proxy, auth, push };
    enum class Severity { warning, error, critical };

    static constexpr int queueLimit = 50;
    static constexpr int messageLimit = 500;
    static constexpr std::chrono::milliseconds defaultFlushDelay{2000};
    static constexpr auto disabledKey = "error.reporting.disabled";
    static constexpr auto queueKey = "error.reporting.queue";
    static constexpr auto runningMarkerKey = "app.runningMarker";
    static constexpr auto lastRunShaKey = "app.lastRunSha";

    // The one instance, created on first use with the stored queue loaded.
    static ErrorReporter &shared();
    // Replaces the one instance with a fresh one that loads the stored queue
    // again (tests start each case this way).
    static void resetShared();

    // Lower-case texts as they are sent.
    static QString subsystemText(Subsystem subsystem);
    static QString severityText(Severity severity);

    // Queues one redacted row and schedules a flush. Does nothing while
    // "error.reporting.disabled" is set.
    void report(Subsystem subsystem, const QString &message, Severity severity,
                const QMap<QString, QString> &context = {});
    // Binds the backend (not owned), drains rows of earlier runs and reports an
    // unclean exit of the previous run. Called once at launch.
    void start(SupabaseService *backend);

    // Flushes after the flush delay; a flush already waiting goes out at once.
    void scheduleFlush();
    // Sends every queued row in one insert; rows that could not be sent go
    // back to the front of the queue.
    QCoro::Task<> flush();
    void checkUncleanExit();

    QList<ErrorLogInsert> pending() const { return m_pending; }
    // Inserts sent and not yet answered.
    int flushesInFlight() const { return m_flushesInFlight; }

    void setFlushDelay(std::chrono::milliseconds delay) { m_flushDelay = delay; }
    // Where crash reports are looked for; by default the system's core dumps.
    void setCrashReportDirectory(const QString &path) { m_crashReportDirectory = path; }

    // The stored queue, the newest queueLimit rows; empty when absent or
    // undecodable.
    static QList<ErrorLogInsert> loadQueue();

private:
    ErrorReporter();

    void persistQueue();
    void trimQueue();

    QPointer<SupabaseService> m_supabase;
    QList<ErrorLogInsert> m_pending;
    int m_flushesInFlight = 0;
    ClockTimer *m_flushTimer = nullptr;
    std::chrono::milliseconds m_flushDelay = defaultFlushDelay;
    std::optional<QString> m_crashReportDirectory;
    const QString m_platform = QStringLiteral("mac");
};

// The failure family every gateway write shares: logs
// "⚠️ write FAILED [<operation>]: <description>" and reports
// "write_failed:<operation>" (sync, warning, {"error": description}).
void reportWriteFailure(const QString &operation, const QString &description);
// The same for the error a write threw, with its description. A write the
// program's own quit ended did not fail: nothing is logged or reported.
void reportWriteFailure(const QString &operation, const std::exception &error);

} // namespace velmo
