/*
 * Tests finishScan, the stage that closes a scan run: it adds the run's read count to
 * CloudBudget's day, writes a scan_logs row and a scan_usage row through the signed-in backend,
 * logs a three-line summary, counts consecutive cursor holds and advances the cursor after the
 * third, stores or clears the degraded reason, reports an orphaned provider key, and runs the
 * ledger hooks the settings switch on. setUp builds a fresh fake auth server, table store, backend
 * service, budget and proxy state for every test, and finish() marks the debug log's length so
 * finishLog() returns only that call's lines. The pure helpers scanVerdict, judgmentModelLabel and
 * scanSummaryLines are checked row by row.
 */
#include "scanner/scan_constants.h"
#include "scanner/run/scan_cursor.h"
#include "scanner/finish/scan_finish.h"

#include "fake_auth_server.h"
#include "fake_secret_store.h"
#include "fake_table_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include "ai/cloud_budget.h"
#include "ai/managed_proxy_state.h"
#include "backend/error_reporter.h"
#include "backend/supabase_service.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "platform/defaults_store.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::Literals::StringLiterals;

// Registers these types with Qt's meta-type system so QTest data columns and QFETCH can hold them.
Q_DECLARE_METATYPE(velmo::ScanVerdictInputs)
Q_DECLARE_METATYPE(velmo::ScanVerdict)
Q_DECLARE_METATYPE(std::optional<velmo::AIProvider>)

namespace {

// The DefaultsStore key holding the count of consecutive held scans; tests read it for the count
// and check that it is removed when the count resets.
const QString holdKey = QString::fromLatin1(degradedHoldKey);

// The debug log's messages without their time stamps.
QStringList logMessages()
{
    // Cuts each line after its first "] " to drop the time stamp; a line without one loses only
    // its first character, since indexOf gives -1.
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.mid(line.indexOf(u"] "_s) + 2));
    return messages;
}

// Round-trips through stored settings, so the switches a test sets are the ones finishScan finds
// when it loads settings itself.
void saveSettings(const std::function<void(VelmoSettings &)> &change)
{
    VelmoSettings settings = VelmoSettings::load();
    change(settings);
    VelmoSettings::save(settings);
}

// Returns nullopt when the key is absent, so a test can tell a cleared reason from a stored one.
std::optional<QString> storedDegradedReason()
{
    const QVariant value = DefaultsStore::standard().value(QString::fromLatin1(degradedReasonKey));
    return value.isValid() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

// The finishing stage against the fake backend, with its own budget and
// proxy state.
class ScanFinishTest : public TestCase
{
    Q_OBJECT

protected:
    // The table store is built on the auth server by reference, so the server must exist first;
    // only the two tables finishScan writes are defined.
    void setUp() override
    {
        SessionCache::clear();
        KeychainStore::resetForTesting();
        KeychainStore::useDataProtection();
        ErrorReporter::resetShared();
        m_auth = std::make_unique<FakeAuthServer>();
        m_store = std::make_unique<FakeTableStore>(*m_auth);
        m_store->defineTable(u"scan_usage"_s);
        m_store->defineTable(u"scan_logs"_s);
        m_service = std::make_unique<SupabaseService>(BackendConfiguration{m_auth->url(), u"public-key"_s});
        m_budget = std::make_unique<CloudBudget>();
        m_proxy = std::make_unique<ManagedProxyState>();
        m_onDeviceFailures = 0;
    }

    // Teardown runs in reverse order of creation, so the store is destroyed before the auth server
    // it was built on.
    void tearDown() override
    {
        m_service.reset();
        m_store.reset();
        m_auth.reset();
    }

    // Blocks on the sign-in coroutine with QCoro::waitFor; a thrown sign-in error becomes a test
    // failure through qFail instead of escaping, and the returned id is what the rows later carry
    // as user_id.
    QUuid signIn()
    {
        const QUuid id = m_auth->addUser(u"ann@example.com"_s, u"secret-pass"_s);
        QCoro::waitFor([](SupabaseService *service) -> QCoro::Task<bool> {
            try {
                co_await service->signIn(u"ann@example.com"_s, u"secret-pass"_s);
            } catch (...) {
                QTest::qFail("sign-in failed", __FILE__, __LINE__);
            }
            co_return true;
        }(m_service.get()));
        return id;
    }

    // A signed-in managed scan that read 40 messages and surfaced 3.
    ScanRun signedInRun(const QUuid &user)
    {
        ScanRun run;
        run.userId = user;
        run.result = ScanResult::started(false);
        run.result.messagesRead = 40;
        run.result.itemsInserted = 3;
        run.result.itemsFiltered = 7;
        run.providerMode = u"managed"_s;
        run.cloudPath = true;
        run.managedConfigured = true;
        run.onDeviceModelAvailable = false;
        // Two days of lookback is logged as "last 48 hours"; the dry-run test, which leaves this
        // unset, logs 24 hours.
        run.lookbackDays = 2;
        run.startedAt = clock().now();
        run.fetchedCount = 55;
        run.skippedUnits = 4;
        run.skippedMessages = 15;
        run.aiJudgments = 9;
        run.heuristicJudgments = 1;
        run.senderBars = 6;
        run.senderBarSuppressed = 2;
        // A held cursor of 100 below a tail of 250 gives the hold test a place to advance to on
        // the third hold.
        run.heldCursor = 100;
        run.tail = 250;
        return run;
    }

    ScanFinishServices services()
    {
        ScanFinishServices s;
        s.backend = m_service.get();
        s.budget = m_budget.get();
        s.proxy = m_proxy.get();
        // Reads the member through this on every call, so a test may set m_onDeviceFailures after
        // services() has run and finishScan still sees the new value.
        s.onDeviceFailureCount = [this] { return m_onDeviceFailures; };
        return s;
    }

    ScanResult finish(ScanRun run, ScanFinishServices s)
    {
        // Marks the log length before the call, so sign-in lines and earlier finishes are sliced
        // out of finishLog().
        m_logMark = debugLogLines().size();
        return QCoro::waitFor(finishScan(std::move(run), std::move(s)));
    }

    ScanResult finish(ScanRun run) { return finish(std::move(run), services()); }

    // The log lines the last finish wrote.
    QStringList finishLog() const { return logMessages().mid(m_logMark); }

    // Gathers what was sent, not what was stored, so a rejected insert still shows up; a body that
    // is an array is split into its rows and a single object counts as one row.
    QList<QJsonObject> sentRows(const QString &table) const
    {
        QList<QJsonObject> rows;
        for (const RecordedRequest &request : m_store->requests(table)) {
            const QJsonDocument document = request.json();
            if (document.isArray()) {
                for (const QJsonValue &row : document.array())
                    rows.append(row.toObject());
            } else {
                rows.append(document.object());
            }
        }
        return rows;
    }

    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<FakeTableStore> m_store;
    std::unique_ptr<SupabaseService> m_service;
    std::unique_ptr<CloudBudget> m_budget;
    std::unique_ptr<ManagedProxyState> m_proxy;
    qint64 m_onDeviceFailures = 0;
    qsizetype m_logMark = 0;

private slots:
    void signedInFinishWritesBothRowsAndTheSummary()
    {
        const QUuid user = signIn();
        const QDateTime now = clock().now();
        // One admitted call and one usage record give the budget a non-zero scan usage, whose
        // totals the usage row must carry.
        m_budget->admit(now);
        m_budget->recordUsage(AIProvider::anthropic, u"claude-haiku-4-5"_s, u"judge"_s, 1200, 300, 100, 400, now);
        // A 429 daily-budget answer, two -1009 codes and one network fall-through make this a
        // degraded managed scan.
        m_proxy->classifyProxyFailure(429, R"({"error":"daily_budget"})");
        m_proxy->recordErrorCode(-1009);
        m_proxy->recordErrorCode(-1009);
        m_proxy->recordFallthrough(u"network"_s);
        // Set after services() was built; the usage row's on_device_failures of 2 shows the lambda
        // reads it late.
        m_onDeviceFailures = 2;
        ScanRun run = signedInRun(user);
        run.manual = true;
        run.triageCandidates = 12;
        // Advancing the manual clock by 1234 ms is what yields duration_ms 1234 and "in 1234ms" in
        // the summary.
        clock().advance(std::chrono::milliseconds(1234));

        const ScanResult result = finish(run);

        ScanResult expected = run.result;
        // finishScan returns the run's result unchanged here; its work shows in the rows, the log
        // and stored state.
        QCOMPARE(result, expected);
        // The day's messagesScanned takes the run's 40 read messages.
        QCOMPARE(CloudBudget::loadDay(now).messagesScanned, 40);

        const QList<QJsonObject> logs = sentRows(u"scan_logs"_s);
        QCOMPARE(logs.size(), 1);
        // The id is sent upper-cased and without braces.
        QCOMPARE(logs.first(), (QJsonObject{{u"user_id"_s, user.toString(QUuid::WithoutBraces).toUpper()},
                                            {u"source_type"_s, u"imessage"_s},
                                            {u"items_found"_s, 3},
                                            {u"messages_reviewed"_s, 40}}));

        const QList<QJsonObject> usage = sentRows(u"scan_usage"_s);
        QCOMPARE(usage.size(), 1);
        // Tokens and cost come from the budget's own scanUsage, so the test holds whatever pricing
        // the budget applies.
        const CloudBudget::ProviderUsage spent = m_budget->scanUsage();
        // cache_write_tokens 100 and cache_read_tokens 400 match the third and fourth counts
        // passed to recordUsage, and the two recorded -1009 codes are sent collapsed into one
        // entry with their count.
        const QJsonObject expectedUsage{
            {u"user_id"_s, user.toString(QUuid::WithoutBraces).toUpper()},
            {u"scan_type"_s, u"manual"_s},
            {u"messages_scanned"_s, 40},
            {u"triage_candidates"_s, 12},
            {u"triage_model"_s, u"claude-haiku-4-5"_s},
            {u"judgment_model"_s, u"claude-sonnet-5"_s},
            {u"input_tokens"_s, spent.inTokens},
            {u"output_tokens"_s, spent.outTokens},
            {u"estimated_cost_usd"_s, spent.costUSD},
            {u"duration_ms"_s, 1234},
            {u"budget_fallback"_s, false},
            {u"fallback_reason"_s, u"proxy_daily_budget"_s},
            {u"degrade_error_codes"_s, u"-1009×2"_s},
            {u"provider_mode"_s, u"managed_degraded"_s},
            {u"degraded_calls"_s, 1},
            {u"cache_read_tokens"_s, 400},
            {u"cache_write_tokens"_s, 100},
            {u"ai_judgments"_s, 9},
            {u"heuristic_judgments"_s, 1},
            {u"on_device_failures"_s, 2},
            {u"sender_bars"_s, 6},
            {u"sender_bar_suppressed"_s, 2},
        };
        // Not held: cursor_held and consecutive_holds are left out, never
        // false or 0.
        QCOMPARE(usage.first(), expectedUsage);

        // The memory line is built from fetchedCount 55, skippedUnits 4, skippedMessages 15,
        // itemsInserted 3 and itemsFiltered 7; AI=off because the run has no on-device model and
        // no cloud call in the summary.
        QCOMPARE(finishLog(),
                 (QStringList{u"Scanning last 48 hours: 40 messages found"_s,
                              u"Scan memory: 55 in 48h window · 4 units already-processed skipped (15 msgs) · 3 newly "
                              u"surfaced · 7 filtered"_s,
                              u"Scan: read 40, inserted 3, filtered 7 in 1234ms (AI=off)"_s}));
        // The proxy's reason and codes belong to this scan only.
        QCOMPARE(m_proxy->reason(), std::nullopt);
        // Draining again yields nothing, since the finish already drained the codes for the row.
        QCOMPARE(m_proxy->drainErrorCodeSummary(), std::nullopt);
        // The stored reason outlives the proxy's per-scan one, which was cleared above.
        QCOMPARE(storedDegradedReason(), std::optional(u"proxy_daily_budget"_s));
    }

    // An on-device run with both sender-bar counts unset and manual left at its default.
    void absentFiguresAreLeftOut()
    {
        const QUuid user = signIn();
        ScanRun run = signedInRun(user);
        run.providerMode = u"on_device"_s;
        run.managedConfigured = false;
        run.cloudPath = false;
        run.senderBars.reset();
        run.senderBarSuppressed.reset();
        run.backstopHit = true;

        const ScanResult result = finish(run);
        QVERIFY(result.budgetFallback);
        const QJsonObject row = sentRows(u"scan_usage"_s).value(0);
        // These columns must be absent from the row, not sent as null, false or 0.
        for (const QString &column : {u"triage_candidates"_s, u"triage_model"_s, u"cursor_held"_s,
                                      u"consecutive_holds"_s, u"degrade_error_codes"_s, u"on_device_failures"_s,
                                      u"sender_bars"_s, u"sender_bar_suppressed"_s})
            QVERIFY2(!row.contains(column), qPrintable(column));
        // A run not marked manual is sent as scheduled.
        QCOMPARE(row.value(u"scan_type"_s), u"scheduled"_s);
        QCOMPARE(row.value(u"budget_fallback"_s), true);
        QCOMPARE(row.value(u"provider_mode"_s), u"on_device_ai"_s);
        QCOMPARE(row.value(u"degraded_calls"_s), 0);
        QCOMPARE(row.value(u"fallback_reason"_s), u"no_api_key"_s);
        QCOMPARE(row.value(u"judgment_model"_s), u"apple-on-device"_s);
    }

    void threeHeldScansAdvanceTheCursorToTheTail()
    {
        const QUuid user = signIn();
        const QString source = QString::fromLatin1(scanSourceType);
        saveCursor(100, source);
        ScanRun run = signedInRun(user);
        run.cursorHeld = true;

        // The first two holds return no new cursor, raise the stored count to 1 and then 2, and
        // leave the saved cursor at 100.
        for (int scan = 1; scan <= 2; ++scan) {
            QCOMPARE(finish(run).newCursor, std::nullopt);
            QCOMPARE(DefaultsStore::standard().value(holdKey).toInt(), scan);
            QCOMPARE(loadCursor(source), 100);
        }
        // The third hold moves the cursor to the tail, 250, saves it and removes the hold count.
        const ScanResult third = finish(run);
        QCOMPARE(third.newCursor, std::optional<qint64>(250));
        QCOMPARE(loadCursor(source), 250);
        QVERIFY(!DefaultsStore::standard().contains(holdKey));
        const QStringList lines = finishLog();
        QVERIFY(lines.contains(u"⚠️ TRACK B: cursor held by cloud degrade (3 consecutive scan(s))."_s));
        QVERIFY(lines.contains(u"⚠️ TRACK B: cloud degraded for 3 scans — accepting the loss, advancing cursor to "
                               u"ROWID 250 so the backlog stops growing."_s));
        // The row still reports the hold and the count of 3, although the stored count was
        // cleared.
        const QJsonObject row = sentRows(u"scan_usage"_s).last();
        QCOMPARE(row.value(u"cursor_held"_s), true);
        QCOMPARE(row.value(u"consecutive_holds"_s), 3);
        // A held cursor stores provider_error as the degraded reason.
        QCOMPARE(storedDegradedReason(), std::optional(u"provider_error"_s));

        // With the count cleared, the next hold starts again at 1.
        finish(run);
        QCOMPARE(DefaultsStore::standard().value(holdKey).toInt(), 1);
        QVERIFY(finishLog().contains(u"⚠️ TRACK B: cursor held by cloud degrade (1 consecutive scan(s))."_s));

        // A scan that did not hold resets the count.
        run.cursorHeld = false;
        finish(run);
        QVERIFY(!DefaultsStore::standard().contains(holdKey));
    }

    // A held cursor equal to the tail leaves nothing to advance to, so the count keeps climbing
    // past three and only the hold line is logged each time.
    void aHoldAtTheTailNeverAdvances()
    {
        const QUuid user = signIn();
        ScanRun run = signedInRun(user);
        run.cursorHeld = true;
        run.heldCursor = 250;
        for (int scan = 1; scan <= 4; ++scan) {
            QCOMPARE(finish(run).newCursor, std::nullopt);
            QCOMPARE(finishLog().filter(u"TRACK B"_s),
                     QStringList{u"⚠️ TRACK B: cursor held by cloud degrade (%1 consecutive scan(s))."_s.arg(scan)});
        }
        QCOMPARE(DefaultsStore::standard().value(holdKey).toInt(), 4);
        // Nothing was saved for this source in this test, and the cursor read back is 0.
        QCOMPARE(loadCursor(QString::fromLatin1(scanSourceType)), 0);
    }

    void aDryRunWritesNoRowAndLeavesTheStoredStateAlone()
    {
        // Premium and commitments are switched on to show that ledger hooks still run on a dry
        // run.
        saveSettings([](VelmoSettings &s) {
            s.premiumPreviewEnabled = true;
            s.commitmentsEnabled = true;
        });
        // A stored hold count, degraded reason and ever-saved key flag are planted so the test can
        // see the dry run leave each alone.
        DefaultsStore::standard().setValue(holdKey, 2);
        DefaultsStore::standard().setValue(QString::fromLatin1(degradedReasonKey), u"invalid_key"_s);
        DefaultsStore::standard().setValue(QString::fromLatin1(providerKeyEverSavedKey), true);
        QStringList calls;
        ScanFinishServices s = services();
        s.syncCommitments = [&calls]() -> QCoro::Task<> {
            calls.append(u"commitments"_s);
            co_return;
        };
        // No sign-in: a dry run sends no row, so it needs no user.
        ScanRun run;
        run.result = ScanResult::started(true);
        run.result.messagesRead = 12;
        run.providerMode = u"byok"_s;
        run.cursorHeld = true;
        run.tail = 90;
        run.startedAt = clock().now();

        // Although the run holds its cursor, the stored count stays at 2 below, and no
        // orphaned-key report is queued although the flag is set.
        const ScanResult result = finish(run, s);
        QCOMPARE(result, run.result);
        QCOMPARE(calls, QStringList{u"commitments"_s});
        QVERIFY(m_store->requests(u"scan_logs"_s).isEmpty());
        QVERIFY(m_store->requests(u"scan_usage"_s).isEmpty());
        QCOMPARE(DefaultsStore::standard().value(holdKey).toInt(), 2);
        QCOMPARE(storedDegradedReason(), std::optional(u"invalid_key"_s));
        QVERIFY(ErrorReporter::shared().pending().isEmpty());
        // The budget's day still counts the 12 read messages on a dry run.
        QCOMPARE(CloudBudget::loadDay(clock().now()).messagesScanned, 12);
        // The clock never advanced, so the duration is 0ms.
        QCOMPARE(finishLog(), (QStringList{u"Scanning last 24 hours: 12 messages found"_s,
                                           u"Scan memory: 0 in 24h window · 0 units already-processed skipped (0 "
                                           u"msgs) · 0 newly surfaced · 0 filtered"_s,
                                           u"Scan: read 12, inserted 0, filtered 0 in 0ms (AI=off)"_s}));
    }

    // Hooks run in the order backfill, commitments, waitingOn; with premium off none runs, and
    // backfill runs only alongside commitments.
    void ledgerPushesFollowTheSwitches_data()
    {
        QTest::addColumn<bool>("premium");
        QTest::addColumn<bool>("commitments");
        QTest::addColumn<bool>("waitingOn");
        QTest::addColumn<QStringList>("calls");
        const QStringList all{u"backfill"_s, u"commitments"_s, u"waitingOn"_s};
        QTest::newRow("all on") << true << true << true << all;
        QTest::newRow("premium off") << false << true << true << QStringList{};
        QTest::newRow("commitments only") << true << true << false << all.mid(0, 2);
        QTest::newRow("waiting-on only") << true << false << true << all.mid(2);
    }

    void ledgerPushesFollowTheSwitches()
    {
        QFETCH(bool, premium);
        QFETCH(bool, commitments);
        QFETCH(bool, waitingOn);
        QFETCH(QStringList, calls);
        saveSettings([&](VelmoSettings &s) {
            s.premiumPreviewEnabled = premium;
            s.commitmentsEnabled = commitments;
            s.waitingOnEnabled = waitingOn;
        });
        QStringList made;
        // Each hook captures its name by value and the shared list by reference, so the list shows
        // which hooks ran and in what order.
        const auto hook = [&made](QString name) {
            return [&made, name]() -> QCoro::Task<> {
                made.append(name);
                co_return;
            };
        };
        ScanFinishServices s = services();
        s.backfillRecipientNames = hook(u"backfill"_s);
        s.syncCommitments = hook(u"commitments"_s);
        s.syncWaitingOn = hook(u"waitingOn"_s);
        finish(signedInRun(signIn()), s);
        QCOMPARE(made, calls);
    }

    // Each row names a request path to fail, the log line expected first, and how many scan_usage
    // rows should be stored afterwards.
    void failedWritesAreLoggedAndTheFinishGoesOn_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("usageRows");
        QTest::newRow("scan_logs")
            << u"/scan_logs"_s
            << u"⚠️ scan_logs insert FAILED — iPhone freshness signal won't update: relation is on fire"_s << 1;
        // A failed usage insert is logged as skipped and leaves no usage row.
        QTest::newRow("scan_usage") << u"/scan_usage"_s
                                    << u"scan_usage insert skipped (non-fatal): relation is on fire"_s << 0;
        // A ledger push that breaks its promise not to throw.
        QTest::newRow("ledger push") << QString() << QString() << 1;
    }

    void failedWritesAreLoggedAndTheFinishGoesOn()
    {
        QFETCH(QString, failing);
        QFETCH(QString, logged);
        QFETCH(int, usageRows);
        const QUuid user = signIn();
        saveSettings([](VelmoSettings &s) {
            s.premiumPreviewEnabled = true;
            s.waitingOnEnabled = true;
        });
        // The isEmpty guard matters: endsWith on an empty string is true, so without it the ledger
        // row would fail every request.
        m_store->setInterceptor([failing](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (!failing.isEmpty() && request.path.endsWith(failing))
                return ScriptedResponse::json(QByteArray(R"({"message":"relation is on fire"})"), 500);
            return std::nullopt;
        });
        ScanFinishServices s = services();
        // A hook that throws; finishScan must catch it and carry on to the summary.
        s.syncWaitingOn = []() -> QCoro::Task<> {
            throw std::runtime_error("ledger on fire");
            co_return;
        };
        ScanRun run = signedInRun(user);
        // An error already on the result must come back untouched.
        run.result.errorMessage = u"Scan failed: boom"_s;

        const ScanResult result = finish(run, s);
        QCOMPARE(result, run.result);
        // After the optional failure line, the three summary lines must remain and the thrown hook
        // must add none.
        QStringList lines = finishLog();
        if (!logged.isEmpty())
            QCOMPARE(lines.takeFirst(), logged);
        // The summary still closes the scan.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().startsWith(u"Scan: read 40, inserted 3"_s));
        // rows() counts what the store kept, unlike sentRows, so a rejected insert counts 0.
        QCOMPARE(m_store->rows(u"scan_usage"_s).size(), usageRows);
        QCOMPARE(m_store->rows(u"scan_logs"_s).size(), failing == u"/scan_logs"_s ? 0 : 1);
    }

    // Each row gives the filter tier, whether the scan had a cloud path, whether it held, whether
    // a provider key was ever saved, the reason expected in storage afterwards, and whether an
    // orphaned-key report is queued.
    void degradedStateAndOrphanedKey_data()
    {
        QTest::addColumn<bool>("cloudTier");
        QTest::addColumn<bool>("cloudPath");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("everSaved");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("reported");

        const std::optional<QString> none;
        const std::optional<QString> invalid = u"invalid_key"_s;
        // Healthy cloud scans clear the stored reason.
        QTest::newRow("healthy cloud scan") << true << true << false << false << none << false;
        // Other tiers leave it alone, unless the scan held its cursor.
        QTest::newRow("other tier") << false << true << false << false << invalid << false;
        QTest::newRow("other tier, held") << false << true << true << false << std::optional(u"provider_error"_s)
                                          << false;
        // A cloud tier with no cloud path stores no_api_key; only with the ever-saved flag is that
        // treated as a lost key and reported.
        QTest::newRow("no key") << true << false << false << false << std::optional(u"no_api_key"_s) << false;
        QTest::newRow("key lost") << true << false << false << true << std::optional(u"no_api_key"_s) << true;
    }

    void degradedStateAndOrphanedKey()
    {
        QFETCH(bool, cloudTier);
        QFETCH(bool, cloudPath);
        QFETCH(bool, held);
        QFETCH(bool, everSaved);
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, reported);
        saveSettings([&](VelmoSettings &s) {
            // The provider set here is the one named in the report's context.
            s.filterTier = cloudTier ? AIFilterTier::cloudAI : AIFilterTier::smartFilter;
            s.provider = AIProvider::gemini;
        });
        // Every row starts with invalid_key stored, so a row expecting it shows the reason was
        // left alone.
        DefaultsStore::standard().setValue(QString::fromLatin1(degradedReasonKey), u"invalid_key"_s);
        if (everSaved)
            DefaultsStore::standard().setValue(QString::fromLatin1(providerKeyEverSavedKey), true);
        ScanRun run = signedInRun(signIn());
        run.cloudPath = cloudPath;
        run.cursorHeld = held;

        finish(run);
        QCOMPARE(storedDegradedReason(), stored);
        const QList<ErrorLogInsert> reports = ErrorReporter::shared().pending();
        QCOMPARE(reports.size(), reported ? 1 : 0);
        if (reported) {
            QCOMPARE(reports.first().subsystem, u"scanner"_s);
            QCOMPARE(reports.first().message, u"keychain_key_orphaned"_s);
            QCOMPARE(reports.first().severity, u"error"_s);
            QCOMPARE(reports.first().context, (QMap<QString, QString>{{u"provider"_s, u"gemini"_s}}));
        }
    }

    void scanVerdict_data()
    {
        QTest::addColumn<ScanVerdictInputs>("inputs");
        QTest::addColumn<ScanVerdict>("verdict");
        // Expected verdicts list, in order, the provider mode, the fallback flag, the fallback
        // reason and the reason label.
        const auto modeOnly = [](const QString &mode) { return ScanVerdict{mode, false, std::nullopt, std::nullopt}; };

        // On-device inputs with 10 read messages; only the force flag and the two judgment counts
        // vary.
        const auto onDevice = [](bool force, qint64 ai, qint64 heuristic) {
            ScanVerdictInputs in;
            in.providerMode = u"on_device"_s;
            in.forceHeuristic = force;
            in.aiJudgments = ai;
            in.heuristicJudgments = heuristic;
            in.readCount = 10;
            return in;
        };
        // Forcing heuristics wins even with AI judgments; otherwise any AI judgment gives
        // on_device_ai, heuristics alone give the fallback mode, and no judgment gives idle.
        QTest::newRow("forced heuristic wins") << onDevice(true, 3, 3) << modeOnly(u"on_device_heuristic"_s);
        QTest::newRow("on-device judged") << onDevice(false, 1, 5) << modeOnly(u"on_device_ai"_s);
        QTest::newRow("keyword fallback") << onDevice(false, 0, 2) << modeOnly(u"on_device_fallback"_s);
        QTest::newRow("nothing judged") << onDevice(false, 0, 0) << modeOnly(u"on_device_idle"_s);

        ScanVerdictInputs cloud;
        cloud.providerMode = u"managed"_s;
        cloud.readCount = 40;
        cloud.cloudTier = true;
        cloud.cloudPath = true;
        QTest::newRow("healthy") << cloud << modeOnly(u"managed"_s);

        ScanVerdictInputs in = cloud;
        in.cloudTier = false;
        in.cloudPath = false;
        in.fallthroughs = 20;
        in.topFallthroughReason = u"network"_s;
        // 20 fall-throughs from 40 read outside the cloud tier set the flag and keep the
        // fall-through label, with no reason.
        QTest::newRow("other tier keeps the fall-through label")
            << in << ScanVerdict{u"managed_degraded"_s, true, std::nullopt, u"network"_s};

        in = cloud;
        in.cloudPath = false;
        in.backstopHit = true;
        // A backstop without a cloud path gives noApiKey and leaves the flag false.
        QTest::newRow("no cloud path") << in << ScanVerdict{u"managed"_s, false, FilterFallbackReason::noApiKey,
                                                            u"no_api_key"_s};
        in.cloudPath = true;
        in.proxyReason = FilterFallbackReason::authExpired;
        // With a cloud path, the backstop yields dailyBudget and outranks the proxy's authExpired.
        QTest::newRow("backstop before proxy reason")
            << in << ScanVerdict{u"managed"_s, false, FilterFallbackReason::dailyBudget, u"daily_budget"_s};

        in = cloud;
        in.proxyReason = FilterFallbackReason::authExpired;
        in.fallthroughs = 3;
        in.topFallthroughReason = u"breaker"_s;
        // A proxy reason labels the verdict by itself, replacing the top fall-through reason.
        QTest::newRow("stored proxy reason")
            << in << ScanVerdict{u"managed_degraded"_s, false, FilterFallbackReason::authExpired, u"auth_expired"_s};

        in = cloud;
        in.admittedCalls = 2;
        // Calls admitted but none answered give providerError while the mode stays managed.
        QTest::newRow("admitted, none answered")
            << in << ScanVerdict{u"managed"_s, false, FilterFallbackReason::providerError, u"provider_error"_s};

        in = cloud;
        in.admittedCalls = 5;
        in.answeredCalls = 5;
        in.fallthroughs = 9;
        in.topFallthroughReason = u"unparseable"_s;
        // 9 fall-throughs of 40 read is under a quarter, so only the label changes; 10 of 40 is
        // exactly a quarter and sets the flag and providerError.
        QTest::newRow("below a quarter: fall-through label, no reason")
            << in << ScanVerdict{u"managed_degraded"_s, false, std::nullopt, u"unparseable"_s};
        in.fallthroughs = 10;
        QTest::newRow("a quarter degrades")
            << in << ScanVerdict{u"managed_degraded"_s, true, FilterFallbackReason::providerError, u"unparseable"_s};

        in = cloud;
        in.readCount = 0;
        in.fallthroughs = 4;
        // With nothing read the quarter rule never trips, though fall-throughs still mark the mode
        // degraded.
        QTest::newRow("nothing read is never degraded")
            << in << modeOnly(u"managed_degraded"_s);

        in = cloud;
        in.providerMode = u"byok"_s;
        in.fallthroughs = 40;
        in.topFallthroughReason = u"network"_s;
        // A byok scan keeps its mode string even when degraded.
        QTest::newRow("byok stays byok")
            << in << ScanVerdict{u"byok"_s, true, FilterFallbackReason::providerError, u"network"_s};
    }

    void scanVerdict()
    {
        QFETCH(ScanVerdictInputs, inputs);
        QFETCH(ScanVerdict, verdict);
        QCOMPARE(velmo::scanVerdict(inputs), verdict);
    }

    void judgmentModelLabel_data()
    {
        // Managed overrides the provider; a named provider gives its own label even with
        // heuristics forced, and only without a provider does the force flag choose between the
        // heuristic and on-device labels.
        QTest::addColumn<bool>("managed");
        QTest::addColumn<std::optional<AIProvider>>("provider");
        QTest::addColumn<bool>("forceHeuristic");
        QTest::addColumn<QString>("label");
        const std::optional<AIProvider> none;
        QTest::newRow("managed") << true << std::optional(AIProvider::openai) << false << u"claude-sonnet-5"_s;
        QTest::newRow("perplexity") << false << std::optional(AIProvider::perplexity) << false << u"sonar-pro"_s;
        QTest::newRow("anthropic") << false << std::optional(AIProvider::anthropic) << false << u"claude-sonnet-5"_s;
        QTest::newRow("openai") << false << std::optional(AIProvider::openai) << true << u"gpt-4.1"_s;
        QTest::newRow("gemini") << false << std::optional(AIProvider::gemini) << false << u"gemini-2.5-flash"_s;
        QTest::newRow("heuristic") << false << none << true << u"smart-filter"_s;
        QTest::newRow("on-device") << false << none << false << u"apple-on-device"_s;
    }

    void judgmentModelLabel()
    {
        QFETCH(bool, managed);
        QFETCH(std::optional<AIProvider>, provider);
        QFETCH(bool, forceHeuristic);
        QFETCH(QString, label);
        QCOMPARE(velmo::judgmentModelLabel(managed, provider, forceHeuristic), label);
    }

    // The AI flag follows the on-device model's availability, and forcing heuristics turns it off;
    // the duration passed, 5, is printed as 5ms.
    void aiFlagIsOffWhenHeuristicsAreForced()
    {
        ScanRun run;
        run.onDeviceModelAvailable = true;
        QVERIFY(scanSummaryLines(run, 5).last().endsWith(u"in 5ms (AI=on)"_s));
        run.forceHeuristic = true;
        QVERIFY(scanSummaryLines(run, 5).last().endsWith(u"in 5ms (AI=off)"_s));
    }
};

VELMO_TEST_CLASS(ScanFinishTest)

#include "scan_finish_test.moc"
