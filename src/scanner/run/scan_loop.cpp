#include "scanner/scanner_service.h"

#include "ai/cloud_budget.h"
#include "ai/filter_trace.h"
#include "ai/managed_proxy_state.h"
#include "backend/error_reporter.h"
#include "backend/supabase_service.h"
#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "extraction/outbound/outbound_capture.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/release_on_worker.h"
#include "mac/calendar/event_kit_service.h"
#include "platform/access_steps.h"
#include "platform/memory_footprint.h"
#include "scanner/logging_p.h"
#include "scanner/units/page_preparation.h"
#include "scanner/units/page_units.h"
#include "scanner/scan_constants.h"
#include "scanner/run/scan_cursor.h"
#include "scanner/run/scan_failure.h"
#include "scanner/finish/scan_finish.h"
#include "scanner/settling/dedup_trace.h"
#include "scanner/settling/scan_memory.h"
#include "scanner/units/thread_context.h"
#include "scanner/units/unit_selection.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

constexpr qint64 tokenBackstop = 1'500'000;
constexpr int reminderWindowDays = 14;
constexpr qint64 dedupSeedLimit = 300;
constexpr qint64 secondsPerDay = 86'400;

QString num(qint64 value)
{
    return QString::number(value);
}

// The oldest date a scan reads back to.
QDateTime lookbackStart(const ScanRun &run)
{
    return run.startedAt.addSecs(-run.lookbackDays * secondsPerDay);
}

QString sourceType()
{
    return QString::fromLatin1(scanSourceType);
}

// How long the release of a scan's memory waits for the shared workers to
// be idle before it gives back what it can with them running.
constexpr int workersIdleWaitMs = 2000;

// Gives a scan's freed memory back on a thread of its own, not one of the
// workers it waits for. Those belong to the application object, which
// deletes them in its destructor, long before statics such as this one are
// destroyed. Its post routines run before that: there the quit stops a
// release from waiting for the workers and waits for it to end. A release
// after the quit (another application object in the same process) does not
// wait for the workers at all.
class MemoryRelease
{
public:
    MemoryRelease()
    {
        m_thread.setObjectName(u"velmo.scan-release"_s);
        m_thread.setMaxThreadCount(1);
        m_thread.setExpiryTimeout(0);
    }

    // On the main thread.
    QFuture<void> start()
    {
        // Once for each application object: its destructor calls them once.
        qRemovePostRoutine(&MemoryRelease::endAtQuit);
        qAddPostRoutine(&MemoryRelease::endAtQuit);
        return QtConcurrent::run(&m_thread, [this] { run(); });
    }

    void hold(QSemaphore *held)
    {
        const QMutexLocker lock(&m_mutex);
        m_held = held;
        m_changed.wakeAll();
    }

private:
    void run()
    {
        // What the scan's workers still free (the reader's connections,
        // its pages) ends with them. An idle worker keeps blocks it freed
        // for its own reuse and its memos hold the last texts it read,
        // pinning the pages around them; ended threads give both back. A
        // pool kept busy by other work keeps its threads.
        endIdleLanes();
        {
            QMutexLocker lock(&m_mutex);
            if (m_held) {
                m_held->release();
                while (m_held && !m_quitting)
                    m_changed.wait(&m_mutex);
            }
            // The lock is held through the wait, so a quit meanwhile waits
            // for it; after the quit no release reaches for the workers.
            if (!m_quitting) {
                if (QThreadPool *workers = QThreadPool::globalInstance())
                    workers->waitForDone(workersIdleWaitMs);
            }
        }
        // The allocator keeps what the threads freed for their next use; a
        // tray program idles long between scans, so it goes back now.
        returnFreedMemory();
    }

    static void endAtQuit();

    QMutex m_mutex;
    QWaitCondition m_changed;
    bool m_quitting = false;
    QSemaphore *m_held = nullptr;
    // Last, so that it is destroyed first, waiting for any release.
    QThreadPool m_thread;
};
Q_GLOBAL_STATIC(MemoryRelease, scanMemoryRelease)

void MemoryRelease::endAtQuit()
{
    MemoryRelease *release = scanMemoryRelease();
    {
        const QMutexLocker lock(&release->m_mutex);
        release->m_quitting = true;
        release->m_changed.wakeAll();
    }
    release->m_thread.waitForDone();
}

} // namespace

ActionExtractor ScannerService::extractor() const
{
    const VelmoSettings settings = VelmoSettings::load();
    ActionExtractor extractor;
    extractor.forceHeuristic = settings.filterTier == AIFilterTier::smartFilter;
    extractor.cloudProvider = CloudProviderKit::ownKeyChoice(settings);
    if (extractor.cloudProvider)
        extractor.ownKey = ProviderKey::stored(*extractor.cloudProvider);
    return extractor;
}

void ScannerService::cancel()
{
    m_cancel.cancel();
}

QCoro::Task<ScanResult> ScannerService::scan(SupabaseService *service, std::optional<QString> userName, bool manual,
                                             Progress progress)
{
    // Test and set with no suspension between them: two scans can never
    // both pass.
    if (m_inFlight)
        co_return ScanResult::refused(u"Scan already in progress."_s);
    m_inFlight = true;
    m_cancel = CancelToken();
    m_progress = std::move(progress);
    m_run = ScanRun();
    m_insertFailed = false;
    m_waitingOn = WaitingOnLedger::ScanCopy();
    // Held through the guard from here on: every use after a suspension
    // finds out whether the service still exists.
    m_services.backend = service;
    m_signedInScan = service != nullptr;
    // The last scan's release ends first: it waits for the workers to be
    // idle, which this scan would keep them from. A cancel meanwhile holds.
    co_await m_memoryRelease;

    bool started = false;
    try {
        started = co_await start(std::move(userName), manual);
    } catch (const std::exception &error) {
        qCWarning(lcScanner) << "scan start failed:" << error.what();
        m_run.result = ScanResult::refused(u"Scan failed: "_s + QString::fromUtf8(error.what()));
    }
    if (!started) {
        m_inFlight = false;
        co_return m_run.result;
    }

    // From here the thread contexts are read alongside the inputs' reads.
    startContextReadAhead();
    bool memoryLoaded = false;
    try {
        memoryLoaded = co_await loadScanInputs();
    } catch (const std::exception &error) {
        qCWarning(lcScanner) << "loading the scan's inputs failed:" << error.what();
        ScanFailure::failScan(m_run.result, error);
        memoryLoaded = true; // the finishing stage still runs
    }
    if (!memoryLoaded) {
        co_await endContextReadAhead();
        co_await releaseScanMemory();
        m_inFlight = false;
        co_return m_run.result;
    }

    if (!m_run.result.errorMessage) {
        try {
            co_await readPages();
        } catch (const std::exception &error) {
            ScanFailure::failScan(m_run.result, error);
        }
        // A page that threw may leave its insert on its way.
        co_await landInsert();
    }
    co_await endContextReadAhead();
    // Lines of a batch cut short by a failure or a cancel.
    flushTraces();

    ScanResult result;
    try {
        result = co_await finishScan(m_run, m_services);
    } catch (const std::exception &error) {
        qCWarning(lcScanner) << "finishing the scan failed:" << error.what();
        result = m_run.result;
    }
    co_await releaseScanMemory();
    m_inFlight = false;
    co_return result;
}

QCoro::Task<bool> ScannerService::start(std::optional<QString> userName, bool manual)
{
    // A long trace takes a while to cut; the flag already keeps scans out.
    co_await QtConcurrent::run([] {
        FilterTrace::trim();
        DedupTrace::trim();
    });
    bool readable = false;
    if (m_database)
        readable = co_await QtConcurrent::run([database = *m_database] { return database.canOpen(); });
    if (!readable) {
        debugLog(u"Scan blocked: chat.db unreadable"_s);
        const QString path = m_database ? m_database->path() : ChatDatabase::defaultPath();
        m_run.result = ScanResult::refused(u"Can't read Messages. "_s
                                               + AccessSteps::sentence(AccessSteps::messagesDatabase(path))
                                               + u", then try again."_s,
                                           ScanErrorReason::messagesUnreadable);
        co_return false;
    }

    if (backendLost()) {
        m_run.result = ScanFailure::serviceClosed();
        co_return false;
    }
    SupabaseService *service = m_services.backend;
    ScanRun &run = m_run;
    run.manual = manual;
    run.userName = userName;
    run.startedAt = Clock::current().now();
    budget().resetScan();
    proxy().resetForScan();
    outboundCaptureState().resetForScan();

    ActionExtractor extractor = this->extractor();
    if (extractor.cloudProvider && extractor.ownKey) {
        // The one read of the key for the whole scan, off this thread. A
        // keychain that does not answer keeps the own-key route: its
        // judgments degrade and hold the cursor instead of passing for
        // judged without a key.
        const std::shared_ptr<ProviderKey> key = extractor.ownKey;
        if ((co_await key->read()).status == ProviderKey::Status::absent) {
            extractor.cloudProvider.reset();
            extractor.ownKey.reset();
        }
    }
    const VelmoSettings settings = VelmoSettings::load();
    if (settings.filterTier == AIFilterTier::cloudAI && extractor.cloudProvider) {
        run.providerMode = u"byok"_s;
    } else if (settings.filterTier == AIFilterTier::cloudAI) {
        const std::optional<QString> token = service ? service->currentAccessToken() : std::nullopt;
        if (token) {
            extractor.managed =
                CloudProviderKit::ManagedAI{service->configuration().baseUrl, *token, service->configuration().publicKey};
            run.providerMode = u"managed"_s;
        } else {
            run.providerMode = u"on_device"_s;
        }
    } else {
        run.providerMode = u"on_device"_s;
    }
    run.cloudPath = extractor.hasCloudRoute();
    run.ownKeyProvider = extractor.cloudProvider;
    const bool triageEnabled = VelmoSettings::load().triageEnabled;

    ActionExtractor judging = extractor;
    if (run.cloudPath) {
        const qint64 tokens = CloudBudget::effectiveTokens(CloudBudget::loadDay(Clock::current().now()));
        if (tokens >= tokenBackstop) {
            judging.cloudProvider.reset();
            judging.managed.reset();
            debugLog(u"⚠️ Daily token backstop hit ("_s + num(tokenBackstop)
                     + u" tokens) — cloud judgment skipped this scan; triage-only."_s);
            run.backstopHit = true;
        }
    }
    run.managedConfigured = judging.managed.has_value();
    m_judgingExtractor = std::make_shared<const ActionExtractor>(judging);
    run.extractor = extractor;
    run.forceHeuristic = extractor.forceHeuristic;
    run.onDeviceModelAvailable = !run.forceHeuristic && ActionExtractor::isOnDeviceModelAvailable();

    run.userId = service ? service->currentUserID() : std::nullopt;
    run.result = ScanResult::started(run.dryRun());
    run.nicknames = ScanMemory::nicknames(userName);
    run.heldCursor = loadCursor(sourceType());
    run.tail = run.heldCursor;
    run.lookbackDays = std::max<qint64>(VelmoSettings::load().lookbackDays, 1);
    m_triageUnavailable = !triageEnabled || !(extractor.managed || extractor.cloudProvider == AIProvider::anthropic);

    if (m_services.reminderTitles) {
        run.reminderTitles = co_await m_services.reminderTitles();
    } else {
        // A store opened for this read sees reminders added since launch.
        EventKitService reminders;
        run.reminderTitles = co_await reminders.existingReminderTitles(reminderWindowDays);
    }
    co_return true;
}

QCoro::Task<bool> ScannerService::loadScanInputs()
{
    ScanRun &run = m_run;
    const QPointer<SupabaseService> &service = m_services.backend;
    const QDateTime since = lookbackStart(run);

    // The reactions read and the backend's two reads do not depend on one
    // another: started together, the scan waits for the slowest, not for
    // their sum. Each is still taken up in the same order as before.
    std::optional<QFuture<QSet<QString>>> reactedRead;
    if (VelmoSettings::load().reactionBoostEnabled) {
        reactedRead = QtConcurrent::run(
            [database = *m_database, after = run.heldCursor, since]() -> QSet<QString> {
                try {
                    return database.fetchMyReactedGUIDs(after, since);
                } catch (const std::exception &error) {
                    qCWarning(lcScanner) << "reading reactions failed:" << error.what();
                    return {};
                }
            });
    }
    const bool readsBackend = !run.dryRun() && service;
    std::optional<QCoro::Task<std::optional<SenderBars>>> barsRead;
    std::optional<QCoro::Task<QList<PendingItem>>> recentRead;
    if (readsBackend) {
        barsRead.emplace(service->fetchSenderBars());
        recentRead.emplace(service->fetchRecentPendingItems(dedupSeedLimit));
    }
    if (reactedRead)
        run.reactedGUIDs = co_await *reactedRead;

    run.barsBySender = emptySenderBars();
    if (readsBackend) {
        if (std::optional<SenderBars> bars = co_await std::move(*barsRead)) {
            run.barsBySender = *bars;
            run.senderBars = bars->size();
            run.senderBarSuppressed = 0;
        } else {
            ErrorReporter::shared().report(ErrorReporter::Subsystem::scanner, u"sender_bars_fetch_failed"_s,
                                           ErrorReporter::Severity::error, {});
        }

        const QDateTime cutoff = Clock::current().now().addSecs(-secondsPerDay);
        std::optional<QList<PendingItem>> recent;
        try {
            recent = co_await std::move(*recentRead);
        } catch (const std::exception &error) {
            ScanFailure::dedupSeedFailure(error);
        }
        if (recent) {
            QList<PendingItem> seed;
            for (const PendingItem &item : std::as_const(*recent)) {
                if (isDedupSeedItem(item, cutoff))
                    seed.append(item);
            }
            run.knownItems = seenItemsFromPending(seed);
        }
    }

    m_processed.clear();
    if (backendLost()) {
        run.result = ScanFailure::serviceClosed();
        co_return false;
    }
    if (service) {
        Result<QSet<QString>, ScanResult> memory =
            co_await ScanMemory::loadProcessed(service, run.userId, sourceType(), since, run.reactedGUIDs);
        if (!memory) {
            run.result = memory.error();
            co_return false;
        }
        m_processed = memory.value();
    }
    co_return true;
}

void ScannerService::startContextReadAhead()
{
    // One reader for every page: a chat read for one page is not read again
    // for the next while its newest messages are the same.
    m_chatReader = std::make_shared<ChatThreadReader>(m_database->path(), threadContextLanes);
    // The first page's preparation starts beside the read-ahead: its chats
    // wait to hear whether the read-ahead goes through the whole file's
    // history rather than each go through its own alone.
    m_chatReader->expectFileHistory();
    m_prereadStop = std::make_shared<std::atomic_bool>(false);
    m_readAheadPages = std::make_shared<ReadAheadPages>();
    m_contextPreread = QtConcurrent::run(
        [database = *m_database, after = m_run.heldCursor, since = lookbackStart(m_run), chats = m_chatReader,
         pages = m_readAheadPages, upTo = Clock::current().now(), stop = m_prereadStop] {
            prereadThreadContext(
                database, after, since, maxPagesPerScan, chats, upTo, *stop, threadContextLanes,
                [&pages](qint64 pageAfter, const ChatDatabase::MessagePage &page) { pages->keep(pageAfter, page); });
        });
    m_firstPage = preparePageAfter(m_run.heldCursor);
}

QCoro::Task<> ScannerService::endContextReadAhead()
{
    // The read-ahead only fills the scan's thread reader and pages: it ends
    // with the pages, and what it kept is freed on a worker. A first
    // page left unscanned ends before the reader it reads.
    if (m_prereadStop)
        *m_prereadStop = true;
    // A read-ahead waiting for room to keep a page goes on to its stop.
    if (m_readAheadPages)
        m_readAheadPages->close();
    if (m_firstPage)
        co_await *std::exchange(m_firstPage, std::nullopt);
    if (m_prereadStop) {
        co_await m_contextPreread;
        m_prereadStop.reset();
    }
    // Closing the reader's connections takes a while: it goes on beside
    // the finish, which awaits it last.
    if (m_chatReader || m_readAheadPages) {
        m_contextRelease = QtConcurrent::run([reader = std::exchange(m_chatReader, nullptr),
                                              pages = std::exchange(m_readAheadPages, nullptr)] {});
    }
}

QCoro::Task<> ScannerService::releaseScanMemory()
{
    co_await std::exchange(m_contextRelease, {});
    // Giving back a scan's pages takes the kernel tens of milliseconds: the
    // scan's result does not wait for it.
    m_memoryRelease = scanMemoryRelease()->start();
}

void ScannerService::holdMemoryReleases(QSemaphore *held)
{
    scanMemoryRelease()->hold(held);
}

QFuture<PreparedPage> ScannerService::preparePageAfter(qint64 after) const
{
    const ScanRun &run = m_run;
    PageWork work{*m_database, after, lookbackStart(run), Clock::current().now(),
                  m_chatReader, m_readAheadPages, std::nullopt, run.userName, &ScannerService::judgeUnit,
                  CancelToken()};
    // With neither a cloud route nor the on-device model, a judgment is the
    // heuristics alone: it needs nothing of this thread and cannot run past
    // a batch's deadline, so the page is judged with its contexts. Triage
    // would pick the units to judge first, so a page it may thin is not.
    ActionExtractor heuristics = m_judgingExtractor ? *m_judgingExtractor : ActionExtractor();
    if (!run.dryRun() && m_triageUnavailable && !heuristics.hasCloudRoute()
        && (heuristics.forceHeuristic || !ActionExtractor::isOnDeviceModelAvailable())) {
        heuristics.forceHeuristic = true;
        work.judgeAheadWith = heuristics;
    }
    return QtConcurrent::run([work = std::move(work)] { return preparePage(work); });
}

QCoro::Task<> ScannerService::readPages()
{
    ScanRun &run = m_run;
    // Each page is read after the last row the previous one yielded, so rows
    // the reader skips never bring the scan back to the same place, and a
    // held cursor does not make the scan pay for the same judgments again.
    qint64 readAfter = run.heldCursor;
    std::optional<QFuture<PreparedPage>> ahead = std::exchange(m_firstPage, std::nullopt);
    if (!ahead)
        ahead = preparePageAfter(readAfter);
    for (int pageNumber = 0; pageNumber < maxPagesPerScan; ++pageNumber) {
        if (m_cancel.isCancelled())
            break;
        PreparedPage prepared = co_await *std::exchange(ahead, std::nullopt);
        if (!prepared.page) {
            run.result.errorMessage = u"Scan failed: "_s + prepared.failure;
            debugLog(u"Scan error: "_s + prepared.failure);
            break;
        }
        const qint64 rowsYielded = prepared.page->rowsYielded;
        const qint64 lastRowID = prepared.page->lastRowID;
        if (rowsYielded == 0)
            break;
        // A full page: the next is prepared while this one is settled.
        if (rowsYielded == pageSize && pageNumber + 1 < maxPagesPerScan)
            ahead = preparePageAfter(lastRowID);
        if (!co_await scanPage(std::move(prepared), readAfter))
            break;
        if (rowsYielded < pageSize)
            break;
        readAfter = lastRowID;
    }
    // A page prepared and left unscanned ends with the scan's pages.
    if (ahead)
        co_await *ahead;
}

QCoro::Task<bool> ScannerService::scanPage(PreparedPage prepared, qint64 readAfter)
{
    ScanRun &run = m_run;
    const ChatDatabase::MessagePage &page = *prepared.page;
    run.fetchedCount += page.messages.size();
    const VelmoSettings settings = VelmoSettings::load();
    const QList<UnitWithContext> &withContext = prepared.units;
    QList<ThreadUnit> units;
    units.reserve(withContext.size());
    for (const UnitWithContext &pair : withContext)
        units.append(pair.unit);
    captureLedgers(units, prepared.sent, settings);

    if (settings.premiumPreviewEnabled && settings.commitmentsEnabled && settings.commitmentTrackingEnabled) {
        const QList<OutboundCaptureEntry> entries = commitmentCaptureEntries(outboundUnitsWithContext(withContext));
        if (!entries.isEmpty()) {
            const CloudRoute route = run.extractor.hasCloudRoute() ? run.extractor.judgingRoute() : CloudRoute();
            co_await CommitmentLedger::captureWithAI(entries, route, run.userName.value_or(QString()),
                                                     m_services.contacts);
        }
    }

    const ScanMemory::Unprocessed fresh = ScanMemory::unprocessed(memoryCandidates(withContext), m_processed, readAfter);
    // Rows the reader skipped count as read: the cursor passes them.
    const qint64 pageMaxRowID = std::max(fresh.maxRowID, page.lastRowID);
    const QSet<qint64> kept(fresh.kept.cbegin(), fresh.kept.cend());
    for (qsizetype i = 0; i < withContext.size(); ++i) {
        if (kept.contains(i))
            continue;
        const ThreadUnit &unit = withContext.at(i).unit;
        ++run.skippedUnits;
        run.skippedMessages += unit.messages.size();
        traceUnjudgedUnit(m_trace, unit, u"already processed in a prior scan — not regenerated"_s);
    }
    m_trace.flush();
    QList<UnitWithContext> judged = pickByIndex(fresh.kept, withContext);
    run.result.messagesRead += int(messageCount(judged));
    std::optional<QList<QList<JudgedSegment>>> judgedAhead;
    if (prepared.judged) {
        judgedAhead.emplace();
        for (const qint64 position : fresh.kept)
            judgedAhead->append(prepared.judged->at(position));
    }
    for (auto info = prepared.chatInfos.cbegin(); info != prepared.chatInfos.cend(); ++info) {
        if (!run.chatInfos.contains(info.key()))
            run.chatInfos.insert(info.key(), info.value());
    }

    QList<UnitWithContext> triaged = co_await triage(judged);
    if (!co_await runBatches(triaged, judgedAhead))
        co_return false;

    if (!run.dryRun()) {
        if (!run.cursorHeld) {
            if (run.heldCursor < pageMaxRowID) {
                saveCursor(pageMaxRowID, sourceType());
                run.result.newCursor = pageMaxRowID;
                run.heldCursor = pageMaxRowID;
            }
        } else {
            run.tail = std::max(run.tail, pageMaxRowID);
        }
    }
    // The page's messages, units and verdicts are freed off this thread.
    releaseOnWorker(std::move(prepared), std::move(units), std::move(judged), std::move(triaged),
                    std::move(judgedAhead));
    co_return true;
}

} // namespace velmo
