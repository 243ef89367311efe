#include "backend/supabase_service.h"
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/guard_overrides.h"
#include "extraction/judges/heuristic_verdict.h"
#include "foundation/time/clock.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/contact_resolver.h"
#include "platform/secrets/secret_store.h"
#include "scanner/scan_constants.h"
#include "scanner/run/scan_cursor.h"
#include "scanner/scanner_service.h"
#include "scanner/units/thread_context.h"
#include "scanner/units/thread_unit.h"

#include "chat_db_fixture.h"
#include "fake_auth_server.h"
#include "fake_contact_store.h"
#include "fake_secret_store.h"
#include "fake_table_store.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <time.h>
#include <unistd.h>

using namespace velmo;
using Fixture = test::ChatDbFixture;

namespace {

constexpr int totalMessages = 400'000;
constexpr int chatCount = 2'000;
constexpr int busyChatMessages = 60'000;
constexpr int afterCursor = 25'000;

// A Messages database of a long history: 400,000 messages in 2,000 chats,
// one chat holding 60,000; every other body only in attributedBody;
// messages come in bursts of one to three from one sender, 20 s apart, a
// fifth of the bursts are the user's and about one in a hundred asks for
// something. Newest last, the newest a minute old.
struct History
{
    std::unique_ptr<Fixture> fixture;
    qint64 lastRowID = 0;
};

const History &history()
{
    // Built once for the whole run and destroyed at exit, which removes its
    // quarter-gigabyte file: a leaked one filled /tmp after a few hundred runs.
    static const std::unique_ptr<History> built = [] {
        auto made = std::make_unique<History>();
        made->fixture = std::make_unique<Fixture>();
        Fixture &db = *made->fixture;
        db.beginBulk();
        QList<qint64> handles;
        QList<qint64> chats;
        for (int c = 0; c < chatCount; ++c) {
            handles.append(db.addHandle(QStringLiteral("+1555%1").arg(c, 7, 10, QLatin1Char('0'))));
            chats.append(db.addChat({.guid = QStringLiteral("iMessage;-;chat%1").arg(c), .members = {handles.last()}}));
        }
        const QStringList chatter{
            QStringLiteral("ok sounds good"),
            QStringLiteral("haha that's great"),
            QStringLiteral("did you see the game last night"),
            QStringLiteral("Your verification code is 551234"),
            QStringLiteral("we went to the lake and the water was very cold"),
            QStringLiteral("thanks!"),
        };
        // About one burst in a hundred asks for something.
        const QStringList requests{
            QStringLiteral("Could you pay the $40 for the inspection today"),
            QStringLiteral("Please call the roofer tomorrow"),
        };
        const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-60);
        int busyLeft = busyChatMessages;
        int i = 0;
        for (int burst = 0; i < totalMessages; ++burst) {
            // Every sixth burst is in the busy chat, until it is full.
            const bool busy = busyLeft > 0 && burst % 6 == 0;
            const int chat = busy ? 0 : 1 + (burst * 7919) % (chatCount - 1);
            const bool fromMe = burst % 5 == 4;
            for (int k = 0; k <= burst % 3 && i < totalMessages; ++k, ++i) {
                const QString text = (burst % 97 == 0 ? requests.at(burst % 2) : chatter.at((burst + k) % chatter.size()))
                    + QStringLiteral(" #%1").arg(i);
                Fixture::Message message{.date = newest.addSecs(-20LL * (totalMessages - 1 - i)),
                                         .chat = chats.at(chat),
                                         .handle = handles.at(chat),
                                         .fromMe = fromMe};
                if (i % 2 == 0)
                    message.text = text;
                else
                    message.attributedBody = Fixture::archive(text);
                made->lastRowID = db.addMessage(message);
                busyLeft -= busy ? 1 : 0;
            }
        }
        db.commitBulk();
        return made;
    }();
    return *built;
}

// CPU time the calling thread has used, in microseconds.
qint64 threadCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// CPU time the whole process has used, every thread's, in microseconds.
qint64 processCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Wall and process CPU time of the last read-and-judge baseline run, for the
// full scan's ratio; zero until the baseline has run.
struct Cost
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
};
Cost baselineCost;

// Reads the pages a scan of the newest `fresh` messages reads, hands each to
// perPage, and returns the rows read.
template<typename PerPage>
qint64 readPages(int fresh, PerPage &&perPage)
{
    const History &h = history();
    const ChatDatabase database(h.fixture->path());
    const QDateTime lookbackStart = QDateTime::currentDateTimeUtc().addDays(-365);
    qint64 after = h.lastRowID - fresh;
    qint64 rows = 0;
    for (;;) {
        const ChatDatabase::MessagePage page = database.fetchMessages(after, lookbackStart, pageSize, true);
        rows += page.rowsYielded;
        if (page.rowsYielded == 0)
            break;
        perPage(page);
        if (page.rowsYielded < pageSize)
            break;
        after = page.lastRowID;
    }
    return rows;
}

// The keyword tier's verdict on a unit of someone else, as a scan judges it
// when no cloud route is set.
bool judgeByKeywords(const ThreadUnit &unit, const QStringList &context)
{
    const QString text = unit.text();
    std::optional<ExtractedAction> verdict = ActionExtractor::preGates(text, unit.sender(), context);
    if (!verdict)
        verdict = applyGuards(heuristicVerdict(text), text, context, QStringLiteral("Ann"), false);
    return verdict->actionable;
}

qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readLine().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The largest growth of the resident size over `base` while it lives,
// sampled every few milliseconds on a thread of its own: read on the main
// thread, the samples cost the scan they measure.
class ResidentGrowth
{
public:
    explicit ResidentGrowth(qint64 baseKiB)
        : m_sampler([this, baseKiB] {
            while (!m_stop) {
                m_growthKiB = std::max<qint64>(m_growthKiB, residentKiB() - baseKiB);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~ResidentGrowth() { stop(); }

    qint64 stop()
    {
        m_stop = true;
        if (m_sampler.joinable())
            m_sampler.join();
        return m_growthKiB;
    }

private:
    std::atomic_bool m_stop = false;
    std::atomic<qint64> m_growthKiB = 0;
    std::thread m_sampler;
};

// A signed-in user on the loopback backend, keyword tier, everything in the
// history within the look-back.
class Backend
{
public:
    Backend()
    {
        SecretStore::setInstance(&m_secrets);
        SessionCache::clear();
        KeychainStore::resetForTesting();
        KeychainStore::useDataProtection();
        m_store = std::make_unique<test::FakeTableStore>(m_auth);
        m_store->defineTable(QStringLiteral("pending_items"),
                             {QStringLiteral("user_id"), QStringLiteral("source_type"), QStringLiteral("source_id")},
                             {{QStringLiteral("status"), QStringLiteral("pending")}});
        m_store->defineTable(QStringLiteral("away_candidates"), {QStringLiteral("user_id"), QStringLiteral("source_id")});
        m_store->defineTable(QStringLiteral("scan_logs"));
        m_store->defineTable(QStringLiteral("scan_usage"));
        m_store->defineFunction(QStringLiteral("my_sender_bars"),
                                [](const QUuid &, const QJsonObject &) { return QJsonArray(); });
        m_service = std::make_unique<SupabaseService>(BackendConfiguration{m_auth.url(), QStringLiteral("public-key")});
        m_auth.addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
        // A real backend answers from elsewhere: on the scan's own thread the
        // fake would charge the scan for the server's work, and could read a
        // request only when the scan's thread yields, which leaves a large
        // request waiting on delayed acknowledgements.
        m_serverThread.start();
        m_auth.http().moveToThread(&m_serverThread);
        QCoro::waitFor([](SupabaseService *service) -> QCoro::Task<bool> {
            try {
                co_await service->signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
            } catch (...) {
                qWarning("sign-in failed");
            }
            co_return true;
        }(m_service.get()));

        VelmoSettings settings = VelmoSettings::load();
        settings.filterTier = AIFilterTier::smartFilter;
        settings.lookbackDays = 365;
        settings.premiumPreviewEnabled = true;
        settings.commitmentsEnabled = true;
        settings.waitingOnEnabled = true;
        settings.chiefOfStaffEnabled = true;
        VelmoSettings::save(settings);
    }

    // Puts back the system's secret store, so later benchmarks in the same
    // program never reach this one's freed fake.
    ~Backend()
    {
        m_service.reset();
        QMetaObject::invokeMethod(
            &m_auth.http(), [this] { m_auth.http().moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
        m_serverThread.quit();
        m_serverThread.wait();
        m_store.reset();
        KeychainStore::resetForTesting();
        SecretStore::setInstance(nullptr);
    }

    SupabaseService *service() { return m_service.get(); }
    test::FakeTableStore &store() { return *m_store; }

private:
    test::FakeSecretStore m_secrets;
    test::FakeAuthServer m_auth;
    std::unique_ptr<test::FakeTableStore> m_store;
    std::unique_ptr<SupabaseService> m_service;
    QThread m_serverThread;
};

// One scan of the newest `fresh` messages. Reports the longest gap between
// two 5 ms ticks of a main-thread timer (on a loaded machine this includes
// time the thread waited for a core), the most CPU the main thread used
// between two ticks (the scan's own work), how far the resident memory rose
// above its level at the start while the scan ran, how long the scan's
// return of its memory went on after its result, and how far above the
// start the memory stays once that is done and the workers are idle.
void runScan(benchmark::State &state, int fresh)
{
    const History &h = history();
    ContactResolver contacts(std::make_shared<test::FakeContactStore>());
    ScanFinishServices services = ScanFinishServices::standard();
    services.contacts = &contacts;
    services.reminderTitles = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
    ScannerService scanner(ChatDatabase(h.fixture->path()), services);

    qint64 longestStallMs = 0;
    qint64 longestBusyMicros = 0;
    qint64 growthKiB = 0;
    qint64 afterKiB = 0;
    qint64 read = 0;
    qint64 inserted = 0;
    qint64 cpuMicros = 0;
    qint64 wallMicros = 0;
    qint64 releaseMicros = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh account each time: nothing judged before.
        Backend backend;
        saveCursor(h.lastRowID - fresh, QString::fromLatin1(scanSourceType));
        const qint64 baseKiB = residentKiB();
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 cpuAtTick = threadCpuMicros();
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStallMs = std::max(longestStallMs, sinceTick.restart());
            const qint64 cpu = threadCpuMicros();
            longestBusyMicros = std::max(longestBusyMicros, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        ticker.start();
        ResidentGrowth growth(baseKiB);
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        const qint64 cpuBefore = processCpuMicros();
        const ScanResult result = QCoro::waitFor(scanner.scan(backend.service(), QStringLiteral("Ann"), false, {}));
        cpuMicros = processCpuMicros() - cpuBefore;
        wallMicros = wall.nsecsElapsed() / 1000;

        state.PauseTiming();
        ticker.stop();
        // The scan's memory goes back after its result, on a thread of its
        // own: the growth is sampled until it is back.
        QElapsedTimer releasing;
        releasing.start();
        scanner.memoryRelease().waitForFinished();
        releaseMicros = releasing.nsecsElapsed() / 1000;
        growthKiB = std::max(growthKiB, growth.stop());
        QThreadPool::globalInstance()->waitForDone();
        afterKiB = std::max(afterKiB, residentKiB() - baseKiB);
        if (result.errorMessage)
            state.SkipWithError(qPrintable(*result.errorMessage));
        read = result.messagesRead;
        inserted = result.itemsInserted;
        state.ResumeTiming();
    }
    state.counters["messages_read"] = double(read);
    state.counters["items"] = double(inserted);
    state.counters["longest_main_stall_ms"] = double(longestStallMs);
    state.counters["longest_main_busy_ms"] = double(longestBusyMicros) / 1000.0;
    state.counters["rss_during_MiB"] = double(growthKiB) / 1024.0;
    state.counters["rss_after_MiB"] = double(afterKiB) / 1024.0;
    state.counters["release_ms"] = double(releaseMicros) / 1000.0;
    state.counters["cpu_s"] = double(cpuMicros) / 1e6;
    if (fresh == afterCursor && baselineCost.wallSeconds > 0) {
        state.counters["x_baseline_wall"] = double(wallMicros) / 1e6 / baselineCost.wallSeconds;
        state.counters["x_baseline_cpu"] = double(cpuMicros) / 1e6 / baselineCost.cpuSeconds;
    }
}

} // namespace

// What the full scan is measured against: reading the same 25,000 messages
// page by page, grouping them into units and judging each unit of someone
// else with the keyword tier, on one thread, with no context, settling or
// backend. Run it before the full scan for the scan's x_baseline counters.
static void BM_ReadAndKeywordJudgeBaseline(benchmark::State &state)
{
    history();
    qint64 readMicros = 0;
    qint64 judgeMicros = 0;
    qint64 units = 0;
    qint64 actionable = 0;
    for (auto _ : state) {
        readMicros = judgeMicros = units = actionable = 0;
        QElapsedTimer wall;
        wall.start();
        const qint64 cpuBefore = processCpuMicros();
        QElapsedTimer stage;
        stage.start();
        readPages(afterCursor, [&](const ChatDatabase::MessagePage &page) {
            readMicros += stage.nsecsElapsed() / 1000;
            stage.restart();
            for (const ThreadUnit &unit : groupIntoThreadUnits(page.messages, threadWindowSeconds)) {
                if (unit.isOutbound())
                    continue;
                ++units;
                actionable += judgeByKeywords(unit, {}) ? 1 : 0;
            }
            judgeMicros += stage.nsecsElapsed() / 1000;
            stage.restart();
        });
        readMicros += stage.nsecsElapsed() / 1000;
        baselineCost = {double(wall.nsecsElapsed()) / 1e9, double(processCpuMicros() - cpuBefore) / 1e6};
    }
    state.counters["units"] = double(units);
    state.counters["actionable"] = double(actionable);
    state.counters["read_s"] = double(readMicros) / 1e6;
    state.counters["judge_s"] = double(judgeMicros) / 1e6;
    state.counters["cpu_s"] = baselineCost.cpuSeconds;
}
BENCHMARK(BM_ReadAndKeywordJudgeBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

// One stage of the full scan alone: the thread contexts of every page's
// units, read as the scan reads them (one reader for all the pages, in
// lanes), but without reading ahead.
static void BM_ThreadContextsFullBacklog(benchmark::State &state)
{
    const ChatDatabase database(history().fixture->path());
    qint64 contextMicros = 0;
    qint64 lines = 0;
    for (auto _ : state) {
        contextMicros = lines = 0;
        const qint64 cpuBefore = processCpuMicros();
        const ThreadReader reader = threadReader(database, threadContextLanes);
        readPages(afterCursor, [&](const ChatDatabase::MessagePage &page) {
            const QList<ThreadUnit> units = groupIntoThreadUnits(page.messages, threadWindowSeconds);
            QElapsedTimer stage;
            stage.start();
            const QDateTime now = QDateTime::currentDateTimeUtc();
            for (const UnitWithContext &paired : readThreadContext(units, reader, now, threadContextLanes))
                lines += paired.context.size();
            contextMicros += stage.nsecsElapsed() / 1000;
        });
        state.counters["cpu_s"] = double(processCpuMicros() - cpuBefore) / 1e6;
    }
    state.counters["contexts_s"] = double(contextMicros) / 1e6;
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_ThreadContextsFullBacklog)->Unit(benchmark::kMillisecond)->Iterations(1);

// A full scan: 25,000 messages in 2,000 chats after the cursor in a
// 400,000-message history, keyword tier, against the loopback backend.
// Targets: at most 30 s and 3x the baseline's wall time, no main-thread
// stall over 50 ms, resident memory at most 40 MiB above its start while
// the scan runs and at most 10 MiB above it after.
static void BM_KeywordScanFullBacklog(benchmark::State &state)
{
    runScan(state, afterCursor);
}
BENCHMARK(BM_KeywordScanFullBacklog)->Unit(benchmark::kMillisecond)->Iterations(1);

// An everyday scan: 200 new messages. Target: at most 1 s.
static void BM_KeywordScanTwoHundredNew(benchmark::State &state)
{
    runScan(state, 200);
}
BENCHMARK(BM_KeywordScanTwoHundredNew)->Unit(benchmark::kMillisecond)->Iterations(3);
