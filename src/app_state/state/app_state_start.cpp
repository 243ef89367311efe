#include "app_state/state/app_state.h"

#include "foundation/detached_task.h"

#include "away/away_service.h"
#include "backend/supabase_service.h"
#include "foundation/time/clock.h"
#include "mac/messages/contact_resolver.h"
#include "mac/messages/messages_sender.h"
#include "scanner/scanner_service.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Scheduled scans and the launch scan keep out of 22:00 to 05:59 while quiet
// hours are on.
bool inQuietHours(const QDateTime &localNow)
{
    const int hour = localNow.time().hour();
    return hour < 6 || hour > 21;
}

} // namespace

int AppState::backgroundTasksRunning()
{
    return detachedTasksRunning();
}

void AppState::setScanner(ScannerService *scanner)
{
    Q_ASSERT(scanner && !m_isScanning);
    delete m_scanner;
    m_scanner = scanner;
    m_scanner->setParent(this);
}

QCoro::Task<bool> AppState::probeMessagesAccess() const
{
    // The demonstration is served from fixtures and never opens the
    // database, signed in or not.
    if (isDemonstration())
        co_return true;
    co_return co_await QtConcurrent::run([path = m_environment.messagesDatabasePath] {
        return ChatDatabase(path).canOpen();
    });
}

std::unique_ptr<AwayService> AppState::makeAwayService() const
{
    const ChatDatabase database(m_environment.messagesDatabasePath);
    std::shared_ptr<AwayMessageSending> sender = m_scanSeams.awaySender
        ? m_scanSeams.awaySender(database)
        : std::make_shared<MessagesSender>(90, 3, database);
    return std::make_unique<AwayService>(m_supabase, database, std::make_shared<ContactResolver>(),
                                         std::move(sender));
}

QCoro::Task<> AppState::start()
{
    QPointer<AppState> self(this);
    // The diagnostics come first; they end by restoring the session.
    logStartupDiagnostics();
    const bool signedOut = !m_session;

    const bool canRead = co_await probeMessagesAccess();
    if (!self)
        co_return;
    setNeedsFDA(!canRead);

    startVelmoScheduler();
    scheduleScanTimer();
    if (signedOut) {
        stampLastUserOpen(Clock::current().now());
        co_return;
    }

    startHeartbeatTimer();
    startScanRequestTimer();
    stampLastUserOpen(Clock::current().now());

    // Started in this order and not awaited; they interleave at their waits.
    startDetached(u"schema probe"_s, [this] { return m_supabase->checkSchemaDrift(); });
    startDetached(u"launch reload"_s, [this] { return reloadAll(); });
    startDetached(u"launch pause check"_s, [this]() -> QCoro::Task<> {
        QPointer<AppState> guard(this);
        bool paused = false;
        try {
            paused = co_await m_supabase->fetchScanPaused();
        } catch (const std::exception &) {
        }
        if (!guard || !paused)
            co_return;
        setScanPaused(true);
        co_await resumeScanningIfPaused(u"mac_launch"_s);
    });

    if (!canRead)
        co_return;
    // Away mode does not lift quiet hours for the launch scan.
    if (VelmoSettings::load().quietHoursEnabled && inQuietHours(Clock::current().localNow()))
        co_return;
    startDetached(u"launch scan"_s, [this] { return scanNow(false); });
}

} // namespace velmo
