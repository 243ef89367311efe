/*
 * Tests the scan audit runner, which reads a chat database over a lookback window, groups messages
 * into thread units, judges them and gives each message row a decision and a reason. Table-driven
 * slots exercise the static helpers: barFor, decide, heuristicSkipReason, isManualKeyword,
 * senderDisplay, threadLabel and onDeviceSkipReason. End-to-end slots fill a ChatDbFixture with
 * handles, chats and messages, then call run() for summary counts or collect() for workbook rows.
 * setUp saves the smart filter tier and makes fresh contact, calendar and chat stores for each
 * test. The backend tests sign a service into fake auth and table servers, and check that the
 * audit only reads. Both run and collect are coroutines that waitForValue drives to completion.
 */
#include "chat_db_fixture.h"
#include "fake_auth_server.h"
#include "fake_table_store.h"
#include "fake_contact_store.h"
#include "fake_on_device_model.h"
#include "in_memory_calendar_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include "backend/supabase_service.h"
#include "diagnostics/scan_audit_runner.h"
#include "diagnostics/scan_audit_workbook.h"
#include "extraction/judges/on_device_judge.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/contact_resolver.h"
#include "scanner/units/thread_unit.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace velmo::test {

using Reason = ScanAudit::Reason;
using Decision = ScanAudit::Decision;

namespace {

// Waits for a task whose value has no default state.
template<typename T>
T waitForValue(QCoro::Task<T> task)
{
    // Stays empty until the coroutine assigns it. The dereference after waitFor relies on the task
    // having finished.
    std::optional<T> value;
    // The task and the result reference are passed as coroutine parameters, which are stored in
    // the coroutine frame. Captures would belong to the temporary lambda object, which is
    // destroyed once the call returns.
    QCoro::waitFor([](QCoro::Task<T> task, std::optional<T> &value) -> QCoro::Task<> {
        value.emplace(co_await std::move(task));
    }(std::move(task), value));
    return std::move(*value);
}

// Builds a judged payment action with a fixed title; the table rows vary only actionability,
// confidence and judge.
ExtractedAction verdict(bool actionable, double confidence, ExtractedAction::Judge judge)
{
    ExtractedAction action;
    action.actionable = actionable;
    action.confidence = confidence;
    action.judgedBy = judge;
    action.title = u"Pay rent"_s;
    action.actionType = u"payment"_s;
    return action;
}

// A contact book nobody may read that runs a callback the first time the
// main thread asks for its status: the audit asks just before its backend
// reads.
class CallbackContactStore final : public ContactStore
{
public:
    explicit CallbackContactStore(std::function<void()> onFirstStatus)
        : m_onFirstStatus(std::move(onFirstStatus))
    {
    }

    AuthorizationStatus authorizationStatus() const override
    {
        // Only calls made on the application's main thread fire the callback. std::exchange
        // empties the member before calling it, so the callback runs at most once, even if it
        // re-enters.
        if (m_onFirstStatus && QThread::currentThread() == QCoreApplication::instance()->thread())
            std::exchange(m_onFirstStatus, {})();
        // Always reports Denied, so the resolver never reads contacts.
        return AuthorizationStatus::Denied;
    }
    // The remaining operations return empty answers or empty lists.
    AccessAnswer requestAccess() override { return {}; }
    Outcome<QList<Contact>> allContacts() const override { return QList<Contact>(); }
    Outcome<QList<Container>> containers() const override { return QList<Container>(); }
    Outcome<QList<Contact>> contacts(const QString &) const override { return QList<Contact>(); }

private:
    // Mutable because authorizationStatus is const but must clear the callback.
    mutable std::function<void()> m_onFirstStatus;
};

} // namespace

class ScanAuditRunnerTest : public TestCase
{
    Q_OBJECT

private slots:
    void barsAndDecisions_data();
    void barsAndDecisions();
    void skipReasonsWhenNotActionable();
    void manualKeywordOnlyAtTheStart_data();
    void manualKeywordOnlyAtTheStart();
    void sendersAndThreadLabels();
    void onDeviceReasonFromTheModel();

    void auditsAWindowByKeywords();
    void readsPastPagesOfReactionEchoes();
    void windowFollowsLookbackAndEmptyIsEmpty();
    void catchesExistingRemindersAndRepeatedTitles();
    void seedsFromTheBackendReadOnly();
    void unreadableDatabaseIsAnErrorText();
    void aServiceClosedMidRunIsLeftAlone();

protected:
    // Saves settings with the smart filter tier. Tests that change the lookback load these
    // settings and save them again, which keeps the tier.
    void setUp() override
    {
        resetOnDeviceFailuresForTesting();
        VelmoSettings settings;
        settings.filterTier = AIFilterTier::smartFilter;
        VelmoSettings::save(settings);
        m_contacts = std::make_shared<FakeContactStore>();
        // The resolver shares the fake store, so a test's setStatus call on m_contacts changes
        // what the audit sees.
        m_resolver = std::make_unique<ContactResolver>(m_contacts);
        m_calendars = std::make_shared<InMemoryCalendarStore>();
        m_chats = std::make_unique<ChatDbFixture>();
    }

    void tearDown() override
    {
        // Drops the database fixture and the resolver after each test. setUp replaces all four
        // members before the next one.
        m_chats.reset();
        m_resolver.reset();
    }

    // Builds a new runner for each call from the fixture's database path. The backend service
    // stays unset unless a test assigns one.
    ScanAuditRunner runner() const
    {
        ScanAuditRunner r{.database = ChatDatabase(m_chats->path())};
        r.contacts = m_resolver.get();
        r.calendars = m_calendars;
        return r;
    }

    ScanAuditRunner::Output audit() const
    {
        // qFatal stops the whole test binary. This helper returns a value, so it cannot use
        // QVERIFY, which returns from a void function.
        const Result<ScanAuditRunner::Output, QString> result = waitForValue(runner().run());
        if (!result.ok())
            qFatal("audit failed: %s", qPrintable(result.error()));
        return result.value();
    }

    QList<ScanAudit::Row> auditRows() const
    {
        // collect() yields the workbook with one row per message, while run() yields only summary
        // counts.
        const Result<ScanAuditWorkbook, QString> result = waitForValue(runner().collect());
        if (!result.ok())
            qFatal("audit failed: %s", qPrintable(result.error()));
        return result.value().rows;
    }

    std::shared_ptr<FakeContactStore> m_contacts;
    std::unique_ptr<ContactResolver> m_resolver;
    std::shared_ptr<InMemoryCalendarStore> m_calendars;
    std::unique_ptr<ChatDbFixture> m_chats;
};

void ScanAuditRunnerTest::barsAndDecisions_data()
{
    // Decision and reason are stored as ints so the enums need no registered metatype for QTest
    // data.
    QTest::addColumn<ExtractedAction>("action");
    QTest::addColumn<double>("sensitivityBar");
    QTest::addColumn<std::optional<double>>("senderBar");
    QTest::addColumn<bool>("duplicateReminder");
    QTest::addColumn<bool>("seenMatch");
    QTest::addColumn<int>("decision");
    QTest::addColumn<int>("reason");

    using J = ExtractedAction::Judge;
    const auto add = [](const char *name, ExtractedAction action, double bar, std::optional<double> sender, bool dup,
                        bool seen, Decision decision, Reason reason) {
        QTest::newRow(name) << action << bar << sender << dup << seen << int(decision) << int(reason);
    };
    // A model-judged action is compared with the sensitivity bar: 0.8 meets 0.75 and is flagged,
    // but falls short of 0.9 and is skipped.
    add("model 0.8 at balanced", verdict(true, 0.8, J::Model), 0.75, {}, false, false, Decision::flagged, Reason::flagged);
    add("model 0.8 at conservative", verdict(true, 0.8, J::Model), 0.9, {}, false, false, Decision::skipped,
        Reason::belowConfidence);
    // Keyword judgments use a bar of their own instead of the sensitivity. At sensitivity 0.6, 0.9
    // is flagged but 0.85 is skipped, so that bar lies above 0.85 and at most 0.9.
    add("keyword 0.9 meets its own bar", verdict(true, 0.9, J::Heuristic), 0.6, {}, false, false, Decision::flagged,
        Reason::flagged);
    add("keyword 0.85 ignores a lower sensitivity", verdict(true, 0.85, J::Heuristic), 0.6, {}, false, false,
        Decision::skipped, Reason::belowConfidence);
    // A sender bar only raises the bar. 0.95 above 0.6 skips 0.9 and flags 0.96, while 0.5 below
    // 0.75 still leaves 0.7 skipped.
    add("sender bar 0.95 raises", verdict(true, 0.9, J::Model), 0.6, 0.95, false, false, Decision::skipped,
        Reason::belowConfidence);
    add("sender bar 0.95 met", verdict(true, 0.96, J::Model), 0.6, 0.95, false, false, Decision::flagged,
        Reason::flagged);
    add("sender bar 0.5 lowers nothing", verdict(true, 0.7, J::Model), 0.75, 0.5, false, false, Decision::skipped,
        Reason::belowConfidence);
    // With the bar met, a duplicate reminder takes precedence over a seen title when both are
    // true.
    add("reminder duplicate", verdict(true, 0.9, J::Model), 0.75, {}, true, true, Decision::skipped,
        Reason::duplicateReminder);
    // The confidence check comes before the reminder check, so 0.7 reports belowConfidence despite
    // the duplicate.
    add("below the bar comes before the reminder", verdict(true, 0.7, J::Model), 0.75, {}, true, false,
        Decision::skipped, Reason::belowConfidence);
    add("seen title", verdict(true, 0.9, J::Model), 0.75, {}, false, true, Decision::skipped,
        Reason::groupChatDuplicate);
    // A non-actionable verdict is skipped as notActionable whatever its confidence.
    add("not actionable ignores the bar", verdict(false, 0.99, J::Model), 0.75, {}, false, false, Decision::skipped,
        Reason::notActionable);
}

void ScanAuditRunnerTest::barsAndDecisions()
{
    QFETCH(ExtractedAction, action);
    QFETCH(double, sensitivityBar);
    QFETCH(std::optional<double>, senderBar);
    QFETCH(bool, duplicateReminder);
    QFETCH(bool, seenMatch);
    QFETCH(int, decision);
    QFETCH(int, reason);

    // decide takes designated fields, so any field not named in a call keeps its default.
    const auto [gotDecision, gotReason] = ScanAuditRunner::decide({
        .action = action,
        .bar = ScanAuditRunner::barFor(action, sensitivityBar, senderBar),
        .duplicateReminder = duplicateReminder,
        .seenMatch = seenMatch,
    });
    QCOMPARE(int(gotDecision), decision);
    QCOMPARE(int(gotReason), reason);
}

void ScanAuditRunnerTest::skipReasonsWhenNotActionable()
{
    // A non-actionable action whose summary says the classifier was overridden reports
    // guardOverride, ahead of the heuristic reason.
    ExtractedAction overridden = verdict(false, 0.9, ExtractedAction::Judge::Model);
    overridden.summary = u"classifier said ACTIONABLE, overridden by the spam guard"_s;
    QCOMPARE(ScanAuditRunner::decide({.action = overridden, .heuristicReason = Reason::pleasantry}).second,
             Reason::guardOverride);

    const ExtractedAction plain = verdict(false, 0.2, ExtractedAction::Judge::Model);
    // Otherwise the heuristic reason wins over the model's. The model's reason is used only when
    // no heuristic reason is given.
    QCOMPARE(ScanAuditRunner::decide({.action = plain, .heuristicReason = Reason::pleasantry,
                                      .modelReason = Reason::notDirectedAtMe})
                 .second,
             Reason::pleasantry);
    QCOMPARE(ScanAuditRunner::decide({.action = plain, .modelReason = Reason::notDirectedAtMe}).second,
             Reason::notDirectedAtMe);

    // A code from a short sender gives automatedOrCode and a thank-you gives pleasantry. A real
    // request gives nullopt, meaning no heuristic skip.
    QCOMPARE(ScanAuditRunner::heuristicSkipReason(u"Your verification code is 123456"_s, u"22395"_s),
             Reason::automatedOrCode);
    QCOMPARE(ScanAuditRunner::heuristicSkipReason(u"thanks so much!"_s, u"+15550001111"_s), Reason::pleasantry);
    QCOMPARE(ScanAuditRunner::heuristicSkipReason(u"Could you pay the $40 for the inspection today"_s, u"+1555"_s),
             std::nullopt);
}

void ScanAuditRunnerTest::manualKeywordOnlyAtTheStart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("manual");
    // The keyword counts only as the first non-blank text, in any case, followed by a colon, a
    // dash or an em dash. A leading no-break space counts as blank.
    QTest::newRow("colon") << u"velmo: buy milk"_s << true;
    QTest::newRow("blanks and capitals") << u"  VELMO: buy milk"_s << true;
    // The scan takes it as manual: the audit must not call it flagged.
    QTest::newRow("no-break space") << u"\u00A0velmo: buy milk"_s << true;
    QTest::newRow("dash") << u"Velmo - call mum"_s << true;
    QTest::newRow("em dash") << u"velmo— call mum"_s << true;
    // The keyword inside the text, or without a separator, is not manual.
    QTest::newRow("later in the text") << u"please velmo: buy milk"_s << false;
    QTest::newRow("no separator") << u"velmo buy milk"_s << false;
}

void ScanAuditRunnerTest::manualKeywordOnlyAtTheStart()
{
    QFETCH(QString, text);
    QFETCH(bool, manual);
    QCOMPARE(ScanAuditRunner::isManualKeyword(text), manual);
}

void ScanAuditRunnerTest::sendersAndThreadLabels()
{
    const QHash<QString, QString> names{{u"+15550001111"_s, u"Ann"_s}, {u"+15550002222"_s, u"Bob"_s}};
    using R = ScanAudit::SenderResolution;
    // A null or empty handle shows as unknown and a listed handle shows its contact name. An email
    // address is shown as is, and an unlisted number is shown raw.
    QCOMPARE(ScanAuditRunner::senderDisplay(std::nullopt, names), std::pair(u"(unknown sender)"_s, R::unknown));
    QCOMPARE(ScanAuditRunner::senderDisplay(u""_s, names), std::pair(u"(unknown sender)"_s, R::unknown));
    QCOMPARE(ScanAuditRunner::senderDisplay(u"+15550001111"_s, names), std::pair(u"Ann"_s, R::contact));
    QCOMPARE(ScanAuditRunner::senderDisplay(u"x@example.com"_s, names), std::pair(u"x@example.com"_s, R::email));
    QCOMPARE(ScanAuditRunner::senderDisplay(u"+15559999999"_s, names), std::pair(u"+15559999999"_s, R::rawHandle));

    // Builds a thread unit of one message with the given chat GUID and sender.
    const auto unit = [](std::optional<QString> chat, std::optional<QString> sender) {
        ChatDatabase::RawMessage message;
        message.chatGUID = chat;
        message.senderHandle = sender;
        return ThreadUnit{{message}};
    };
    // Each entry holds whether the chat is a group, its optional display name and its member
    // handles.
    const QHash<QString, ChatDatabase::ChatInfo> chats{
        {u"family"_s, {true, u"Family"_s, {u"+15550001111"_s, u"+15550002222"_s}}},
        {u"group"_s, {true, std::nullopt, {u"+15550001111"_s, u"+15553333333"_s}}},
        {u"direct"_s, {false, std::nullopt, {}}},
    };
    // An empty unit, or a chat missing from the map with no sender, reads "DM with unknown".
    QCOMPARE(ScanAuditRunner::threadLabel(ThreadUnit{}, chats, names), u"DM with unknown"_s);
    // Named groups show the name and members in member order, with unknown members as raw handles.
    // Unnamed groups show just "Group", and a direct chat names the sender.
    QCOMPARE(ScanAuditRunner::threadLabel(unit(u"family"_s, u"+15550001111"_s), chats, names),
             u"Group \"Family\" (Ann, Bob)"_s);
    QCOMPARE(ScanAuditRunner::threadLabel(unit(u"group"_s, u"+15550001111"_s), chats, names),
             u"Group (Ann, +15553333333)"_s);
    QCOMPARE(ScanAuditRunner::threadLabel(unit(u"direct"_s, u"+15550002222"_s), chats, names), u"DM with Bob"_s);
    QCOMPARE(ScanAuditRunner::threadLabel(unit(u"unknown-chat"_s, std::nullopt), chats, names),
             u"DM with unknown"_s);
}

void ScanAuditRunnerTest::onDeviceReasonFromTheModel()
{
    // Answers are consumed in order, one per request: three reason values and then an error.
    FakeOnDeviceModel model;
    model.scriptValues({{u"reason"_s, u"directed_at_other"_s}});
    model.scriptValues({{u"reason"_s, u"resolved"_s}});
    model.scriptValues({{u"reason"_s, u"something else"_s}});
    model.scriptError(u"model busy"_s);
    const auto ask = [] {
        return QCoro::waitFor(
            ScanAuditRunner::onDeviceSkipReason(u"can you grab it"_s, u"+1555"_s, {u"Ann: hi"_s}, u"Sam"_s));
    };
    // directed_at_other maps to notDirectedAtMe, resolved to resolvedInThread, any other token to
    // notActionable, and a model error to nullopt.
    QCOMPARE(ask(), Reason::notDirectedAtMe);
    QCOMPARE(ask(), Reason::resolvedInThread);
    QCOMPARE(ask(), Reason::notActionable);
    QCOMPARE(ask(), std::nullopt);

    const FakeOnDeviceModel::Request first = model.requests().first();
    // The instructions name the user given as the last argument and close by restricting the
    // answer to the three tokens.
    QVERIFY(first.instructions.startsWith(u"A message was judged NOT an action item for Sam. Pick"_s));
    QVERIFY(first.instructions.endsWith(u"Answer with ONLY one of those three tokens."_s));
    QVERIFY(first.schema);
    // The response schema limits the first property to exactly the three tokens.
    QCOMPARE(first.schema->properties.first().anyOf,
             (QStringList{u"directed_at_other"_s, u"resolved"_s, u"not_actionable"_s}));

    // When the model is unavailable the answer is nullopt and no request is sent: the count stays
    // at the four made above.
    model.setAvailable(false);
    QCOMPARE(ask(), std::nullopt);
    QCOMPARE(model.requests().size(), 4);
}

void ScanAuditRunnerTest::auditsAWindowByKeywords()
{
    const QDateTime now = clock().now();
    const qint64 sam = m_chats->addHandle(u"+15550001111"_s);
    const qint64 bank = m_chats->addHandle(u"22395"_s, u"SMS"_s);
    const qint64 mail = m_chats->addHandle(u"kim@example.com"_s);
    const qint64 bob = m_chats->addHandle(u"+15550002222"_s);
    const qint64 quiet = m_chats->addHandle(u"+15550003333"_s);
    // A direct chat with one handle, and a named group of three where the third member never
    // sends.
    const qint64 samChat = m_chats->addChat({u"iMessage;-;+15550001111"_s, ChatDbFixture::ChatStyle::Direct, {sam}});
    const qint64 family = m_chats->addChat(
        {u"chat-family"_s, ChatDbFixture::ChatStyle::Group, {sam, bob, quiet}, u"Family"_s});
    // With contacts denied, every sender shows as a raw handle and contactsResolved stays 0.
    m_contacts->setStatus(ContactStore::AuthorizationStatus::Denied);

    // Two requests ten seconds apart in the same chat form one unit; the rows show unit 1 with a
    // grouped count of 2.
    m_chats->addMessage({.date = now.addSecs(-3600), .chat = samChat, .handle = sam,
                         .text = u"Could you pay the $40 for the inspection today"_s});
    m_chats->addMessage({.date = now.addSecs(-3590), .chat = samChat, .handle = sam, .text = u"Could you also book the movers today"_s});
    // No chat is given; the row's thread label falls back to a DM with the sender handle.
    m_chats->addMessage({.date = now.addSecs(-3000), .handle = bank, .text = u"Your verification code is 123456"_s});
    // The text exists only in the archived attributed body, and the row must show it read back
    // out.
    m_chats->addMessage({.date = now.addSecs(-2000), .handle = mail,
                         .attributedBody = ChatDbFixture::archive(u"see you at lunch"_s)});
    m_chats->addMessage({.date = now.addSecs(-1000), .chat = family, .handle = bob, .text = u"hello all"_s});
    // Marked as associated with another message, so it yields no row and is counted in
    // reactionsExcluded.
    m_chats->addMessage({.date = now.addSecs(-900), .chat = family, .handle = bob, .text = u"Loved “hello all”"_s,
                         .associatedMessageType = 2000, .associatedMessageGuid = u"p:0/x"_s});
    // Messages sent by the user yield no row.
    m_chats->addMessage({.date = now.addSecs(-800), .chat = samChat, .fromMe = true, .text = u"on it"_s});
    // 90000 seconds is 25 hours, outside the default 24-hour window.
    m_chats->addMessage({.date = now.addSecs(-90000), .chat = samChat, .handle = sam, .text = u"too old"_s});

    const ScanAuditRunner::Output output = audit();
    // Five rows (the two requests, the code, the email and the group greeting), of which the two
    // requests are flagged and three are skipped.
    QCOMPARE(output.rowCount, 5);
    QCOMPARE(output.unitCount, 4);
    QCOMPARE(output.flagged, 2);
    QCOMPARE(output.skipped, 3);
    QCOMPARE(output.reactionsExcluded, 1);
    QCOMPARE(output.windowHours, 24);
    // handleCount is 5: every added handle counts, including the group member who never sent.
    QCOMPARE(output.handleCount, 5); // the quiet member of the group counts
    QCOMPARE(output.contactsResolved, 0);
    QVERIFY(!output.contactsAuthorized);

    // collect() reads the same fixture again; rows come in message time order.
    const QList<ScanAudit::Row> rows = auditRows();
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(0).messageText, u"Could you pay the $40 for the inspection today"_s);
    QCOMPARE(rows.at(0).decision, Decision::flagged);
    QCOMPARE(rows.at(0).judgedBy, ExtractedAction::Judge::Heuristic);
    QCOMPARE(rows.at(0).actionType, u"payment"_s);
    QCOMPARE(rows.at(1).messageText, u"Could you also book the movers today"_s); // same unit, same verdict
    QCOMPARE(rows.at(1).decision, Decision::flagged);
    QCOMPARE(rows.at(1).threadUnitID, 1);
    QCOMPARE(rows.at(1).groupedCount, 2);
    QCOMPARE(rows.at(2).decision, Decision::skipped);
    QCOMPARE(rows.at(2).reason, Reason::automatedOrCode);
    QCOMPARE(rows.at(2).threadType, u"DM with 22395"_s);
    QCOMPARE(rows.at(3).senderDisplay, u"kim@example.com"_s);
    QCOMPARE(rows.at(3).senderResolution, ScanAudit::SenderResolution::email);
    QCOMPARE(rows.at(3).messageText, u"see you at lunch"_s);
    QCOMPARE(rows.at(4).threadType, u"Group \"Family\" (+15550001111, +15550002222, +15550003333)"_s);
    QCOMPARE(rows.at(4).threadUnitID, 4);
}

void ScanAuditRunnerTest::readsPastPagesOfReactionEchoes()
{
    const QDateTime now = clock().now();
    const qint64 sam = m_chats->addHandle(u"+15550001111"_s);
    // 600 plain-text reaction echoes two hours old come before one real request. The single
    // flagged row shows that the reader keeps reading past any batch made only of excluded echoes.
    m_chats->beginBulk();
    for (int i = 0; i < 600; ++i)
        m_chats->addMessage({.date = now.addSecs(-7200 + i), .handle = sam, .text = u"Liked “ok”"_s});
    m_chats->commitBulk();
    m_chats->addMessage({.date = now.addSecs(-60), .handle = sam,
                         .text = u"Could you pay the $40 for the inspection today"_s});

    const ScanAuditRunner::Output output = audit();
    QCOMPARE(output.rowCount, 1);
    QCOMPARE(output.flagged, 1);
}

void ScanAuditRunnerTest::windowFollowsLookbackAndEmptyIsEmpty()
{
    const qint64 sam = m_chats->addHandle(u"+15550001111"_s);
    // 50 hours old: outside the default 24-hour window but inside 72 hours.
    m_chats->addMessage({.date = clock().now().addSecs(-50 * 3600), .handle = sam, .text = u"two days ago"_s});

    ScanAuditRunner::Output output = audit();
    QCOMPARE(output.windowHours, 24);
    QCOMPARE(output.rowCount, 0);
    QCOMPARE(output.unitCount, 0);
    // An empty window gives zero counts rather than an error.
    QCOMPARE(output.flagged + output.skipped, 0);

    // Loading before changing the lookback keeps the tier saved in setUp; three days gives
    // windowHours 72.
    VelmoSettings settings = VelmoSettings::load();
    settings.lookbackDays = 3;
    VelmoSettings::save(settings);
    output = audit();
    QCOMPARE(output.windowHours, 72);
    QCOMPARE(output.rowCount, 1);
}

void ScanAuditRunnerTest::catchesExistingRemindersAndRepeatedTitles()
{
    const QDateTime now = clock().now();
    const qint64 sam = m_chats->addHandle(u"+15550001111"_s);
    const qint64 bob = m_chats->addHandle(u"+15550002222"_s);
    // Reminder access is granted so the audit can read the existing reminder.
    m_calendars->setStatus(CalendarStore::EntityType::Reminder, CalendarStore::AuthorizationStatus::FullAccess);
    CalendarStore::Reminder reminder;
    reminder.calendarIdentifier = u"list"_s;
    // Differs from the third message only in case and the trailing "?", yet the row must report
    // duplicateReminder.
    reminder.title = u"could you pay the $40 for the inspection?"_s;
    m_calendars->putReminder(reminder);

    // The same text from two senders 30 minutes apart: the first is flagged and the later one is a
    // seen title.
    m_chats->addMessage({.date = now.addSecs(-3600), .handle = sam, .text = u"Could you call the plumber today"_s});
    m_chats->addMessage({.date = now.addSecs(-1800), .handle = bob, .text = u"Could you call the plumber today"_s});
    m_chats->addMessage({.date = now.addSecs(-600), .handle = bob,
                         .text = u"Could you pay the $40 for the inspection"_s});

    const QList<ScanAudit::Row> rows = auditRows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).decision, Decision::flagged);
    QCOMPARE(rows.at(1).reason, Reason::groupChatDuplicate);
    QCOMPARE(rows.at(2).reason, Reason::duplicateReminder);
}

void ScanAuditRunnerTest::seedsFromTheBackendReadOnly()
{
    // Clears the session cache and keychain so sign-in starts without a stored session.
    SessionCache::clear();
    KeychainStore::resetForTesting();
    KeychainStore::useDataProtection();
    FakeAuthServer auth;
    FakeTableStore store(auth);
    store.defineTable(u"pending_items"_s, {u"user_id"_s, u"source_type"_s, u"source_id"_s},
                      {{u"status"_s, u"pending"_s}});
    // The backend function gives the second handle a bar of 0.95, above the 0.9 that the keyword
    // judgment reaches below.
    store.defineFunction(u"my_sender_bars"_s, [](const QUuid &, const QJsonObject &) {
        return QJsonArray{QJsonObject{{u"sender"_s, u"+15550002222"_s}, {u"bar"_s, 0.95}}};
    });
    SupabaseService service(BackendConfiguration{auth.url(), u"public-key"_s});
    const QUuid user = auth.addUser(u"ann@example.com"_s, u"secret-pass"_s);
    QCoro::waitFor([](SupabaseService *service) -> QCoro::Task<bool> {
        co_await service->signIn(u"ann@example.com"_s, u"secret-pass"_s);
        co_return true;
    }(&service));

    const QDateTime now = clock().now();
    // Builds a dismissed pending row for this user, created the given number of hours before now.
    const auto dismissed = [&](const QString &title, qint64 hoursAgo) {
        return QJsonObject{
            {u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {u"user_id"_s, user.toString(QUuid::WithoutBraces)},
            {u"source_type"_s, u"imessage"_s},
            {u"raw_content"_s, title},
            {u"status"_s, u"dismissed"_s},
            {u"suggested_title"_s, title},
            {u"created_at"_s, FakeTableStore::backendTimestamp(now.addSecs(-hoursAgo * 3600))},
        };
    };
    store.addRows(u"pending_items"_s, {dismissed(u"Could you call the plumber today"_s, 2),
                                       dismissed(u"Could you book the movers today"_s, 30)});
    // The lookback is three days, yet the 30-hour dismissal below still does not count, so the
    // cutoff for seeded titles does not follow the lookback.
    VelmoSettings settings = VelmoSettings::load();
    settings.lookbackDays = 3;
    VelmoSettings::save(settings);

    const qint64 sam = m_chats->addHandle(u"+15550001111"_s);
    const qint64 bob = m_chats->addHandle(u"+15550002222"_s);
    m_chats->addMessage({.date = now.addSecs(-3 * 3600), .handle = sam, .text = u"Could you call the plumber today"_s});
    m_chats->addMessage({.date = now.addSecs(-2 * 3600), .handle = sam, .text = u"Could you book the movers today"_s});
    m_chats->addMessage({.date = now.addSecs(-3600), .handle = bob,
                         .text = u"Could you pay the $40 for the inspection today"_s});
    // The row count before the audit; it must be unchanged afterwards, so the audit writes nothing
    // to the backend.
    const qsizetype storedRows = store.rows(u"pending_items"_s).size();

    ScanAuditRunner r = runner();
    r.supabase = &service;
    const Result<ScanAuditWorkbook, QString> result = waitForValue(r.collect());
    QVERIFY(result.ok());
    // seedLoaded shows that the backend titles and bars were read.
    QVERIFY(result.value().seedLoaded);
    const QList<ScanAudit::Row> rows = result.value().rows;
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).reason, Reason::groupChatDuplicate); // dismissed 2 h ago
    QCOMPARE(rows.at(1).reason, Reason::flagged); // dismissed 30 h ago: too old to count
    QCOMPARE(rows.at(2).reason, Reason::belowConfidence); // 0.9 under Bob's own 0.95
    QCOMPARE(store.rows(u"pending_items"_s).size(), storedRows);
}

void ScanAuditRunnerTest::aServiceClosedMidRunIsLeftAlone()
{
    SessionCache::clear();
    KeychainStore::resetForTesting();
    KeychainStore::useDataProtection();
    FakeAuthServer auth;
    FakeTableStore store(auth);
    store.defineTable(u"pending_items"_s);
    auto service = std::make_unique<SupabaseService>(BackendConfiguration{auth.url(), u"public-key"_s});
    auth.addUser(u"ann@example.com"_s, u"secret-pass"_s);
    QCoro::waitFor([](SupabaseService *service) -> QCoro::Task<bool> {
        co_await service->signIn(u"ann@example.com"_s, u"secret-pass"_s);
        co_return true;
    }(service.get()));
    const qint64 sam = m_chats->addHandle(u"+15550001111"_s);
    m_chats->addMessage({.date = clock().now().addSecs(-3600), .handle = sam,
                         .text = u"Could you pay the $40 for the inspection today"_s});

    // The store destroys the service the first time the main thread asks for contact status, which
    // the audit does just before its backend reads.
    ContactResolver contacts(std::make_shared<CallbackContactStore>([&service] { service.reset(); }));
    ScanAuditRunner r = runner();
    r.contacts = &contacts;
    // The runner keeps a raw pointer. The test expects the run to finish without the seed and
    // without any request to pending_items.
    r.supabase = service.get();
    const Result<ScanAuditWorkbook, QString> result = waitForValue(r.collect());
    QVERIFY(!service);
    QVERIFY(result.ok());
    QVERIFY(!result.value().seedLoaded);
    QCOMPARE(result.value().rows.size(), 1);
    QVERIFY(store.requests(u"pending_items"_s).isEmpty());
}

void ScanAuditRunnerTest::unreadableDatabaseIsAnErrorText()
{
    // Two cases: an empty array writes no file, so the path does not exist, and the other writes
    // plain words repeated 200 times.
    for (const QByteArray &content : {QByteArray(), QByteArray("this is not a database, only words")}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"chat.db"_s);
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content.repeated(200));
        }
        ScanAuditRunner r = runner();
        r.database = ChatDatabase(path);
        // Both cases must return a failed result with a non-empty message, not stop the run.
        const Result<ScanAuditRunner::Output, QString> result = waitForValue(r.run());
        QVERIFY(!result.ok());
        QVERIFY(!result.error().isEmpty());
    }
}

VELMO_TEST_CLASS(ScanAuditRunnerTest)

} // namespace velmo::test

#include "scan_audit_runner_test.moc"
