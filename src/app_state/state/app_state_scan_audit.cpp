#include "app_state/state/app_state.h"
#include "app_state/state/whole_file_write_p.h"

#include "diagnostics/scan_audit_runner.h"
#include "foundation/debug_log.h"
#include "mac/messages/chat_database.h"
#include "platform/access_steps.h"
#include "platform/save_panel.h"

#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

const auto xlsxType = u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s;

void printToStandardOutput(const QString &line)
{
    QTextStream out(stdout);
    out << line << Qt::endl;
}

// Waits for a task whose value has no default state.
template<typename T>
QCoro::Task<std::optional<T>> awaitValue(QCoro::Task<T> task)
{
    co_return std::optional<T>(co_await std::move(task));
}

} // namespace

QCoro::Task<> AppState::exportScanAudit()
{
    const QPointer<AppState> self(this);
    if (m_isAuditing)
        co_return;
    if (isDemonstration()) {
        setAuthMessage(u"The demo reads no Messages database, so there is nothing to audit."_s);
        co_return;
    }
    // The audit judges through the process's one cloud call window, which a
    // running scan is counting on: its breaker, its usage row and its
    // finishing checks. One at a time keeps both counts whole.
    if (m_isScanning) {
        setAuthMessage(u"A scan is running — export the audit when it finishes."_s);
        co_return;
    }
    // A plain read-only open that returns at once; made here, before any
    // suspension, so a second press cannot slip past the guard.
    const ChatDatabase database(m_environment.messagesDatabasePath);
    if (!database.canOpen()) {
        debugLog(u"⚠️ messages_db_unreadable"_s);
        setAuthMessage(u"Can't read Messages — "_s + AccessSteps::messagesDatabase(database.path()) + u" first."_s);
        co_return;
    }
    setIsAuditing(true);

    ScanAuditRunner runner{.database = database, .supabase = m_supabase, .userName = userDisplayName()};
    const std::optional<Result<ScanAuditRunner::Output, QString>> result = co_await awaitValue(runner.run());
    if (!self)
        co_return;
    const auto fail = [this](const QString &description) {
        debugLog(u"⚠️ scan_audit_failed: "_s + description);
        setAuthMessage(u"Couldn't build scan audit: "_s + description);
        setIsAuditing(false);
    };
    if (!result->ok()) {
        fail(result->error());
        co_return;
    }
    const ScanAuditRunner::Output &output = result->value();

    const std::optional<QString> path = co_await SavePanel::instance().run({
        .suggestedName = output.suggestedFilename,
        .allowedTypes = {xlsxType},
        .message = output.summaryLine,
    });
    // The panel may stay open for long; the state may be gone by its answer.
    if (!self)
        co_return;
    if (!path) {
        setIsAuditing(false);
        co_return;
    }
    const std::optional<QString> error = co_await writeWholeFileOffThread(*path, output.data);
    if (!self)
        co_return;
    if (error) {
        fail(*error);
        co_return;
    }
    const QString name = QFileInfo(*path).fileName();
    if (output.handleCount >= 1 && output.contactsResolved == 0 && !output.contactsAuthorized)
        setAuthMessage(u"Scan audit saved, but Contacts isn't authorized — senders show as phone numbers. "_s
                       + AccessSteps::sentence(AccessSteps::contacts()) + u", then re-run. ("_s + name + u")"_s);
    else
        setAuthMessage(u"Scan audit: "_s + output.summaryLine + u" → "_s + name + u"."_s);
    setIsAuditing(false);
}

QCoro::Task<bool> AppState::exportScanAuditHeadless(QString path, std::function<void(const QString &)> printLine)
{
    const std::function<void(const QString &)> print = printLine ? std::move(printLine) : printToStandardOutput;
    const ChatDatabase database(m_environment.messagesDatabasePath);
    if (!database.canOpen()) {
        print(u"audit-export: no Messages access ("_s + AccessSteps::messagesDatabase(database.path()) + u")"_s);
        co_return false;
    }
    ScanAuditRunner runner{.database = database, .supabase = m_supabase, .userName = userDisplayName()};
    const std::optional<Result<ScanAuditRunner::Output, QString>> result = co_await awaitValue(runner.run());
    if (!result->ok()) {
        print(u"audit-export: "_s + result->error());
        co_return false;
    }
    if (const std::optional<QString> error = co_await writeWholeFileOffThread(path, result->value().data)) {
        print(u"audit-export: "_s + *error);
        co_return false;
    }
    print(u"audit-export: "_s + result->value().summaryLine);
    co_return true;
}

} // namespace velmo
