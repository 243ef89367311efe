/*
 * Tests how ScannerService settles judged segments and writes them. decideBatch applies confidence
 * and sender bars, reaction boosts, group-chat strictness and reminder and duplicate checks,
 * filling the run's pendingInserts, awayCandidates, knownItems, filter trace and dedup trace.
 * finishBatch writes these to the fake backend and advances or keeps the cursor. decideCursor
 * holds the cursor while a cloud judge degrades. The namespace helpers build raw messages, units
 * and verdicts, and setUp primes a ScanRun with a signed-in user, Sam's name and cursor 100; each
 * coroutine runs synchronously through QCoro::waitFor.
 */
#include "scanner/scanner_service.h"

#include "scan_backend_case.h"

#include "chat_db_fixture.h"
#include "manual_clock.h"

#include "ai/cloud_budget.h"
#include "ai/filter_trace.h"
#include "ai/managed_proxy_state.h"
#include "extraction/judges/judge_message.h"
#include "extraction/outbound/outbound_capture.h"
#include "platform/defaults_store.h"
#include "extraction/text/title_cleanup.h"
#include "foundation/settings/velmo_settings.h"
#include "records/uuid_text.h"
#include "scanner/scan_constants.h"
#include "scanner/run/scan_cursor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <limits>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Sam's phone handle; direct is the one-to-one chat with Sam, which every message() defaults to.
const QString sam = u"+15550001111"_s;
const QString direct = u"iMessage;-;+15550001111"_s;
const QString imessage = QString::fromLatin1(scanSourceType);

// The timestamp is a fixed UTC base plus rowID seconds, so a higher row id is always a later
// message; sender and chat default to Sam's direct chat.
ChatDatabase::RawMessage message(const QString &guid, qint64 rowID, const QString &text,
                                 const std::optional<QString> &sender = sam,
                                 const std::optional<QString> &chat = direct)
{
    ChatDatabase::RawMessage m;
    m.rowID = rowID;
    m.guid = guid;
    m.content = text;
    m.senderHandle = sender;
    m.chatGUID = chat;
    m.date = QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc()).addSecs(rowID);
    return m;
}

ThreadUnit unitOf(const QList<ChatDatabase::RawMessage> &messages)
{
    return ThreadUnit{messages};
}

// An actionable task verdict in the Personal category whose summary repeats the title; the judge
// defaults to the model, which bars() shows is held to the lower AI bar.
ExtractedAction verdict(const QString &title, double confidence,
                        ExtractedAction::Judge judge = ExtractedAction::Judge::Model)
{
    ExtractedAction action;
    action.actionable = true;
    action.confidence = confidence;
    action.actionType = u"task"_s;
    action.title = title;
    action.category = u"Personal"_s;
    action.summary = title;
    action.judgedBy = judge;
    return action;
}

// Not actionable but reply-worthy: the shape that, when not kept as an item, lands in
// awayCandidates in the reaction and batch tests.
ExtractedAction replyOnly(double confidence)
{
    ExtractedAction action = verdict(u"Answer Sam"_s, confidence);
    action.actionable = false;
    action.replyWorthy = true;
    return action;
}

// Every judged segment carries the same one-line context, so tests can follow it through.
JudgedSegment judged(const ThreadUnit &unit, const ExtractedAction &action, int segment = 0)
{
    return JudgedSegment{unit, action, segment, {u"[earlier] hello"_s}};
}

// Reads the dedup trace as JSON lines; a missing file yields an empty list, and blank lines, such
// as the one after the final newline, are skipped.
QList<QJsonObject> dedupLines()
{
    QFile file(DedupTrace::filePath());
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

// readAll returns the newest entry first, since the duplicates test reads index 0 as the last
// decision, so this is the latest verdict's reason, or empty when nothing was traced.
QString lastReason()
{
    const QList<FilterTraceEntry> entries = FilterTrace::readAll(1);
    return entries.isEmpty() ? QString() : entries.first().reason;
}

// Loads, changes one field and saves, so other stored settings keep their values.
void setSensitivity(FilterSensitivity sensitivity)
{
    VelmoSettings settings = VelmoSettings::load();
    settings.filterSensitivity = sensitivity;
    VelmoSettings::save(settings);
}

} // namespace

// Both enums serve as QTest data columns in bars_data.
Q_DECLARE_METATYPE(velmo::ExtractedAction::Judge)
Q_DECLARE_METATYPE(velmo::FilterSensitivity)

// Settling judged batches and writing them, against the fake backend, a
// Messages database for chat sizes and a temporary data folder for the
// traces.
class ScannerServiceTest : public ScanBackendCase
{
    Q_OBJECT

protected:
    // The base setUp runs first because the scanner needs m_service. The fixture holds two groups
    // of the same three handles, one named and one not, plus the direct chat; the tests expect the
    // groups to count as four people. Cursor, tail and the saved cursor all start at 100, so the
    // cursor tests begin from one agreed value.
    void setUp() override
    {
        ScanBackendCase::setUp();
        m_budget = std::make_unique<CloudBudget>();
        m_proxy = std::make_unique<ManagedProxyState>();
        m_chats = std::make_unique<ChatDbFixture>();
        const qint64 a = m_chats->addHandle(u"+15550002222"_s);
        const qint64 b = m_chats->addHandle(u"+15550003333"_s);
        const qint64 c = m_chats->addHandle(sam);
        m_chats->addChat({u"group-named"_s, ChatDbFixture::ChatStyle::Group, {a, b, c}, u"Book club"_s});
        m_chats->addChat({u"group-unnamed"_s, ChatDbFixture::ChatStyle::Group, {a, b, c}});
        m_chats->addChat({direct, ChatDbFixture::ChatStyle::Direct, {c}});
        ScanFinishServices services;
        services.backend = m_service.get();
        services.budget = m_budget.get();
        services.proxy = m_proxy.get();
        m_scanner = std::make_unique<ScannerService>(ChatDatabase(m_chats->path()), services);
        ScanRun &run = m_scanner->run();
        run.userId = m_user;
        run.result = ScanResult::started(false);
        run.contactNames.insert(sam, u"Sam"_s);
        run.heldCursor = 100;
        run.tail = 100;
        saveCursor(100, imessage);
        setSensitivity(FilterSensitivity::balanced);
    }

    // The scanner, opened on the fixture's database, is released before the fixture, then the base
    // fixtures go.
    void tearDown() override
    {
        m_scanner.reset();
        m_chats.reset();
        ScanBackendCase::tearDown();
    }

    ScanRun &run() { return m_scanner->run(); }

    // Each runs the coroutine to the end; finish returns false when the batch ends the scan, as in
    // the failed-insert and breaker tests.
    void decide(const QList<JudgedSegment> &results) { QCoro::waitFor(m_scanner->decideBatch(results)); }
    bool finish() { return QCoro::waitFor(m_scanner->finishBatch()); }

    // The batch's units as launched, for the batch's message count and
    // highest row id.
    void startBatch(int number, int count, const QList<JudgedSegment> &results)
    {
        // Segments of one unit share its last message guid, so each unit is passed once.
        // contactNames are copied before run().startBatch and put back after, so Sam's name from
        // setUp survives whatever that call does to them.
        QList<UnitWithContext> units;
        QSet<QString> seen;
        for (const JudgedSegment &result : results) {
            if (!seen.contains(result.unit.lastMessage().guid))
                units.append({result.unit, result.context});
            seen.insert(result.unit.lastMessage().guid);
        }
        const QHash<QString, QString> names = run().contactNames;
        run().startBatch(number, count, units);
        run().contactNames = names;
    }

    // A stored pending item the duplicate check knows.
    ScanDedup::SeenItem storedItem(const QString &title, const QString &status, double confidence)
    {
        // The returned SeenItem carries the stored row's id, so a merge or confidence bump against
        // it sends a PATCH to that row; the random source_id keeps the row from matching any
        // message guid.
        const QUuid id = QUuid::createUuid();
        m_store->addRows(u"pending_items"_s,
                         {QJsonObject{{u"id"_s, id.toString(QUuid::WithoutBraces)},
                                      {u"user_id"_s, m_user.toString(QUuid::WithoutBraces)},
                                      {u"source_type"_s, imessage},
                                      {u"source_id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                      {u"status"_s, status},
                                      {u"suggested_title"_s, title},
                                      {u"confidence_score"_s, confidence}}});
        ScanDedup::SeenItem item;
        item.title = title;
        item.id = id;
        item.confidence = confidence;
        item.sender = sam;
        item.type = u"task"_s;
        item.status = status;
        return item;
    }

    // Returns an empty object when no row has that id.
    QJsonObject storedRow(const QUuid &id) const
    {
        for (const QJsonObject &row : m_store->rows(u"pending_items"_s)) {
            if (row.value(u"id"_s).toString() == id.toString(QUuid::WithoutBraces))
                return row;
        }
        return {};
    }

    // A true comparison adds 1, so this counts the PATCH requests sent to pending_items.
    qsizetype updateRequests() const
    {
        qsizetype count = 0;
        for (const RecordedRequest &request : m_store->requests(u"pending_items"_s))
            count += request.method == "PATCH";
        return count;
    }

    std::unique_ptr<CloudBudget> m_budget;
    std::unique_ptr<ManagedProxyState> m_proxy;
    std::unique_ptr<ChatDbFixture> m_chats;
    std::unique_ptr<ScannerService> m_scanner;

private slots:
    // Expected bars from the rows: for the model, balanced needs 0.75, permissive 0.60 and
    // conservative 0.90. Heuristic and gate verdicts need 0.90 even when permissive, and so does a
    // degraded fallback. A sender bar matters only above the base bar, and it counts as a
    // suppression only when it alone stops the item.
    void bars_data()
    {
        QTest::addColumn<ExtractedAction::Judge>("judge");
        QTest::addColumn<bool>("degraded");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<FilterSensitivity>("sensitivity");
        QTest::addColumn<double>("senderBar"); // 0 for none
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("senderBarSuppressed");

        using J = ExtractedAction::Judge;
        const auto balanced = FilterSensitivity::balanced;
        // NaN compares false against every bar, so a verdict with no confidence is filtered.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("model below balanced") << J::Model << false << 0.74 << balanced << 0.0
                                              << u"below confidence bar 0.75 (AI)"_s << 0;
        QTest::newRow("model at balanced") << J::Model << false << 0.75 << balanced << 0.0
                                           << u"surfaced — AI, conf 0.75 ≥ 0.75"_s << 0;
        // 0.80 clears the base 0.75 but not the sender's 0.85, so one suppression is counted.
        QTest::newRow("only the sender bar stops it") << J::Model << false << 0.80 << balanced << 0.85
                                                      << u"below sender bar 0.85 (AI)"_s << 1;
        // 0.70 fails both bars; the reason names the sender bar, but no suppression is counted
        // because the base bar already stops it.
        QTest::newRow("below both bars") << J::Model << false << 0.70 << balanced << 0.85
                                         << u"below sender bar 0.85 (AI)"_s << 0;
        QTest::newRow("sender bar under the base") << J::Model << false << 0.70 << balanced << 0.5
                                                   << u"below confidence bar 0.75 (AI)"_s << 0;
        QTest::newRow("permissive") << J::Model << false << 0.60 << FilterSensitivity::permissive << 0.0
                                    << u"surfaced — AI, conf 0.60 ≥ 0.60"_s << 0;
        QTest::newRow("conservative") << J::Model << false << 0.85 << FilterSensitivity::conservative << 0.0
                                      << u"below confidence bar 0.90 (AI)"_s << 0;
        QTest::newRow("keywords need 0.90") << J::Heuristic << false << 0.89 << FilterSensitivity::permissive << 0.0
                                            << u"below confidence bar 0.90 (heuristic)"_s << 0;
        QTest::newRow("a gate reads as heuristic") << J::Gate << false << 0.90 << balanced << 0.0
                                                   << u"surfaced — heuristic, conf 0.90 ≥ 0.90"_s << 0;
        QTest::newRow("degraded fallback") << J::Heuristic << true << 0.5 << balanced << 0.0
                                           << u"below confidence bar 0.90 (fallback judge (degraded))"_s << 0;
        QTest::newRow("no confidence at all") << J::Model << false << nan << balanced << 0.0
                                              << u"below confidence bar 0.75 (AI)"_s << 0;
    }
    // A kept verdict is recognised by its "surfaced" reason. The judgment counters split by judge,
    // and a gate verdict counts as neither AI nor heuristic. These verdicts are not reply-worthy,
    // so no away candidate appears either way.
    void bars()
    {
        QFETCH(ExtractedAction::Judge, judge);
        QFETCH(bool, degraded);
        QFETCH(double, confidence);
        QFETCH(FilterSensitivity, sensitivity);
        QFETCH(double, senderBar);
        QFETCH(QString, reason);
        QFETCH(int, senderBarSuppressed);

        setSensitivity(sensitivity);
        if (senderBar > 0)
            run().barsBySender.insert(sam, senderBar);
        ExtractedAction action = verdict(u"Water the plants"_s, confidence, judge);
        action.degraded = degraded;
        decide({judged(unitOf({message(u"m1"_s, 101, u"water the plants please"_s)}), action)});

        QCOMPARE(lastReason(), reason);
        const bool kept = reason.startsWith(u"surfaced"_s);
        QCOMPARE(run().pendingInserts.size(), kept ? 1 : 0);
        QCOMPARE(run().result.itemsFiltered, kept ? 0 : 1);
        // senderBarSuppressed stays unset unless a suppression happened, hence value_or(0).
        QCOMPARE(run().senderBarSuppressed.value_or(0), senderBarSuppressed);
        QCOMPARE(run().aiJudgments, judge == ExtractedAction::Judge::Model ? 1 : 0);
        QCOMPARE(run().heuristicJudgments, judge == ExtractedAction::Judge::Heuristic ? 1 : 0);
        QVERIFY(run().awayCandidates.isEmpty());
    }

    // One kept verdict traced through every output: the model's "Landlord —" prefix gives way to
    // the contact name, the row is keyed to the unit's last message, and the item joins knownItems
    // so that later verdicts in the scan are checked against it.
    void keptRowAndItsTraces()
    {
        run().userName = u"Ann"_s;
        ExtractedAction action = verdict(u"Landlord — Pay rent by Friday"_s, 0.9);
        action.date = u"2026-01-16"_s;
        action.time = u"18:00"_s;
        action.notes = u"cash"_s;
        action.priority = u"high"_s;
        action.replyWorthy = true;
        const ThreadUnit unit = unitOf({message(u"m1"_s, 101, u"hey"_s), message(u"m2"_s, 102, u"rent due friday"_s)});
        decide({judged(unit, action, 2)});

        QCOMPARE(run().pendingInserts.size(), 1);
        const PendingItemInsert row = run().pendingInserts.first();
        QCOMPARE(row.userId, m_user);
        QCOMPARE(row.sourceType, u"imessage"_s);
        // The segment index 2 is appended to the last message's guid; segment 0 uses the bare
        // guid, as t2 and t2#1 show in the batch test.
        QCOMPARE(row.sourceId, std::optional(u"m2#2"_s));
        QCOMPARE(row.sourceDate, std::optional(unit.lastMessage().date));
        // rawContent stays empty; the message text is kept only in the filter trace.
        QCOMPARE(row.rawContent, QString());
        QCOMPARE(row.suggestedTitle, std::optional(u"Sam — Pay rent by Friday"_s));
        QCOMPARE(row.suggestedDate, std::optional(u"2026-01-16"_s));
        QCOMPARE(row.suggestedTime, std::optional(u"18:00"_s));
        QCOMPARE(row.suggestedNotes, std::optional(u"cash"_s));
        QCOMPARE(row.suggestedDestination, std::optional(action.displayCategory()));
        QCOMPARE(row.confidenceScore, std::optional(0.9));
        QCOMPARE(row.sender, std::optional(sam));
        QCOMPARE(row.priority, std::optional(u"high"_s));
        QVERIFY(row.replyWorthy);
        QCOMPARE(row.groupName, std::nullopt);
        QCOMPARE(row.contextSummary, std::nullopt); // no summary route configured
        // The verdict is reply-worthy, yet a kept item does not also become an away candidate.
        QVERIFY(run().awayCandidates.isEmpty());

        const FilterTraceEntry trace = FilterTrace::readAll(1).first();
        // The trace text joins the unit's messages with newlines, and its context is empty
        // although the segment carried one.
        QCOMPARE(trace.text, u"hey\nrent due friday"_s);
        QVERIFY(trace.context.isEmpty());
        QCOMPARE(trace.segIndex, std::optional<qint64>(2));
        QCOMPARE(trace.title, u"Sam — Pay rent by Friday"_s);
        QVERIFY(trace.surfaced);

        QCOMPARE(run().knownItems.size(), 1);
        const ScanDedup::SeenItem &known = run().knownItems.first();
        QCOMPARE(known.title, u"Sam — Pay rent by Friday"_s);
        // No id yet because the item is only queued; merges into it stay local, as
        // aMergeTakesTheRicherTitleForThisScansItems shows.
        QCOMPARE(known.id, std::nullopt);
        QCOMPARE(known.status, u"pending"_s);
        QCOMPARE(known.chatGUID, std::optional(direct));

        const QList<QJsonObject> lines = dedupLines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().value(u"outcome"_s).toString(), u"kept"_s);
        QCOMPARE(lines.first().value(u"candidateTitle"_s).toString(), u"Sam — Pay rent by Friday"_s);
        // knownItems was empty, so the kept line records no match and no comparisons.
        QVERIFY(!lines.first().contains(u"matchedIndex"_s));
        QVERIFY(lines.first().value(u"comparisons"_s).toArray().isEmpty());
    }

    // m1 was reacted to, so the actionable verdicts from it are raised: 0.70 becomes 0.78 and
    // clears balanced's 0.75, and 0.95 becomes 1.0, the cap. Notes gain "boosted by your
    // reaction", joined to existing notes with " · ". The reply-only verdict is not boosted, so
    // its away candidate and trace keep 0.95.
    void reactionBoost()
    {
        run().reactedGUIDs = {u"m1"_s};
        const ThreadUnit unit = unitOf({message(u"m1"_s, 101, u"buy milk"_s)});
        ExtractedAction noted = verdict(u"Buy milk"_s, 0.95);
        noted.notes = u"oat"_s;
        ExtractedAction ignored = replyOnly(0.95);
        decide({judged(unit, verdict(u"Water the plants"_s, 0.70)), judged(unit, noted), judged(unit, ignored)});

        QCOMPARE(run().pendingInserts.size(), 2);
        QVERIFY(qFuzzyCompare(*run().pendingInserts.at(0).confidenceScore, 0.78));
        QCOMPARE(run().pendingInserts.at(0).suggestedNotes, std::optional(u"boosted by your reaction"_s));
        QCOMPARE(run().pendingInserts.at(1).confidenceScore, std::optional(1.0));
        QCOMPARE(run().pendingInserts.at(1).suggestedNotes, std::optional(u"oat · boosted by your reaction"_s));
        QCOMPARE(run().awayCandidates.size(), 1);
        QCOMPARE(run().awayCandidates.first().confidence, 0.95);
        QCOMPARE(FilterTrace::readAll(1).first().score, 0.95);
    }

    // In the named four-person group, a verdict is refused unless a signal appears. The signal may
    // be a work word in the title or text, the keyword velmo in any case and after leading
    // whitespace, or a nickname of the run matched regardless of case. The unnamed group is
    // labelled by its size, and a direct chat or one missing from the database gets no group name.
    void groupChats_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<QString>("groupName"); // empty when refused or none

        const QString named = u"group-named"_s;
        QTest::newRow("refused in a chat of 4") << named << u"can someone grab snacks"_s << u"Grab snacks"_s << 0.80
                                                << QString();
        QTest::newRow("Work signal in the title") << named << u"can someone send it"_s << u"Send the invoice"_s
                                                  << 0.80 << u"Book club"_s;
        QTest::newRow("Work signal in the text") << named << u"the client needs it"_s << u"Send it"_s << 0.80
                                                 << u"Book club"_s;
        QTest::newRow("manual keyword") << named << u" \n VELMO — grab snacks"_s << u"Grab snacks"_s << 0.76
                                        << u"Book club"_s;
        QTest::newRow("addressed by nickname") << named << u"Annie, grab snacks?"_s << u"Grab snacks"_s << 0.76
                                               << u"Book club"_s;
        QTest::newRow("no display name") << u"group-unnamed"_s << u"velmo: grab snacks"_s << u"Grab snacks"_s
                                         << 0.76 << u"Group of 4"_s;
        QTest::newRow("two people") << direct << u"grab snacks"_s << u"Grab snacks"_s << 0.76 << QString();
        QTest::newRow("chat unknown to the database") << u"gone"_s << u"grab snacks"_s << u"Grab snacks"_s << 0.76
                                                      << QString();
    }
    void groupChats()
    {
        QFETCH(QString, chat);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(double, confidence);
        QFETCH(QString, groupName);

        run().nicknames = {u"annie"_s};
        ExtractedAction action = verdict(title, confidence);
        action.replyWorthy = true;
        decide({judged(unitOf({message(u"m1"_s, 101, text, sam, chat)}), action)});

        // A refusal is recognised by its reason prefix and is expected only for the named group,
        // in rows whose groupName is empty.
        const bool refused = lastReason().startsWith(u"group-chat"_s);
        QCOMPARE(refused, chat == u"group-named"_s && groupName.isEmpty());
        if (refused) {
            QCOMPARE(lastReason(), u"group-chat strictness (4 ppl, no name/work/velmo signal)"_s);
            QVERIFY(run().awayCandidates.isEmpty());
            QCOMPARE(run().result.itemsFiltered, 1);
            return;
        }
        QCOMPARE(run().pendingInserts.size(), 1);
        QCOMPARE(run().pendingInserts.first().groupName,
                 groupName.isEmpty() ? std::nullopt : std::optional(groupName));
    }

    // Without a database no chat can be sized, so the named group is treated as two people and
    // escapes the group-chat refusal; this scanner has no budget or proxy set either.
    void aScannerWithoutDatabaseTreatsEveryChatAsTwo()
    {
        ScanFinishServices services;
        services.backend = m_service.get();
        ScannerService scanner(std::nullopt, services);
        scanner.run().userId = m_user;
        QCoro::waitFor(scanner.decideBatch(
            {judged(unitOf({message(u"m1"_s, 101, u"grab snacks"_s, sam, u"group-named"_s)}), verdict(u"Grab snacks"_s, 0.76))}));
        QCOMPARE(scanner.run().pendingInserts.size(), 1);
    }

    // Sam's 0.99 bar is not applied because the unit has no sender, so 0.8 is kept. The reply-only
    // verdict gets no away row, the title prefix becomes "Unknown sender", and neither traces nor
    // dedup lines carry a sender.
    void aUnitWithoutSenderGetsNoBarNameOrAwayRow()
    {
        run().barsBySender.insert(sam, 0.99);
        const ThreadUnit unit = unitOf({message(u"m1"_s, 101, u"buy stamps"_s, std::nullopt)});
        decide({judged(unit, replyOnly(0.9)), judged(unit, verdict(u"Buy stamps"_s, 0.8))});

        QVERIFY(run().awayCandidates.isEmpty());
        QCOMPARE(run().pendingInserts.size(), 1);
        QCOMPARE(run().pendingInserts.first().sender, std::nullopt);
        QCOMPARE(run().pendingInserts.first().suggestedTitle, std::optional(u"Unknown sender — Buy stamps"_s));
        for (const FilterTraceEntry &entry : FilterTrace::readAll(2))
            QCOMPARE(entry.sender, std::nullopt);
        QVERIFY(!dedupLines().first().contains(u"candidateSender"_s));
    }

    // The reminder "Sam: water the plants" counts as the same item as this verdict from Sam. The
    // filter runs before the duplicate check, so no dedup line is written, and although
    // reply-worthy the verdict becomes no away candidate.
    void existingRemindersAreFiltered()
    {
        run().reminderTitles = {u"Sam: water the plants"_s};
        ExtractedAction action = verdict(u"Water the plants"_s, 0.9);
        action.replyWorthy = true;
        decide({judged(unitOf({message(u"m1"_s, 101, u"water the plants"_s)}), action)});
        QCOMPARE(lastReason(), u"duplicate of an existing reminder"_s);
        QVERIFY(run().pendingInserts.isEmpty() && run().awayCandidates.isEmpty());
        QVERIFY(dedupLines().isEmpty());
    }

    // Five verdicts meet three stored items, in order. "Dinner at 7" is kept, since the number
    // guard separates it from "Dinner at 8". Both dry-cleaning verdicts are suppressed by the
    // routed item: the first raises its stored confidence to 0.85, while the second, at 0.78,
    // raises nothing. The dated plumber verdict merges its date into the pending plumber item, and
    // the last plumber verdict is suppressed by that item. The result is one insert, four
    // filtered, two PATCHes and four known items.
    void duplicates()
    {
        run().knownItems = {storedItem(u"Sam — Dinner at 8"_s, u"pending"_s, 0.8),
                            storedItem(u"Sam — Pick up dry cleaning"_s, u"routed"_s, 0.8),
                            storedItem(u"Sam — Call the plumber"_s, u"pending"_s, 0.9)};
        const QUuid routed = *run().knownItems.at(1).id;
        const QUuid pending = *run().knownItems.at(2).id;
        const ThreadUnit unit = unitOf({message(u"m1"_s, 101, u"call the plumber tomorrow"_s)});
        ExtractedAction dated = verdict(u"Call plumber"_s, 0.8);
        dated.date = u"2026-01-16"_s;

        decide({judged(unit, verdict(u"Dinner at 7"_s, 0.9)),
                judged(unit, verdict(u"Pick up dry cleaning"_s, 0.85)),
                judged(unit, verdict(u"Pick up dry cleaning"_s, 0.78)),
                judged(unit, dated),
                judged(unit, verdict(u"Call the plumber"_s, 0.8))});

        const QList<QJsonObject> lines = dedupLines();
        QStringList outcomes;
        QList<int> matched;
        for (const QJsonObject &line : lines) {
            outcomes.append(line.value(u"outcome"_s).toString());
            matched.append(line.contains(u"matchedIndex"_s) ? line.value(u"matchedIndex"_s).toInt() : -1);
            // Any sender recorded on a dedup line must be Sam's handle.
            QVERIFY(!line.contains(u"candidateSender"_s) || line.value(u"candidateSender"_s).toString() == sam);
        }
        QCOMPARE(outcomes, (QStringList{u"kept"_s, u"suppressed"_s, u"suppressed"_s, u"merged"_s, u"suppressed"_s}));
        QCOMPARE(matched, (QList<int>{-1, 1, 1, 2, 2}));
        const QJsonArray firstComparisons = lines.first().value(u"comparisons"_s).toArray();
        QCOMPARE(firstComparisons.size(), 3);
        // The first verdict was compared with all three known items, and the first comparison ran
        // in the number-guard lane.
        QCOMPARE(firstComparisons.first().toObject().value(u"lane"_s).toString(), u"number-guard"_s);

        // The routed item only had its confidence raised, once.
        QCOMPARE(updateRequests(), 2);
        QCOMPARE(storedRow(routed).value(u"confidence_score"_s).toDouble(), 0.85);
        QCOMPARE(storedRow(routed).value(u"status"_s).toString(), u"routed"_s);
        // The merge adds the date but keeps the stored 0.9, which is above the verdict's 0.8.
        QCOMPARE(storedRow(pending).value(u"suggested_date"_s).toString(), u"2026-01-16"_s);
        QCOMPARE(storedRow(pending).value(u"confidence_score"_s).toDouble(), 0.9);

        QCOMPARE(run().pendingInserts.size(), 1);
        QCOMPARE(run().result.itemsFiltered, 4);
        QCOMPARE(run().knownItems.size(), 4);
        const ScanDedup::SeenItem &merged = run().knownItems.at(2);
        QCOMPARE(merged.date, std::optional(u"2026-01-16"_s));
        QCOMPARE(merged.confidence, 0.9);
        QCOMPARE(merged.title, u"Sam — Call the plumber"_s);
        // The bump reached only the stored row; the in-memory routed entry still reads 0.8.
        QCOMPARE(run().knownItems.at(1).confidence, 0.8);

        const QList<FilterTraceEntry> traces = FilterTrace::readAll(5);
        // Newest first: index 0 is the fifth verdict, index 1 the merge and index 3 the first
        // dry-cleaning suppression.
        QCOMPARE(traces.at(0).reason, u"de-dup (matched \"Sam — Call the plumber\")"_s);
        QCOMPARE(traces.at(1).reason, u"merged into richer survivor \"Sam — Call the plumber\""_s);
        QCOMPARE(traces.at(3).reason, u"de-dup (matched \"Sam — Pick up dry cleaning\")"_s);
    }

    // Both verdicts come from this scan. The second has the longer title and notes but lower
    // confidence, so the survivor takes its title and notes while keeping 0.9; the trace still
    // names the survivor by its earlier title.
    void aMergeTakesTheRicherTitleForThisScansItems()
    {
        const ThreadUnit unit = unitOf({message(u"m1"_s, 101, u"pick up the dry cleaning before friday"_s)});
        ExtractedAction richer = verdict(u"Pick up dry cleaning before Friday"_s, 0.8);
        richer.notes = u"ticket 7"_s;
        decide({judged(unit, verdict(u"Pick up dry cleaning"_s, 0.9)), judged(unit, richer)});

        QCOMPARE(run().knownItems.size(), 1);
        QCOMPARE(run().knownItems.first().title, u"Sam — Pick up dry cleaning before Friday"_s);
        QCOMPARE(run().knownItems.first().notes, std::optional(u"ticket 7"_s));
        QCOMPARE(run().knownItems.first().confidence, 0.9);
        // An item of this scan has no id: nothing reaches the backend.
        QCOMPARE(updateRequests(), 0);
        QCOMPARE(lastReason(), u"merged into richer survivor \"Sam — Pick up dry cleaning\""_s);
    }

    // Every PATCH fails. The merge into the pending item and the bump of the dismissed one each
    // log a warning, yet both verdicts stay filtered, and the in-memory merge has still raised the
    // known item to 0.9.
    void failedUpdatesAreLoggedAndTheDecisionStands()
    {
        run().knownItems = {storedItem(u"Sam — Call the plumber"_s, u"pending"_s, 0.8),
                            storedItem(u"Sam — Water the plants"_s, u"dismissed"_s, 0.8)};
        const QString pending = uuidText(*run().knownItems.at(0).id);
        const QString dismissed = uuidText(*run().knownItems.at(1).id);
        failRequests(u"pending_items"_s, "PATCH");
        const ThreadUnit unit = unitOf({message(u"m1"_s, 101, u"plumber"_s)});
        decide({judged(unit, verdict(u"Call the plumber"_s, 0.9)), judged(unit, verdict(u"Water the plants"_s, 0.9))});

        const QStringList log = logMessages();
        QVERIFY(std::any_of(log.cbegin(), log.cend(),
                            [&](const QString &line) { return line.startsWith(u"⚠️ Merge into "_s + pending + u" failed: "_s); }));
        QVERIFY(std::any_of(log.cbegin(), log.cend(), [&](const QString &line) {
            return line.startsWith(u"⚠️ Confidence bump failed for "_s + dismissed + u": "_s);
        }));
        QCOMPARE(run().knownItems.first().confidence, 0.9);
        QCOMPARE(run().result.itemsFiltered, 2);
        QVERIFY(run().pendingInserts.isEmpty());
    }

    // The dentist verdict at 0.8 would fail conservative's 0.90, so its insert shows the batch
    // kept balanced's 0.75; the single PATCH is the plumber merge that triggers the switch.
    void aBatchSettlesAgainstTheSensitivityItStartedWith()
    {
        run().knownItems = {storedItem(u"Sam — Call the plumber"_s, u"pending"_s, 0.8)};
        // The sensitivity turns strict while the batch's first verdict is
        // being merged; the batch keeps the bar it began with.
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method == "PATCH")
                setSensitivity(FilterSensitivity::conservative);
            return std::nullopt;
        });
        const ThreadUnit unit = unitOf({message(u"m1"_s, 101, u"plumber, and the dentist"_s)});
        decide({judged(unit, verdict(u"Call the plumber"_s, 0.9)), judged(unit, verdict(u"Book the dentist"_s, 0.8))});

        QCOMPARE(updateRequests(), 1);
        QCOMPARE(run().pendingInserts.size(), 1);
        QCOMPARE(run().pendingInserts.first().suggestedTitle, std::optional(u"Sam — Book the dentist"_s));
    }

    // With the heuristic forced, judgeUnit yields one entry per segment of splitCompoundTask, each
    // carrying its index, the unit and the given context; whitespace-only text yields no entries.
    void judgeUnitJudgesEachSegment()
    {
        ActionExtractor extractor;
        extractor.forceHeuristic = true;
        const QString text = u"pick up the dry cleaning and then call the roofer"_s;
        const QStringList segments = splitCompoundTask(text);
        QVERIFY(segments.size() > 1);
        const ThreadUnit unit = unitOf({message(u"m1"_s, 101, text)});
        const QList<JudgedSegment> entries =
            QCoro::waitFor(ScannerService::judgeUnit(extractor, {unit, {u"line"_s}}, u"Ann"_s, {}));
        QCOMPARE(entries.size(), segments.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries.at(i).segIndex, int(i));
            QCOMPARE(entries.at(i).context, QStringList{u"line"_s});
            QCOMPARE(entries.at(i).unit.messages.first().guid, u"m1"_s);
        }
        const ThreadUnit blank = unitOf({message(u"m2"_s, 102, u" \n "_s)});
        QVERIFY(QCoro::waitFor(ScannerService::judgeUnit(extractor, {blank, {}}, std::nullopt, {})).isEmpty());
    }

    // The tasks unit ends at t2, so its two segments become t2 and t2#1. The replies unit gives
    // the run three away candidates, all under r1, yet one away row is written: the reply-worthy
    // mow verdict at 0.5, marked below bar and actionable. The highest row id, 120, becomes the
    // saved cursor.
    void aBatchIsWrittenAndTheCursorAdvances()
    {
        const ThreadUnit tasks = unitOf({message(u"t1"_s, 110, u"a"_s), message(u"t2"_s, 111, u"b"_s)});
        const ThreadUnit replies = unitOf({message(u"r1"_s, 120, u"and c and d"_s)});
        ExtractedAction mow = verdict(u"Mow the lawn"_s, 0.5);
        mow.replyWorthy = true;
        // The compound unit's filtered segments share their message's id.
        const QList<JudgedSegment> results{
            judged(tasks, verdict(u"Buy stamps"_s, 0.9), 0),
            judged(tasks, verdict(u"Water the plants"_s, 0.9), 1),
            judged(replies, replyOnly(0.3), 0),
            judged(replies, replyOnly(0.4), 1),
            judged(replies, mow, 2),
        };
        // Batch 1 of 3; the units hold three messages, which the log line reports.
        startBatch(1, 3, results);
        decide(results);
        QCOMPARE(run().awayCandidates.size(), 3);
        QVERIFY(finish());

        const QList<QJsonObject> items = m_store->rows(u"pending_items"_s);
        QStringList sourceIds;
        for (const QJsonObject &row : items)
            sourceIds.append(row.value(u"source_id"_s).toString());
        QCOMPARE(sourceIds, (QStringList{u"t2"_s, u"t2#1"_s}));
        const QList<QJsonObject> away = m_store->rows(u"away_candidates"_s);
        QCOMPARE(away.size(), 1);
        QCOMPARE(away.first().value(u"source_id"_s).toString(), u"r1"_s);
        QCOMPARE(away.first().value(u"confidence"_s).toDouble(), 0.5);
        QCOMPARE(away.first().value(u"verdict"_s).toString(), u"below bar"_s);
        QVERIFY(away.first().value(u"actionable"_s).toBool());

        QCOMPARE(run().result.itemsInserted, 2);
        QCOMPARE(run().result.newCursor, std::optional<qint64>(120));
        QCOMPARE(loadCursor(imessage), 120);
        QCOMPARE(logMessages().last(), u"Batch 1/3: 3 messages, 2 actionable, cursor advanced to ROWID 120"_s);
    }

    // Requests fail only after decide, so settling succeeds and the POST inside finish fails. The
    // scan ends with "Scan failed:", no away write is attempted, and the cursor stays at 100.
    void aFailedInsertEndsTheScanAndKeepsTheCursor()
    {
        const ThreadUnit unit = unitOf({message(u"m1"_s, 130, u"x"_s)});
        const QList<JudgedSegment> results{judged(unit, verdict(u"Buy stamps"_s, 0.9)), judged(unit, replyOnly(0.3), 1)};
        startBatch(1, 1, results);
        decide(results);
        failRequests(u"pending_items"_s, "POST");

        QVERIFY(!finish());
        QVERIFY(run().result.errorMessage && run().result.errorMessage->startsWith(u"Scan failed: "_s));
        QVERIFY(logMessages().last().startsWith(u"Scan error: "_s));
        QVERIFY(m_store->requests(u"away_candidates"_s).isEmpty());
        QCOMPARE(run().result.newCursor, std::nullopt);
        QCOMPARE(loadCursor(imessage), 100);
        QCOMPARE(run().result.itemsInserted, 0);
    }

    // A failed away write does not end the scan: finish succeeds, one error report carries the
    // lost count of 3, and the cursor moves to 142, the highest row id.
    void aFailedAwayWriteIsReportedAndTheBatchGoesOn()
    {
        QList<JudgedSegment> results;
        for (int i = 0; i < 3; ++i)
            results.append(judged(unitOf({message(u"r%1"_s.arg(i), 140 + i, u"?"_s)}), replyOnly(0.5)));
        startBatch(2, 2, results);
        decide(results);
        failRequests(u"away_candidates"_s);

        QVERIFY(finish());
        const QStringList log = logMessages();
        QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const QString &line) {
            return line.startsWith(u"⚠️ away candidates write FAILED — reply-worthy verdicts lost for this batch: "_s);
        }));
        const QList<ErrorLogInsert> reports = ErrorReporter::shared().pending();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().message, u"away_candidates_write_failed"_s);
        QCOMPARE(reports.first().context, (QMap<QString, QString>{{u"count"_s, u"3"_s}}));
        QCOMPARE(run().result.newCursor, std::optional<qint64>(142));
    }

    // Each batch i holds rows top−1 and top, with top = 100·(i+2), so four batches top out at 200,
    // 300, 400 and 500. In the first row batch 2 degrades: the saved cursor stops at 200, batch
    // 1's top, while tail follows on to 500. A hold needs the cloud path without the token
    // backstop, and a proxy fall-through holds from batch 1, which leaves the cursor at 100.
    void cursorHoldsWhileTheCloudJudgeDegrades_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<bool>("backstop");
        QTest::addColumn<bool>("fallthrough");
        QTest::addColumn<QList<bool>>("degraded"); // per batch
        QTest::addColumn<qint64>("cursor");
        QTest::addColumn<bool>("held");
        QTest::addColumn<qint64>("tail");

        const QList<bool> secondOfFour{false, true, false, false};
        QTest::newRow("own key, batch 2 of 4 degraded") << true << false << false << secondOfFour << 200LL << true
                                                        << 500LL;
        QTest::newRow("held twice keeps the first tail")
            << true << false << false << QList<bool>{false, true, true} << 200LL << true << 300LL;
        QTest::newRow("proxy fall-through holds from the start")
            << true << false << true << QList<bool>{false, false} << 100LL << true << 200LL;
        QTest::newRow("no cloud judge never holds") << false << false << true << secondOfFour << 500LL << false
                                                    << 100LL;
        QTest::newRow("token backstop never holds") << true << true << false << secondOfFour << 500LL << false
                                                    << 100LL;
    }
    void cursorHoldsWhileTheCloudJudgeDegrades()
    {
        QFETCH(bool, cloud);
        QFETCH(bool, backstop);
        QFETCH(bool, fallthrough);
        QFETCH(QList<bool>, degraded);

        run().cloudPath = cloud;
        run().backstopHit = backstop;
        if (fallthrough)
            m_proxy->recordFallthrough(u"network"_s);
        for (qsizetype i = 0; i < degraded.size(); ++i) {
            const qint64 top = 100 * (i + 2);
            startBatch(int(i + 1), int(degraded.size()),
                       {judged(unitOf({message(u"m%1"_s.arg(top), top - 1, u"x"_s), message(u"n%1"_s.arg(top), top, u"y"_s)}),
                               verdict(u"x"_s, 0))});
            run().batchDegraded = degraded.at(i);
            m_scanner->decideCursor();
            // The same condition under which a hold is expected, so the log line is checked only
            // for held batches; it quotes heldCursor at that moment.
            if (cloud && !backstop && (degraded.at(i) || fallthrough)) {
                QCOMPARE(logMessages().last(), u"Batch %1/%2: degraded fallback (cloud failed) — cursor HELD at ROWID "
                                               u"%3; tail re-read next healthy scan."_s
                                                   .arg(i + 1)
                                                   .arg(degraded.size())
                                                   .arg(run().heldCursor));
            }
        }
        QTEST(run().heldCursor, "cursor");
        QTEST(run().cursorHeld, "held");
        QFETCH(qint64, tail);
        // tail is checked only when the cursor is held.
        if (run().cursorHeld)
            QCOMPARE(run().tail, tail);
        QFETCH(qint64, cursor);
        QCOMPARE(loadCursor(imessage), cursor);
    }

    // The capture of the user's own sent messages keeps its fall-throughs
    // apart: its failure leaves the cursor to the inbound judgments.
    void aFailedOutboundCaptureLeavesTheCursorFree()
    {
        ScanFinishServices services;
        services.backend = m_service.get();
        services.budget = m_budget.get();
        m_scanner = std::make_unique<ScannerService>(ChatDatabase(m_chats->path()), services);
        run().userId = m_user;
        run().result = ScanResult::started(false);
        run().heldCursor = 100;
        run().tail = 100;
        run().cloudPath = true;
        // Both shared states are reset first, so the budget count starts from zero before it is
        // spent.
        ManagedProxyState::shared().resetForScan();
        CloudBudget::shared().resetScan();
        // The budget refuses, so the capture falls through without a request.
        for (qint64 i = 0; i < CloudBudget::scanCallLimit; ++i)
            CloudBudget::shared().admit(clock().now());
        DefaultsStore::standard().setValue(QLatin1String(outboundCaptureKey), true);
        ActionExtractor extractor;
        extractor.managed = CloudProviderKit::ManagedAI{QUrl(u"http://127.0.0.1:9"_s), u"jwt"_s, u"anon"_s};

        const ExtractedAction own = QCoro::waitFor(judgeMessage(
            extractor, u"I'll have the quote to you by Friday"_s, sam, {}, u"Dana"_s, true));
        // Reset right after the call, so the spent budget does not reach the batches that follow.
        CloudBudget::shared().resetScan();

        QVERIFY(!own.actionable);
        QCOMPARE(outboundCaptureState().fallthroughCounts(), (QMap<QString, qint64>{{u"breaker"_s, 1}}));
        for (int batch = 1; batch <= 2; ++batch) {
            const qint64 top = 100 * (batch + 1);
            startBatch(batch, 2, {judged(unitOf({message(u"m%1"_s.arg(top), top, u"x"_s)}), verdict(u"x"_s, 0))});
            m_scanner->decideCursor();
            QVERIFY(!run().cursorHeld);
            QCOMPARE(loadCursor(imessage), top);
        }
        // Clears the recorded fall-through so that later tests start without it.
        outboundCaptureState().resetForScan();
    }

    // The first 200 admissions succeed and an empty batch finishes; the next admission hits the
    // scan limit. The following batch still writes its item and advances the cursor to 150 before
    // finish returns false with the breaker message, matching "Progress saved".
    void theBreakerEndsTheScanAfterTheBatch()
    {
        for (int i = 0; i < 200; ++i)
            QCOMPARE(m_budget->admit(clock().now()), CloudBudget::Admission::admitted);
        startBatch(1, 1, {});
        QVERIFY(finish());
        QCOMPARE(m_budget->admit(clock().now()), CloudBudget::Admission::scanLimitReached);

        const QList<JudgedSegment> results{judged(unitOf({message(u"m1"_s, 150, u"x"_s)}), verdict(u"Buy stamps"_s, 0.9))};
        startBatch(2, 3, results);
        decide(results);
        QVERIFY(!finish());
        QCOMPARE(run().result.errorMessage,
                 std::optional(u"Scan stopped — exceeded the cloud call limit (200); possible loop. Progress saved; "
                               u"the keyword rules will be used next scan."_s));
        QCOMPARE(logMessages().last(), u"⚠️ Cloud circuit breaker tripped — aborting scan after 200 calls."_s);
        QCOMPARE(m_store->rows(u"pending_items"_s).size(), 1);
        QCOMPARE(run().result.newCursor, std::optional<qint64>(150));
    }

    // Without a user the run is a dry run: nothing is queued and no trace is written.
    void aDryRunSettlesNothing()
    {
        run().userId.reset();
        decide({judged(unitOf({message(u"m1"_s, 101, u"x"_s)}), verdict(u"Buy stamps"_s, 0.9))});
        QVERIFY(run().pendingInserts.isEmpty());
        QVERIFY(FilterTrace::readAll(1).isEmpty());
    }
};

VELMO_TEST_CLASS(ScannerServiceTest)
#include "scanner_service_test.moc"
