/*
 * Queues error rows for the backend's error log and keeps the queue in the defaults store, so rows
 * survive a restart and drain once start hands over a backend. report redacts and truncates each
 * row, appends it, persists the queue and arms the flush timer. flush sends the whole queue as one
 * batch and puts it back in front if it is not delivered. report drops the oldest row before
 * appending at the limit, and trimQueue and loadQueue cut from the front. At start, a running
 * marker still set from before becomes a crash or unclean-exit report.
 */
#include "backend/error_reporter.h"

#include "backend/backend_error.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "foundation/build/app_version.h"
#include "foundation/build/build_settings.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "platform/crash_reports.h"
#include "platform/defaults_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace velmo {

namespace {

ErrorReporter *sharedInstance = nullptr;

QString redacted(const QString &message)
{
    static const QRegularExpression email(QStringLiteral("[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (!email.isValid())
        return message;
    QString text = message;
    return text.replace(email, QStringLiteral("<email>"));
}

// The first `limit` user-perceived characters, so an emoji of several code
// points counts once.
QString firstCharacters(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each step passes one grapheme; running out of boundaries before reaching the limit means the
    // text is shorter, so it is returned whole. With limit 2, "héllo" gives "hé" even when the
    // accent is a separate code point.
    while (count < limit) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++count;
    }
    return text.left(finder.position());
}

bool storedTrue(const DefaultsStore &defaults, const char *key)
{
    // Only a stored boolean true counts; the text "true" or a missing key reads as false.
    return defaults.kind(QLatin1String(key)) == DefaultsStore::Kind::Boolean
        && defaults.value(QLatin1String(key)).toBool();
}

} // namespace

ErrorReporter::ErrorReporter()
    : m_pending(loadQueue())
{
}

ErrorReporter &ErrorReporter::shared()
{
    // Created on first use, and its constructor reloads the persisted queue.
    if (!sharedInstance)
        sharedInstance = new ErrorReporter;
    return *sharedInstance;
}

void ErrorReporter::resetShared()
{
    delete sharedInstance;
    // The replacement starts from whatever queue was last persisted.
    sharedInstance = new ErrorReporter;
}

QString ErrorReporter::subsystemText(Subsystem subsystem)
{
    switch (subsystem) {
    case Subsystem::scanner:
        return QStringLiteral("scanner");
    case Subsystem::sync:
        return QStringLiteral("sync");
    case Subsystem::velmo:
        return QStringLiteral("velmo");
    case Subsystem::ui:
        return QStringLiteral("ui");
    case Subsystem::eventkit:
        return QStringLiteral("eventkit");
    case Subsystem::proxy:
        return QStringLiteral("proxy");
    case Subsystem::auth:
        return QStringLiteral("auth");
    case Subsystem::push:
        return QStringLiteral("push");
    }
    return {};
}

QString ErrorReporter::severityText(Severity severity)
{
    switch (severity) {
    case Severity::warning:
        return QStringLiteral("warning");
    case Severity::error:
        return QStringLiteral("error");
    case Severity::critical:
        return QStringLiteral("critical");
    }
    return {};
}

void ErrorReporter::report(Subsystem subsystem, const QString &message, Severity severity,
                           const QMap<QString, QString> &context)
{
    // When reporting is disabled, the message is neither queued nor logged.
    if (storedTrue(DefaultsStore::standard(), disabledKey))
        return;
    // At the limit the oldest row is dropped first, so appending keeps the size at queueLimit.
    if (m_pending.size() >= queueLimit) {
        m_pending.removeFirst();
        persistQueue();
    }

    ErrorLogInsert row;
    row.platform = m_platform;
    row.appVersion = appVersionString();
    row.buildSha = buildSha();
    row.severity = severityText(severity);
    row.subsystem = subsystemText(subsystem);
    // Redaction runs before truncation, so an address cut off at the limit cannot slip past the
    // pattern.
    row.message = firstCharacters(redacted(message), messageLimit);
    // Context values quote backend errors, which can quote row values.
    for (auto it = context.cbegin(); it != context.cend(); ++it)
        row.context.insert(it.key(), redacted(it.value()));
    m_pending.append(row);
    persistQueue();

    // The log is local, so it keeps the message as the caller wrote it.
    debugLog(QStringLiteral("⚠️ [") + row.subsystem + QStringLiteral("] ") + message);
    scheduleFlush();
}

void ErrorReporter::start(SupabaseService *backend)
{
    m_supabase = backend;
    if (!m_pending.isEmpty()) {
        debugLog(QStringLiteral("ErrorReporter: %1 queued row(s) from a previous run — draining").arg(m_pending.size()));
        scheduleFlush();
    }
    // Runs after the backend is set, so its report is sent by the same flush.
    checkUncleanExit();
}

void ErrorReporter::scheduleFlush()
{
    if (!m_flushTimer) {
        m_flushTimer = Clock::current().createTimer(this);
        connect(m_flushTimer, &ClockTimer::timeout, this, [this] { flush(); });
    }
    // A flush still waiting goes out as soon as the event loop is free, with
    // the row that was just queued.
    if (m_flushTimer->isActive()) {
        m_flushTimer->stop();
        QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
    }
    // Every report restarts the delay.
    m_flushTimer->start(m_flushDelay, false);
}

QCoro::Task<> ErrorReporter::flush()
{
    // Guards for the coroutine: resetShared can replace the reporter, and the backend can go away,
    // while the insert is awaited.
    const QPointer<ErrorReporter> self(this);
    const QPointer<SupabaseService> backend = m_supabase;
    if (!backend || m_pending.isEmpty())
        co_return;

    // The queue is emptied and persisted before sending, so rows reported during the await form
    // the next batch instead of being sent twice.
    const QList<ErrorLogInsert> batch = std::exchange(m_pending, {});
    persistQueue();

    ++m_flushesInFlight;
    QCoro::Task<SupabaseService::ErrorLogsOutcome> insert = backend->insertErrorLogs(batch);
    const SupabaseService::ErrorLogsOutcome outcome = co_await insert;
    // A reporter destroyed during the await is not touched again.
    if (!self)
        co_return;
    --m_flushesInFlight;

    if (outcome.kind != SupabaseService::ErrorLogsOutcome::Kind::delivered) {
        // Back in front of anything reported meanwhile, oldest first.
        m_pending = batch + m_pending;
        persistQueue();
        // Only an outright failure is logged; other undelivered outcomes are requeued silently.
        if (outcome.kind == SupabaseService::ErrorLogsOutcome::Kind::failed) {
            debugLog(QStringLiteral("ErrorReporter: insert failed, %1 row(s) requeued — ").arg(batch.size())
                     + outcome.failure);
        }
    }
    // A requeued batch can push the queue past the limit, in which case the oldest rows go.
    trimQueue();
}

void ErrorReporter::checkUncleanExit()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    // A marker still true at start means the earlier run did not reset it. The last build SHA
    // stays "unknown" unless it was stored as text.
    if (storedTrue(defaults, runningMarkerKey)) {
        QString lastSha = QStringLiteral("unknown");
        if (defaults.kind(QLatin1String(lastRunShaKey)) == DefaultsStore::Kind::Text)
            lastSha = defaults.value(QLatin1String(lastRunShaKey)).toString();

        const std::optional<QString> crashReport = CrashReports::findRecent(
            m_crashReportDirectory.value_or(CrashReports::defaultDirectory()), Clock::current().now());
        if (crashReport) {
            report(Subsystem::ui, QStringLiteral("crashed_last_session"), Severity::critical,
                   {{QStringLiteral("last_build_sha"), lastSha}, {QStringLiteral("crash_report"), *crashReport}});
        } else {
            report(Subsystem::ui, QStringLiteral("unclean_exit_no_crash_report"), Severity::warning,
                   {{QStringLiteral("last_build_sha"), lastSha},
                    {QStringLiteral("note"), QStringLiteral("no .ips report — force-quit, kill, or power loss, NOT a crash")}});
        }
    }
    // Set for this run, and the store is asked to synchronize at once, so an abrupt end is seen at
    // the next start.
    defaults.setValue(QLatin1String(runningMarkerKey), true);
    defaults.setValue(QLatin1String(lastRunShaKey), buildSha());
    defaults.synchronize();
}

void ErrorReporter::persistQueue()
{
    QJsonArray rows;
    for (const ErrorLogInsert &row : std::as_const(m_pending))
        rows.append(row.toJson());
    // The whole queue is rewritten as one compact JSON array on each change, stored as data, the
    // kind loadQueue requires.
    DefaultsStore::standard().setValue(QLatin1String(queueKey), QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

void ErrorReporter::trimQueue()
{
    if (m_pending.size() <= queueLimit)
        return;
    m_pending.remove(0, m_pending.size() - queueLimit);
    persistQueue();
}

QList<ErrorLogInsert> ErrorReporter::loadQueue()
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    if (defaults.kind(QLatin1String(queueKey)) != DefaultsStore::Kind::Data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(defaults.value(QLatin1String(queueKey)).toByteArray());
    if (!document.isArray())
        return {};
    QList<ErrorLogInsert> rows;
    for (const QJsonValue &value : document.array()) {
        // One bad element discards the whole stored queue rather than just that part.
        if (!value.isObject())
            return {};
        Result<ErrorLogInsert, QString> row = ErrorLogInsert::fromJson(value.toObject());
        if (!row)
            return {};
        rows.append(std::move(row).value());
    }
    // Keeps the newest queueLimit rows.
    if (rows.size() > queueLimit)
        rows.remove(0, rows.size() - queueLimit);
    return rows;
}

void reportWriteFailure(const QString &operation, const QString &description)
{
    debugLog(QStringLiteral("⚠️ write FAILED [") + operation + QStringLiteral("]: ") + description);
    // Reported as a sync warning named "write_failed:" plus the operation, with the description in
    // the context, where it gets redacted.
    ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, QStringLiteral("write_failed:") + operation,
                                   ErrorReporter::Severity::warning, {{QStringLiteral("error"), description}});
}

void reportWriteFailure(const QString &operation, const std::exception &error)
{
    // Quit cancellations are neither logged nor reported.
    if (!isQuitCancellation(error))
        reportWriteFailure(operation, RestRows::description(error));
}

} // namespace velmo
