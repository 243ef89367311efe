#include "scanner/scanner_service.h"

#include "scan_backend_case.h"

#include "chat_db_fixture.h"
#include "fake_contact_store.h"
#include "fake_model_server.h"
#include "manual_clock.h"

#include "ai/cloud_budget.h"
#include "ai/filter_trace.h"
#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/delegation.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/contact_resolver.h"
#include "platform/access_steps.h"
#include "scanner/scan_constants.h"
#include "scanner/run/scan_cursor.h"
#include "scanner/run/scan_timer_owners.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <chrono>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString imessage = QString::fromLatin1(scanSourceType);
const QString messagesRoute = u"/v1/messages"_s;

QByteArray judgmentReply(bool actionable, const QString &title)
{
    const QJsonObject object{{u"actionable"_s, actionable}, {u"replyWorthy"_s, false},
                             {u"confidence"_s, 0.2},       {u"actionType"_s, u"info"_s},
                             {u"title"_s, title},          {u"category"_s, u"Personal"_s},
                             {u"summary"_s, title}};
    return FakeModelServer::anthropicReply(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QStringList traceReasons()
{
    QStringList reasons;
    for (const FilterTraceEntry &entry : FilterTrace::readAll(1000))
        reasons.append(entry.reason);
    return reasons;
}

} // namespace

// Whole scans against a fixture Messages database and the fake backend.
class ScanLoopTest : public ScanBackendCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        ScanBackendCase::setUp();
        m_store->defineTable(u"scan_logs"_s);
        m_store->defineTable(u"scan_usage"_s);
        m_store->defineFunction(u"my_sender_bars"_s, [](const QUuid &, const QJsonObject &) { return QJsonArray(); });
        m_chats = std::make_unique<ChatDbFixture>();
        m_sam = m_chats->addHandle(u"+15550001111"_s);
        m_samChat = m_chats->addChat({u"iMessage;-;+15550001111"_s, ChatDbFixture::ChatStyle::Direct, {m_sam}});
        m_contacts = std::make_unique<ContactResolver>(std::make_shared<FakeContactStore>());
        m_scanner = makeScanner(ChatDatabase(m_chats->path()));
        VelmoSettings settings = VelmoSettings::load();
        settings.filterTier = AIFilterTier::smartFilter;
        settings.premiumPreviewEnabled = false;
        VelmoSettings::save(settings);
    }

    void tearDown() override
    {
        m_beforePages = {};
        m_scanner.reset();
        m_contacts.reset();
        m_chats.reset();
        ScanBackendCase::tearDown();
    }

    std::unique_ptr<ScannerService> makeScanner(std::optional<ChatDatabase> database)
    {
        ScanFinishServices services;
        services.contacts = m_contacts.get();
        services.reminderTitles = [this]() -> QCoro::Task<QStringList> {
            if (m_beforePages)
                m_beforePages();
            co_return QStringList();
        };
        return std::make_unique<ScannerService>(std::move(database), services);
    }

    // A message from Sam in his chat, minutes before the clock's now.
    qint64 fromSam(const QString &text, int minutesAgo = 60)
    {
        return m_chats->addMessage(
            {.date = clock().now().addSecs(-60 * minutesAgo), .chat = m_samChat, .handle = m_sam, .text = text});
    }

    ScanResult scan(SupabaseService *service, ScannerService::Progress progress = {})
    {
        return QCoro::waitFor(m_scanner->scan(service, u"Ann"_s, true, std::move(progress)));
    }

    // The user's own key for the cloud judge and triage, on the fake model
    // server.
    void useOwnAnthropicKey(bool triage)
    {
        VelmoSettings settings = VelmoSettings::load();
        settings.filterTier = AIFilterTier::cloudAI;
        settings.useByokAdvanced = true;
        settings.provider = AIProvider::anthropic;
        settings.triageEnabled = triage;
        VelmoSettings::save(settings);
        VelmoSettings::storeProviderKey(u"sk-ant-test"_s, AIProvider::anthropic);
    }

    // 25 units from Sam, one page in three batches: a request in the first,
    // the same request again late in the second, another in the third. The
    // cursor starts at 0; returns the last row.
    qint64 addThreeBatchesWithTwoRequests()
    {
        saveCursor(0, imessage);
        qint64 last = 0;
        for (int i = 0; i < 25; ++i) {
            QString text = u"ok sounds good"_s;
            if (i == 0 || i == 18)
                text = u"Could you pay the $40 for the inspection today"_s;
            else if (i == 24)
                text = u"Could you pick up the dry cleaning today"_s;
            // Each past the thread window: a unit of its own.
            last = fromSam(text, 600 - 7 * i);
        }
        return last;
    }

    // Inserts are answered with status a while later, without storing them.
    void answerInsertsLate(int status)
    {
        m_store->setInterceptor([status](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (!request.path.endsWith(u"pending_items"_s) || request.method != "POST")
                return std::nullopt;
            ScriptedResponse response = status < 300 ? ScriptedResponse::json(QByteArray("[]"), status)
                                                     : ScriptedResponse::json(QByteArray(R"({"message":"x"})"), status);
            response.delayMs = 100;
            return response;
        });
    }

    std::unique_ptr<ChatDbFixture> m_chats;
    std::unique_ptr<ContactResolver> m_contacts;
    std::unique_ptr<ScannerService> m_scanner;
    std::function<void()> m_beforePages;
    qint64 m_sam = 0;
    qint64 m_samChat = 0;

private slots:
    void aSignedInScanSettlesEachKindOnceAndRecordsIt()
    {
        QList<qint64> group;
        for (const QString &id : {u"+15550002001"_s, u"+15550002002"_s, u"+15550002003"_s, u"+15550002004"_s})
            group.append(m_chats->addHandle(id));
        const qint64 groupChat = m_chats->addChat({u"chat-five"_s, ChatDbFixture::ChatStyle::Group, group});
        const qint64 bank = m_chats->addHandle(u"+15550009999"_s);
        const qint64 bankChat = m_chats->addChat({u"iMessage;-;+15550009999"_s, ChatDbFixture::ChatStyle::Direct, {bank}});

        fromSam(u"Could you pay the $40 for the inspection today"_s, 90);
        m_chats->addMessage({.date = clock().now().addSecs(-3600), .chat = groupChat, .handle = group.first(),
                             .text = u"Please call the plumber tomorrow"_s});
        const qint64 last = m_chats->addMessage({.date = clock().now().addSecs(-1800), .chat = bankChat, .handle = bank,
                                                 .text = u"Your verification code is 123456"_s});

        const ScanResult first = scan(m_service.get());
        QCOMPARE(first.summaryText(), u"Synced 1 new item(s)."_s);
        QCOMPARE(first.messagesRead, 3);
        QCOMPARE(first.itemsFiltered, 2);
        QCOMPARE(first.newCursor, last);
        QCOMPARE(loadCursor(imessage), last);
        const QList<QJsonObject> items = m_store->rows(u"pending_items"_s);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().value(u"action_type"_s).toString(), u"payment"_s);
        QStringList reasons = traceReasons();
        reasons.sort();
        QCOMPARE(reasons, (QStringList{u"group-chat strictness (5 ppl, no name/work/velmo signal)"_s,
                                       u"not actionable (heuristic)"_s, u"surfaced — heuristic, conf 0.90 ≥ 0.90"_s}));
        const QList<QJsonObject> logs = m_store->rows(u"scan_logs"_s);
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().value(u"items_found"_s).toInt(), 1);
        QCOMPARE(logs.first().value(u"messages_reviewed"_s).toInt(), 3);
        QVERIFY(!m_scanner->isScanning());

        QCOMPARE(scan(m_service.get()).summaryText(), u"No new items."_s);
        QCOMPARE(m_store->rows(u"pending_items"_s).size(), 1);
    }

    // Rows the reader skips use up a page like any other; the scan reads on
    // after the last row a page yielded and stops at a short page.
    void pagesFollowTheLastRowRead_data()
    {
        QTest::addColumn<int>("skippedRows");
        QTest::addColumn<int>("chatter");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("items");

        QTest::newRow("600 messages over two pages") << 0 << 600 << 600 << 0;
        QTest::newRow("a page of attachments, then a request") << 500 << 0 << 1 << 1;
        QTest::newRow("a page of exactly 500") << 0 << 500 << 500 << 0;
    }
    void pagesFollowTheLastRowRead()
    {
        QFETCH(int, skippedRows);
        QFETCH(int, chatter);
        QFETCH(int, read);
        QFETCH(int, items);

        m_chats->beginBulk();
        qint64 last = 0;
        const QDateTime start = clock().now().addSecs(-7200);
        for (int i = 0; i < skippedRows; ++i)
            last = m_chats->addMessage({.date = start.addSecs(i), .chat = m_samChat, .handle = m_sam});
        for (int i = 0; i < chatter; ++i) {
            last = m_chats->addMessage(
                {.date = start.addSecs(i), .chat = m_samChat, .handle = m_sam, .text = u"ok sounds good"_s});
        }
        m_chats->commitBulk();
        if (items > 0)
            last = fromSam(u"Could you pay the $40 for the inspection today"_s, 30);

        const ScanResult result = scan(m_service.get());
        QCOMPARE(result.errorMessage.value_or(QString()), QString());
        QCOMPARE(result.messagesRead, read);
        QCOMPARE(result.itemsInserted, items);
        QCOMPARE(result.newCursor, last);
        QCOMPARE(loadCursor(imessage), last);
    }

    // A batch's insert answered late: the batches after it settle while it
    // is on its way, and what they make lasting waits for the answer.
    void aLateInsertAnswerKeepsTheCursorInStep()
    {
        const qint64 last = addThreeBatchesWithTwoRequests();
        answerInsertsLate(201);

        QList<int> progress;
        const ScanResult result = scan(m_service.get(), [&](int batch, int) { progress.append(batch); });
        QCOMPARE(result.errorMessage.value_or(QString()), QString());
        QCOMPARE(progress, (QList<int>{1, 2, 3}));
        QCOMPARE(logMessages().filter(u"handles resolved"_s).size(), 3);
        QCOMPARE(result.itemsInserted, 2);
        QCOMPARE(result.itemsFiltered, 23);
        QCOMPARE(loadCursor(imessage), last);
        QCOMPARE(traceReasons().size(), 25);
        QStringList batches = logMessages().filter(u"Batch "_s);
        for (QString &line : batches)
            line = line.section(u", cursor"_s, 0, 0);
        QCOMPARE(batches, (QStringList{u"Batch 1/3: 10 messages, 1 actionable"_s,
                                       u"Batch 2/3: 10 messages, 0 actionable"_s,
                                       u"Batch 3/3: 5 messages, 1 actionable"_s}));
    }

    // The same insert failing: the scan ends as it would had it waited for
    // the answer before settling the next batch, its progress and contact
    // lines included.
    void aLateInsertFailureUndoesTheBatchesSettledSince()
    {
        addThreeBatchesWithTwoRequests();
        answerInsertsLate(500);

        QList<int> progress;
        const ScanResult result = scan(m_service.get(), [&](int batch, int) { progress.append(batch); });
        QVERIFY(result.errorMessage && result.errorMessage->startsWith(u"Scan failed: "_s));
        QCOMPARE(progress, QList<int>{1});
        QCOMPARE(logMessages().filter(u"handles resolved"_s).size(), 1);
        QCOMPARE(result.itemsInserted, 0);
        QCOMPARE(result.itemsFiltered, 9);
        QCOMPARE(loadCursor(imessage), 0);
        QStringList reasons = traceReasons();
        reasons.removeDuplicates();
        QCOMPARE(traceReasons().size(), 10);
        QCOMPARE(reasons.size(), 2);
        QVERIFY(logMessages().filter(u"Batch "_s).isEmpty());
        for (const RecordedRequest &request : m_store->requests(u"pending_items"_s))
            QVERIFY(request.method != "PATCH");
    }

    void aSignedOutScanOnlyReadsAndCounts()
    {
        saveCursor(0, imessage);
        // 25 units: the same sender, each message past the thread window.
        for (int i = 0; i < 25; ++i)
            fromSam(u"Could you pay the $%1 for the inspection today"_s.arg(i + 1), 600 - 7 * i);
        QCoro::waitFor(m_service->signOut());
        const qsizetype requestsBefore = m_store->requests().size();

        QList<QPair<int, int>> progress;
        const ScanResult result = scan(m_service.get(), [&](int batch, int count) { progress.append({batch, count}); });
        QCOMPARE(result.summaryText(), u"Read 25 message(s) — sign in to sync them."_s);
        QVERIFY(result.dryRun);
        QCOMPARE(result.newCursor, std::nullopt);
        QCOMPARE(loadCursor(imessage), 0);
        QCOMPARE(progress, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
        QCOMPARE(m_store->requests().size(), requestsBefore);
        QVERIFY(FilterTrace::readAll(10).isEmpty());
    }

    // The program closes the backend service (at quit) while the scan waits:
    // nothing more is asked of it, nothing is written and the cursor stays.
    void aServiceClosedMidScanStopsIt()
    {
        saveCursor(0, imessage);
        fromSam(u"Could you pay the $40 for the inspection today"_s);
        m_beforePages = [this] { m_service.reset(); };
        const ScanResult result = QCoro::waitFor(m_scanner->scan(m_service.get(), u"Ann"_s, true, {}));
        QCOMPARE(result.errorMessage, std::optional(u"Scan stopped: the account service closed."_s));
        QCOMPARE(loadCursor(imessage), 0);
        QVERIFY(m_store->rows(u"pending_items"_s).isEmpty());
        QVERIFY(!m_scanner->isScanning());
    }

    void aSecondScanIsRefusedWhileOneRuns()
    {
        fromSam(u"Could you pay the $40 for the inspection today"_s);
        QCoro::Task<ScanResult> first = m_scanner->scan(m_service.get(), u"Ann"_s, false, {});
        QVERIFY(m_scanner->isScanning());
        const ScanResult second = QCoro::waitFor(m_scanner->scan(m_service.get(), u"Ann"_s, true, {}));
        QCOMPARE(second.summaryText(), u"Scan already in progress."_s);
        QVERIFY(!second.dryRun);

        const ScanResult done = QCoro::waitFor(std::move(first));
        QCOMPARE(done.itemsInserted, 1);
        QVERIFY(!m_scanner->isScanning());
    }

    void anUnreadableDatabaseBlocksTheScanBeforeAnyReset()
    {
        CloudBudget::shared().resetScan();
        QCOMPARE(CloudBudget::shared().admit(clock().now()), CloudBudget::Admission::admitted);
        m_scanner = makeScanner(ChatDatabase(m_chats->path() + u".missing"_s));

        const ScanResult result = scan(m_service.get());
        QCOMPARE(result.summaryText(), u"Can't read Messages. Make "_s
                                           + AccessSteps::displayPath(m_chats->path() + u".missing"_s)
                                           + u" and its folders readable by your user, then try again."_s);
        QCOMPARE(result.errorReason, ScanErrorReason::messagesUnreadable);
        QVERIFY(!result.dryRun);
        QVERIFY(logMessages().contains(u"Scan blocked: chat.db unreadable"_s));
        QCOMPARE(CloudBudget::shared().scanCalls(), 1);
        QVERIFY(!m_scanner->isScanning());
        QVERIFY(m_store->rows(u"scan_logs"_s).isEmpty());
    }

    void theDatabaseVanishingAfterTheProbeFailsTheScan()
    {
        fromSam(u"Could you pay the $40 for the inspection today"_s);
        saveCursor(0, imessage);
        m_beforePages = [this] {
            QVERIFY(QFile::remove(m_chats->path()));
            QFile::remove(m_chats->path() + u"-wal"_s);
            QFile::remove(m_chats->path() + u"-shm"_s);
        };
        const ScanResult result = scan(m_service.get());
        QVERIFY(result.errorMessage && result.errorMessage->startsWith(u"Scan failed: "_s));
        QCOMPARE(loadCursor(imessage), 0);
        QCOMPARE(m_store->rows(u"scan_logs"_s).size(), 1);
        QVERIFY(!m_scanner->isScanning());
    }

    // A message in no chat has no guid to read context or a chat size by: it
    // is judged alone, as from a chat of two.
    void aMessageOutsideAnyChatIsStillJudged()
    {
        m_chats->addMessage({.date = clock().now().addSecs(-600), .handle = m_sam,
                             .text = u"Could you pay the $40 for the inspection today"_s});
        const ScanResult result = scan(m_service.get());
        QCOMPARE(result.errorMessage.value_or(QString()), QString());
        QCOMPARE(result.itemsInserted, 1);
        QVERIFY(m_store->rows(u"pending_items"_s).first().value(u"group_name"_s).isUndefined());
    }

    // A look-back of 0 or less reads one day back.
    void lookBackReadsAtLeastOneDay_data()
    {
        QTest::addColumn<qint64>("days");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-3);
        QTest::newRow("one") << qint64(1);
    }
    void lookBackReadsAtLeastOneDay()
    {
        QFETCH(qint64, days);
        VelmoSettings settings = VelmoSettings::load();
        settings.lookbackDays = days;
        VelmoSettings::save(settings);
        fromSam(u"Could you pay the $30 for the inspection today"_s, 30 * 60);
        fromSam(u"Could you pay the $40 for the inspection today"_s, 20 * 60);

        const ScanResult result = scan(m_service.get());
        QCOMPARE(result.errorMessage.value_or(QString()), QString());
        QCOMPARE(result.messagesRead, 1);
        QCOMPARE(result.itemsInserted, 1);
    }

    void cancellingDuringABatchWritesNothingOfIt()
    {
        saveCursor(0, imessage);
        fromSam(u"Could you pay the $40 for the inspection today"_s);
        const ScanResult result = scan(m_service.get(), [this](int, int) { m_scanner->cancel(); });
        QCOMPARE(result.itemsInserted, 0);
        QVERIFY(m_store->rows(u"pending_items"_s).isEmpty());
        QCOMPARE(loadCursor(imessage), 0);
        // The finishing stage still ran.
        QCOMPARE(m_store->rows(u"scan_logs"_s).size(), 1);
        QVERIFY(!m_scanner->isScanning());
    }

    void triageDropsNoiseButNeverAKeywordUnit()
    {
        FakeModelServer models;
        useOwnAnthropicKey(true);
        const QStringList texts{u"hey"_s, u"Could you sign the lease"_s, u"lol nice"_s, u"Can you water the plants"_s,
                                u"Please book the vet"_s, u"velmo: renew my passport"_s};
        for (qsizetype i = 0; i < texts.size(); ++i)
            fromSam(texts.at(i), 300 - 10 * int(i));
        // Position 2 is noise; the reply also names a number past the list.
        models.script(messagesRoute, 200, FakeModelServer::anthropicReply(u"[3, 6]"_s));
        models.script(messagesRoute, 200, judgmentReply(false, u"Chat"_s));

        const ScanResult result = scan(m_service.get());
        QCOMPARE(result.errorMessage.value_or(QString()), QString());
        QVERIFY(logMessages().contains(u"Triage: 6 units → 5 to Sonnet (1 killed, 1 velmo-bypass)"_s));
        const QList<FilterTraceEntry> noise = FilterTrace::readAll(100);
        QCOMPARE(std::count_if(noise.cbegin(), noise.cend(),
                               [](const FilterTraceEntry &entry) {
                                   return entry.reason == u"Stage-1 triage: obvious noise (Haiku)"_s
                                       && entry.text == u"lol nice"_s;
                               }),
                 1);
        // The triage request never carried the keyword unit.
        const QByteArray triageBody = models.requests(messagesRoute).first().body;
        QVERIFY(triageBody.contains("sign the lease"));
        QVERIFY(!triageBody.contains("renew my passport"));
        QVERIFY(result.itemsFiltered >= 1);
    }

    void aBatchPastTheDeadlineEndsTheScanUnwritten()
    {
        FakeModelServer models;
        useOwnAnthropicKey(false);
        saveCursor(0, imessage);
        fromSam(u"Could you pay the $40 for the inspection today"_s);
        // The model answers only after the batch's 30 seconds.
        connect(&models, &FakeModelServer::requestReceived, this, [this] { clock().advance(std::chrono::seconds(31)); });

        const ScanResult result = scan(m_service.get());
        QVERIFY(result.errorMessage);
        QVERIFY2(result.errorMessage->startsWith(u"Scan paused: a batch took longer than 30s."_s), qPrintable(*result.errorMessage));
        QVERIFY(logMessages().contains(
            u"Batch 1/1: timed out after 30s — stopping scan; progress saved through ROWID 0."_s));
        QVERIFY(m_store->rows(u"pending_items"_s).isEmpty());
        QCOMPARE(loadCursor(imessage), 0);
    }

    // Today's tokens at the backstop keep the batches off the cloud for the
    // whole scan; the own key still names the scan "byok".
    void theTokenBackstopJudgesWithoutTheCloud_data()
    {
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<bool>("tripped");
        QTest::newRow("one below") << qint64(1'499'999) << false;
        QTest::newRow("at the backstop") << qint64(1'500'000) << true;
    }
    void theTokenBackstopJudgesWithoutTheCloud()
    {
        QFETCH(qint64, tokens);
        QFETCH(bool, tripped);
        FakeModelServer models;
        useOwnAnthropicKey(false);
        models.script(messagesRoute, 200, judgmentReply(false, u"Chat"_s));
        CloudBudget::DayUsage day;
        day.byProvider.insert(u"anthropic"_s, CloudBudget::ProviderUsage{.calls = 1, .inTokens = tokens});
        CloudBudget::saveDay(day, clock().now());
        fromSam(u"did you see the game last night"_s);

        const ScanResult result = scan(m_service.get());
        QCOMPARE(result.budgetFallback, tripped);
        QCOMPARE(models.requests(messagesRoute).isEmpty(), tripped);
        QCOMPARE(logMessages().contains(
                     u"⚠️ Daily token backstop hit (1500000 tokens) — cloud judgment skipped this scan; triage-only."_s),
                 tripped);
        const QList<QJsonObject> usage = m_store->rows(u"scan_usage"_s);
        QCOMPARE(usage.size(), 1);
        QCOMPARE(usage.first().value(u"provider_mode"_s).toString(), u"byok"_s);
    }

    // A degraded judge holds the cursor; the scan still reads on past the
    // held page instead of judging it again.
    void aHeldPageIsNotReadAgain()
    {
        FakeModelServer models;
        useOwnAnthropicKey(false);
        models.script(messagesRoute, 500, QByteArray(R"({"error":"overloaded"})"));
        m_chats->beginBulk();
        const QDateTime start = clock().now().addSecs(-7200);
        for (int i = 0; i < pageSize; ++i) {
            m_chats->addMessage(
                {.date = start.addSecs(i), .chat = m_samChat, .handle = m_sam, .text = u"the long thread"_s});
        }
        m_chats->commitBulk();
        const qint64 last = fromSam(u"Could you pay the $40 for the inspection today"_s, 30);

        const ScanResult result = scan(m_service.get());
        QCOMPARE(result.errorMessage.value_or(QString()), QString());
        QCOMPARE(result.messagesRead, pageSize + 1);
        QCOMPARE(result.newCursor, std::nullopt);
        QCOMPARE(loadCursor(imessage), 0);
        const QList<FilterTraceEntry> entries = FilterTrace::readAll(1000);
        QCOMPARE(std::count_if(entries.cbegin(), entries.cend(),
                               [](const FilterTraceEntry &entry) { return entry.text.startsWith(u"the long thread"_s); }),
                 1);
        const QList<QJsonObject> usage = m_store->rows(u"scan_usage"_s);
        QCOMPARE(usage.size(), 1);
        QCOMPARE(usage.first().value(u"cursor_held"_s).toBool(), true);
        Q_UNUSED(last);
    }

    // The user's sent units reach the ledgers that are switched on; the
    // debug log says which ones ran.
    void sentMessagesFeedTheLedgersThatAreOn_data()
    {
        QTest::addColumn<bool>("premium");
        QTest::addColumn<bool>("delegation");
        QTest::addColumn<bool>("commitments");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("all three off") << true << false << false
                                       << u"Premium ledgers fenced (delegation, waiting-on, commitments): skipped "
                                          u"outbound build + ingest for 3 outbound message(s)"_s;
        QTest::newRow("delegation and commitments")
            << true << true << true
            << u"Premium ledgers ACTIVE (delegation, commitments): built outbound + ingested 3 outbound message(s)"_s;
        QTest::newRow("experiments off") << false << true << true << QString();
    }
    void sentMessagesFeedTheLedgersThatAreOn()
    {
        QFETCH(bool, premium);
        QFETCH(bool, delegation);
        QFETCH(bool, commitments);
        QFETCH(QString, logLine);

        VelmoSettings settings = VelmoSettings::load();
        settings.premiumPreviewEnabled = premium;
        settings.chiefOfStaffEnabled = delegation;
        settings.commitmentsEnabled = commitments;
        VelmoSettings::save(settings);
        const QStringList sent{u"Sam, can you send me the Q3 deck by Friday?"_s, u"I'll send the photos tonight"_s,
                               u"Could you please grab milk on the way home."_s};
        for (qsizetype i = 0; i < sent.size(); ++i) {
            m_chats->addMessage({.date = clock().now().addSecs(-3600 + 600 * i), .chat = m_samChat,
                                 .handle = m_sam, .fromMe = true, .text = sent.at(i)});
        }
        fromSam(u"sure thing"_s, 5);

        scan(m_service.get());
        const QStringList ledgerLines = logMessages().filter(u"Premium ledgers"_s);
        QCOMPARE(ledgerLines, logLine.isEmpty() ? QStringList() : QStringList{logLine});
        QCOMPARE(Delegation::loadAll().isEmpty(), !(premium && delegation));
        QCOMPARE(CommitmentLedger::loadAll().isEmpty(), !(premium && commitments));
    }

    // However it ends, a scan pushes the switched-on ledgers, adds what it
    // read to the day's record, and writes its log row only when signed in.
    void theFinishPushesTheLedgersAndCountsTheDay_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    void theFinishPushesTheLedgersAndCountsTheDay()
    {
        QFETCH(bool, signedIn);
        m_store->defineTable(u"commitments"_s, {u"user_id"_s, u"source_guid"_s});
        m_store->defineTable(u"waiting_on"_s, {u"user_id"_s, u"source_guid"_s});
        VelmoSettings settings = VelmoSettings::load();
        settings.premiumPreviewEnabled = true;
        settings.commitmentsEnabled = true;
        settings.waitingOnEnabled = true;
        VelmoSettings::save(settings);
        ScanFinishServices services = ScanFinishServices::standard();
        services.contacts = m_contacts.get();
        services.reminderTitles = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
        m_scanner = std::make_unique<ScannerService>(ChatDatabase(m_chats->path()), services);
        m_chats->addMessage({.date = clock().now().addSecs(-3600), .chat = m_samChat, .handle = m_sam,
                             .fromMe = true, .text = u"I'll send the photos tonight"_s});
        m_chats->addMessage({.date = clock().now().addSecs(-2400), .chat = m_samChat, .handle = m_sam,
                             .fromMe = true, .text = u"Any update on the lease. Thanks!"_s});
        fromSam(u"ok sounds good"_s, 10);
        if (!signedIn) {
            // Signed out, the pushes find no user and send nothing.
            QCoro::waitFor(m_service->signOut());
        }
        const qint64 scannedBefore = CloudBudget::loadDay(clock().now()).messagesScanned;

        const ScanResult result = scan(m_service.get());
        QCOMPARE(result.dryRun, !signedIn);
        QCOMPARE(result.messagesRead, 3);
        QCOMPARE(CloudBudget::loadDay(clock().now()).messagesScanned, scannedBefore + 3);
        QVERIFY(!CommitmentLedger::loadAll().isEmpty());
        QCOMPARE(m_store->rows(u"commitments"_s).isEmpty(), !signedIn);
        QCOMPARE(m_store->rows(u"waiting_on"_s).isEmpty(), !signedIn);
        QCOMPARE(m_store->rows(u"scan_logs"_s).size(), signedIn ? 1 : 0);
    }

    void aSecondTimerIsReported_data()
    {
        QTest::addColumn<int>("owners");
        QTest::addColumn<QList<qint32>>("others");
        QTest::addColumn<QString>("warning");

        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QString tail = u"This is the 2026-08-31 doubling recurring — capture `pmset -g assertions`, `pgrep -lf "
                             u"Velmo.app`, and this log BEFORE restarting anything."_s;
        QTest::newRow("one owner alone") << 1 << QList<qint32>{} << QString();
        QTest::newRow("one owner and another process")
            << 1 << QList<qint32>{4242}
            << u"⚠️ SECOND SCAN TIMER ARMED — 2 live timers on a 15-minute cadence means a scan every ~7.5 min and "
               u"~2x the intended cloud spend. pid "_s
                + pid + u" holds 1 timer owner(s). Other Velmo process(es): 4242. "_s + tail;
        QTest::newRow("two owners alone")
            << 2 << QList<qint32>{}
            << u"⚠️ SECOND SCAN TIMER ARMED — 2 live timers on a 15-minute cadence means a scan every ~7.5 min and "
               u"~2x the intended cloud spend. pid "_s
                + pid + u" holds 2 timer owner(s). "_s + tail;
        QTest::newRow("two owners and two processes")
            << 2 << QList<qint32>{7, 9}
            << u"⚠️ SECOND SCAN TIMER ARMED — 4 live timers on a 15-minute cadence means a scan every ~3.8 min and "
               u"~4x the intended cloud spend. pid "_s
                + pid + u" holds 2 timer owner(s). Other Velmo process(es): 7, 9. "_s + tail;
    }
    void aSecondTimerIsReported()
    {
        QFETCH(int, owners);
        QFETCH(QList<qint32>, others);
        QFETCH(QString, warning);

        ScanTimerOwners registry;
        std::vector<int> objects(owners);
        for (const int &object : objects) {
            registry.insert(&object);
            registry.insert(&object); // arming again adds no owner
        }
        QCOMPARE(secondScanTimerWarning(15, others, registry).value_or(QString()), warning);
    }
};

VELMO_TEST_CLASS(ScanLoopTest)
#include "scan_loop_test.moc"
