/*
 * Runs AwayMode::decide through its fourteen gates, one candidate at a time and in batches,
 * against one fixed instant and one set of limits. Each case starts from a candidate that passes
 * every gate and a DecideInputs from defaults(), then changes one thing so that a single gate
 * fires. A decision is checked for its outcome, its wouldOtherwiseQualify flag, and the shape and
 * text of its per-gate trace. The batch cases show two things. Candidates are decided oldest
 * message first. Sends made earlier in the same call use up the daily, unknown-sender, ledger and
 * window budgets that later candidates see.
 */
#include "away/away_gates.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QTest>

#include <functional>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

using AwayMode::Candidate;
using AwayMode::DecideInputs;
using AwayMode::Decision;
using AwayMode::SkipReason;

using Tweak = std::function<void(Candidate &, DecideInputs &)>;
// Registers the per-row tweak as a metatype so QTest data columns can hold it;
// QTest::addColumn<Tweak> needs this to compile.
Q_DECLARE_METATYPE(Tweak)

namespace {

// Gate names in the order decide records them. Trace entry i always belongs to gateOrder[i], so
// later tests reach gates by index: 9 is ledger, 10 unknownCap, 11 dailyCap.
const QStringList gateOrder{
    u"group"_s,     u"automated"_s, u"inContacts"_s, u"actionable"_s, u"unknownBar"_s,
    u"freshness"_s, u"userAlreadyReplied"_s,          u"userIsActive"_s, u"holdBack"_s,
    u"ledger"_s,    u"unknownCap"_s, u"dailyCap"_s,   u"rollingCap"_s,   u"windowCeiling"_s,
};

// Fixed instant shared by the inputs and the test clock. Every message and outbound time below is
// an offset from it, so ages are exact to the second.
const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);

// A named contact with something open, waiting 30 minutes: every gate passes.
Candidate qualifying(const QString &handle = u"+15550001111"_s, const QString &name = u"Dana Ruiz"_s,
                     qint64 minutesAgo = 30)
{
    Candidate c;
    c.handle = handle;
    c.resolvedContact = name;
    c.inboundCount = 2;
    // The default of 30 minutes sits inside the 360-minute freshness window and past the 5-minute
    // hold-back from defaults().
    c.newestInbound = now.addSecs(-60 * minutesAgo);
    // With hasActionable true, the actionable gate passes without needing the heuristic or a
    // verdict.
    c.hasActionable = true;
    return c;
}

Candidate unknownSender(const QString &handle, qint64 minutesAgo = 30)
{
    // Built on the qualifying candidate so that only the contact and the confidence differ. A
    // confidence of 0.9 clears the 0.70 unknown-sender bar that rendersEveryInput shows.
    Candidate c = qualifying(handle, QString(), minutesAgo);
    // The contact is made absent rather than left as a blank name, so the trace renders it as nil.
    c.resolvedContact.reset();
    c.topConfidenceValue = 0.9;
    return c;
}

// Durations are in seconds: a 15-minute active window, 6-hour freshness and 5-minute hold-back.
// The window ceiling and the unknown-sender cap are not set here; the traces report them as 25 and
// 3.
DecideInputs defaults()
{
    DecideInputs in;
    in.dailyCap = 10;
    in.rollingCap = 25;
    in.activeWindow = 15 * 60;
    in.freshness = 6 * 3600;
    in.holdBack = 5 * 60;
    in.rollingDays = 7;
    in.now = now;
    return in;
}

QString outcomeText(const Decision &decision)
{
    // A send has no skip reason, so it reads as the word send. Every other outcome reads as the
    // summary text of its reason.
    const std::optional<SkipReason> reason = decision.outcome.skipReason();
    return reason ? AwayMode::summary(*reason) : u"send"_s;
}

QStringList outcomes(const QList<Decision> &decisions)
{
    QStringList out;
    for (const Decision &d : decisions)
        out.append(d.candidate.handle + u": "_s + outcomeText(d));
    return out;
}

// Every trace names all gates in order; the gates up to the one that fired
// were reached, only that one carries the reason, and the rest are bare.
void checkTraceShape(const Decision &decision)
{
    // Every decision carries all fourteen entries, even one that stopped at the first gate.
    QCOMPARE(decision.trace.size(), gateOrder.size());
    const std::optional<SkipReason> reason = decision.outcome.skipReason();
    bool stopped = false;
    // Walks the gates in order until the first one that fired. Entries before it and the firing
    // entry itself must be reached; entries after it must be bare.
    for (qsizetype i = 0; i < decision.trace.size(); ++i) {
        const AwayMode::GateTrace &entry = decision.trace[i];
        QCOMPARE(entry.gate, gateOrder[i]);
        if (stopped) {
            // Nothing ran after the firing gate, so each later entry must be unreached, have no
            // reason and have no inputs.
            QVERIFY2(!entry.reached && !entry.firedWith && entry.inputs.isEmpty(), qPrintable(entry.gate));
            continue;
        }
        // A reached gate always records the inputs it looked at.
        QVERIFY2(entry.reached && !entry.inputs.isEmpty(), qPrintable(entry.gate));
        if (entry.firedWith) {
            QVERIFY(reason);
            QCOMPARE(*entry.firedWith, AwayMode::summary(*reason));
            stopped = true;
        }
    }
    // A skip must be explained by exactly one fired gate, and a send by none.
    QCOMPARE(stopped, reason.has_value());
}

} // namespace

class AwayGatesTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void decidesOneCandidate_data();
    void decidesOneCandidate();
    void emptyListGivesNoDecisions();
    void rendersEveryInput();
    void laterGatesOfAnEarlyStopAreBare();
    void dailyCapTakesTheOldestFirst();
    void windowCeilingStopsTheNewer();
    void unknownBudgetIsSpentOnlyBySends();
    void secondHandleOfOneContactIsAlreadyReplied();
    void onlyACapStoppedTheSecondSender();
    void formatsMinutes_data();
    void formatsMinutes();

private:
    // Pins the test clock to the same instant the inputs use. Rendered times of day take the
    // clock's zone.
    void setUp() override { clock().setNow(now); }
};

// Each row tweaks the qualifying candidate and defaults(), then names the expected outcome and
// whether the candidate would qualify but for the gate that stopped it. Stale, nothing-actionable
// and ledger hits expect false. Group, automated, contact, bar, activity and cap skips expect
// true.
void AwayGatesTest::decidesOneCandidate_data()
{
    QTest::addColumn<Tweak>("tweak");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("wouldOtherwiseQualify");

    // Each row is stored as its tweak, the expected outcome text and the expected
    // wouldOtherwiseQualify flag.
    const auto row = [](const char *name, Tweak tweak, const QString &outcome, bool qualify) {
        QTest::newRow(name) << tweak << outcome << qualify;
    };
    const QString send = u"send"_s;
    const auto reason = [](SkipReason r) { return AwayMode::summary(r); };
    // Turns the candidate into a stranger whose 0.9 confidence clears the bar. Rows then lower the
    // confidence or switch strangers on as needed.
    const auto unknown = [](Candidate &c) {
        c.resolvedContact.reset();
        c.topConfidenceValue = 0.9;
    };

    // Baseline row: with no change, the fixture must send.
    row("qualifying contact", [](Candidate &, DecideInputs &) {}, send, true);

    // A group sends only when group chats are allowed, every participant is known and the
    // reply-worthy verdict is true. Each of the next four rows drops one of these.
    row("group chat, groups off", [](Candidate &c, DecideInputs &) {
        c.isGroup = true;
        c.allParticipantsKnown = true;
        c.replyWorthyVerdict = true;
    }, reason(SkipReason::group), true);
    row("group chat without verdict", [](Candidate &c, DecideInputs &in) {
        c.isGroup = true;
        c.allParticipantsKnown = true;
        in.allowGroupChats = true;
    }, reason(SkipReason::group), true);
    row("group chat with verdict false", [](Candidate &c, DecideInputs &in) {
        c.isGroup = true;
        c.allParticipantsKnown = true;
        c.replyWorthyVerdict = false;
        in.allowGroupChats = true;
    }, reason(SkipReason::group), true);
    row("group chat with a stranger in it", [](Candidate &c, DecideInputs &in) {
        c.isGroup = true;
        c.replyWorthyVerdict = true;
        in.allowGroupChats = true;
    }, reason(SkipReason::group), true);
    row("group chat with verdict", [](Candidate &c, DecideInputs &in) {
        c.isGroup = true;
        c.allParticipantsKnown = true;
        c.replyWorthyVerdict = true;
        in.allowGroupChats = true;
    }, send, true);

    row("automated", [](Candidate &c, DecideInputs &) { c.isAutomated = true; }, reason(SkipReason::automated), true);

    row("stranger, strangers off", [unknown](Candidate &c, DecideInputs &) { unknown(c); },
        reason(SkipReason::notInContacts), true);
    // A name made only of whitespace counts as no contact.
    row("blank contact name, strangers off", [](Candidate &c, DecideInputs &) { c.resolvedContact = u" \n"_s; },
        reason(SkipReason::notInContacts), true);

    // With hasActionable false, a set heuristic gives a filter miss. Without the heuristic, even a
    // true verdict does not rescue the candidate, and the skip is nothing actionable.
    row("filter missed, heuristic caught", [](Candidate &c, DecideInputs &) {
        c.hasActionable = false;
        c.heuristicActionable = true;
    }, reason(SkipReason::filterMiss), true);
    row("nothing actionable", [](Candidate &c, DecideInputs &) {
        c.hasActionable = false;
        c.replyWorthyVerdict = true;
    }, reason(SkipReason::notActionable), false);

    // The 0.70 bar is inclusive: 0.7 sends, while 0.69 and a missing confidence are skipped. Named
    // contacts are not held to the bar, so 0.1 still sends.
    row("stranger at the bar", [unknown](Candidate &c, DecideInputs &in) {
        unknown(c);
        c.topConfidenceValue = 0.7;
        in.allowUnknownSenders = true;
    }, send, true);
    row("stranger just below the bar", [unknown](Candidate &c, DecideInputs &in) {
        unknown(c);
        c.topConfidenceValue = 0.69;
        in.allowUnknownSenders = true;
    }, reason(SkipReason::unknownBelowBar), true);
    row("stranger without confidence", [unknown](Candidate &c, DecideInputs &in) {
        unknown(c);
        c.topConfidenceValue.reset();
        in.allowUnknownSenders = true;
    }, reason(SkipReason::unknownBelowBar), true);
    row("contact below the bar", [](Candidate &c, DecideInputs &) { c.topConfidenceValue = 0.1; }, send, true);

    // Freshness is 21600 s: a message exactly that old is stale, and one second younger sends.
    // Hold-back works the other way: a message exactly 300 s old sends, and one second younger is
    // held back.
    row("exactly as old as freshness", [](Candidate &c, DecideInputs &in) {
        c.newestInbound = in.now.addSecs(-6 * 3600);
    }, reason(SkipReason::stale), false);
    row("a second inside freshness", [](Candidate &c, DecideInputs &in) {
        c.newestInbound = in.now.addSecs(-6 * 3600 + 1);
    }, send, true);
    row("exactly as old as hold-back", [](Candidate &c, DecideInputs &in) {
        c.newestInbound = in.now.addSecs(-5 * 60);
    }, send, true);
    row("a second inside hold-back", [](Candidate &c, DecideInputs &in) {
        c.newestInbound = in.now.addSecs(-5 * 60 + 1);
    }, reason(SkipReason::heldBack), true);

    // An outbound message strictly after the inbound one means the user replied; one at the same
    // instant is only activity. The 900 s active window is measured back from the message, so 899
    // s before is active and 900 s before sends.
    row("user wrote after the message", [](Candidate &c, DecideInputs &) {
        c.userLastOutbound = c.newestInbound.addSecs(1);
    }, reason(SkipReason::userAlreadyReplied), true);
    row("user wrote at the same instant", [](Candidate &c, DecideInputs &) {
        c.userLastOutbound = c.newestInbound;
    }, reason(SkipReason::userIsActive), true);
    row("user wrote inside the active window", [](Candidate &c, DecideInputs &) {
        c.userLastOutbound = c.newestInbound.addSecs(-15 * 60 + 1);
    }, reason(SkipReason::userIsActive), true);
    row("user wrote exactly one window before", [](Candidate &c, DecideInputs &) {
        c.userLastOutbound = c.newestInbound.addSecs(-15 * 60);
    }, send, true);

    // The ledger is keyed by ledgerKey, which is the trimmed contact name for a named candidate. A
    // padded name still matches, and a ledger entry for the handle alone does not block.
    row("in the ledger", [](Candidate &c, DecideInputs &in) { in.ledger.insert(c.ledgerKey()); },
        reason(SkipReason::alreadyReplied), false);
    row("ledger holds the trimmed name", [](Candidate &c, DecideInputs &in) {
        c.resolvedContact = u"  Dana Ruiz "_s;
        in.ledger.insert(u"Dana Ruiz"_s);
    }, reason(SkipReason::alreadyReplied), false);
    row("ledger holds another handle", [](Candidate &, DecideInputs &in) { in.ledger.insert(u"+15550001111"_s); },
        send, true);

    // The traces report an unknown-sender cap of 3. With 5 already sent a stranger is blocked,
    // with 2 sent one slot is left, and contacts ignore the cap.
    row("stranger, unknown budget spent", [unknown](Candidate &c, DecideInputs &in) {
        unknown(c);
        in.allowUnknownSenders = true;
        in.unknownSentToday = 5;
    }, reason(SkipReason::unknownDailyLimit), true);
    row("contact, unknown budget spent", [](Candidate &, DecideInputs &in) {
        in.allowUnknownSenders = true;
        in.unknownSentToday = 5;
    }, send, true);
    row("stranger, one unknown reply left", [unknown](Candidate &c, DecideInputs &in) {
        unknown(c);
        in.allowUnknownSenders = true;
        in.unknownSentToday = 2;
    }, send, true);

    // A cap is reached when the sent count equals it, and a cap of 0 or below blocks the first
    // reply. The rolling cap behaves the same. For the window ceiling of 25, a count of 25 skips
    // and 24 sends.
    row("daily cap reached", [](Candidate &, DecideInputs &in) { in.sentToday = 10; },
        reason(SkipReason::dailyLimit), true);
    row("daily cap of 0", [](Candidate &, DecideInputs &in) { in.dailyCap = 0; }, reason(SkipReason::dailyLimit),
        true);
    row("negative daily cap", [](Candidate &, DecideInputs &in) { in.dailyCap = -3; },
        reason(SkipReason::dailyLimit), true);
    row("rolling cap reached", [](Candidate &, DecideInputs &in) { in.sentRolling = 25; },
        reason(SkipReason::rollingLimit), true);
    row("rolling cap of 0", [](Candidate &, DecideInputs &in) { in.rollingCap = 0; },
        reason(SkipReason::rollingLimit), true);
    row("window ceiling reached", [](Candidate &, DecideInputs &in) { in.sentThisWindow = 25; },
        reason(SkipReason::ceilingReached), true);
    row("one reply left in the window", [](Candidate &, DecideInputs &in) { in.sentThisWindow = 24; }, send, true);
}

void AwayGatesTest::decidesOneCandidate()
{
    QFETCH(Tweak, tweak);
    QFETCH(QString, outcome);
    QFETCH(bool, wouldOtherwiseQualify);

    Candidate candidate = qualifying();
    DecideInputs in = defaults();
    tweak(candidate, in);

    // A one-element list yields exactly one decision here.
    const QList<Decision> decisions = AwayMode::decide({candidate}, in);
    QCOMPARE(decisions.size(), 1);
    const Decision &decision = decisions.first();
    // The decision holds the candidate unchanged, tweaks included.
    QCOMPARE(decision.candidate, candidate);
    QCOMPARE(outcomeText(decision), outcome);
    QCOMPARE(decision.wouldOtherwiseQualify, wouldOtherwiseQualify);
    checkTraceShape(decision);
}

void AwayGatesTest::emptyListGivesNoDecisions()
{
    // An empty list gives an empty result, not an error.
    QVERIFY(AwayMode::decide({}, defaults()).isEmpty());
}

// Every input of a send, with times of day in the clock's zone.
void AwayGatesTest::rendersEveryInput()
{
    // New York is five hours behind UTC at the fixed instant. Noon UTC therefore renders as
    // 07:00:00, and the message 30 minutes earlier as 06:30:00.
    clock().setTimeZone(QTimeZone("America/New_York"));
    // The padded name shows that the trace keeps the raw resolvedContact while the ledger key is
    // trimmed to the bare name.
    Candidate c = qualifying(u"+15550001111"_s, u" Dana "_s, 30);
    // This is 3 h 59 s before now, or 03:59:01 local. That is 2 h 30 min 59 s before the message,
    // rendered as 150m, and 3 h 0 min 59 s before now, rendered as 180m, so partial minutes are
    // dropped.
    c.userLastOutbound = now.addSecs(-3 * 3600 - 59);
    // Rendered with two decimals as 0.46.
    c.topConfidenceValue = 0.456;
    c.heuristicActionable = true;
    DecideInputs in = defaults();
    // Counts are chosen so each remaining value is distinct: daily 10-3=7, rolling 25-20=5, window
    // 25-7=18 and unknown budget 3-1=2.
    in.sentToday = 3;
    in.sentRolling = 20;
    in.sentThisWindow = 7;
    in.unknownSentToday = 1;
    in.allowUnknownSenders = true;

    const QList<Decision> decisions = AwayMode::decide({c}, in);
    QCOMPARE(decisions.size(), 1);
    QVERIFY(decisions[0].outcome.isSend());

    using Inputs = QMap<QString, QString>;
    // One map per gate in gateOrder. Every value is a string, and an unset verdict renders as not
    // evaluated.
    const QList<Inputs> expected{
        {{u"isGroup"_s, u"false"_s},
         {u"allowGroupChats"_s, u"false"_s},
         {u"allParticipantsKnown"_s, u"false"_s},
         {u"isReplyWorthy"_s, u"false"_s}},
        {{u"isAutomated"_s, u"false"_s}},
        {{u"resolvedContact"_s, u" Dana "_s}, {u"allowUnknownSenders"_s, u"true"_s}},
        {{u"hasActionable"_s, u"true"_s},
         {u"heuristicActionable"_s, u"true"_s},
         {u"replyWorthyVerdict"_s, u"not evaluated"_s}},
        {{u"topConfidence"_s, u"0.46"_s}, {u"bar"_s, u"0.70"_s}, {u"isKnownContact"_s, u"true"_s}},
        {{u"messageAt"_s, u"06:30:00"_s}, {u"now"_s, u"07:00:00"_s}, {u"age"_s, u"30m"_s},
         {u"freshnessWindow"_s, u"360m"_s}},
        {{u"myLastOutbound"_s, u"03:59:01"_s}, {u"messageAt"_s, u"06:30:00"_s}},
        {{u"myLastOutbound"_s, u"03:59:01"_s},
         {u"messageAt"_s, u"06:30:00"_s},
         {u"now"_s, u"07:00:00"_s},
         {u"anchor"_s, u"message"_s},
         {u"ageFromAnchor"_s, u"150m"_s},
         {u"ageFromNow"_s, u"180m"_s},
         {u"window"_s, u"15m"_s}},
        {{u"messageAt"_s, u"06:30:00"_s}, {u"now"_s, u"07:00:00"_s}, {u"age"_s, u"30m"_s}, {u"holdBack"_s, u"5m"_s}},
        {{u"ledgerKey"_s, u"Dana"_s}, {u"inLedger"_s, u"false"_s}, {u"seenThisPass"_s, u"false"_s}},
        {{u"isKnownContact"_s, u"true"_s}, {u"unknownBudgetLeft"_s, u"2"_s}, {u"cap"_s, u"3"_s}},
        {{u"sentToday"_s, u"3"_s}, {u"dailyCap"_s, u"10"_s}, {u"remaining"_s, u"7"_s}},
        {{u"sentRolling"_s, u"20"_s}, {u"rollingCap"_s, u"25"_s}, {u"rollingDays"_s, u"7"_s}, {u"remaining"_s, u"5"_s}},
        {{u"sentThisWindow"_s, u"7"_s}, {u"ceiling"_s, u"25"_s}, {u"remaining"_s, u"18"_s}},
    };
    const QList<AwayMode::GateTrace> &trace = decisions[0].trace;
    QCOMPARE(trace.size(), expected.size());
    for (qsizetype i = 0; i < trace.size(); ++i) {
        QCOMPARE(trace[i].gate, gateOrder[i]);
        QVERIFY(trace[i].reached);
        QCOMPARE(trace[i].firedWith, std::nullopt);
        QCOMPARE(trace[i].inputs, expected[i]);
    }

    // Without an outbound message or a contact name.
    Candidate stranger = unknownSender(u"+15550002222"_s);
    // Absent values render as nil for the contact and none for the confidence. allowUnknownSenders
    // lets the stranger pass the contacts gate, so the bar gate is reached and fires.
    stranger.topConfidenceValue.reset();
    stranger.replyWorthyVerdict = false;
    const Decision skipped = AwayMode::decide({stranger}, in).first();
    QCOMPARE(skipped.trace[2].inputs.value(u"resolvedContact"_s), u"nil"_s);
    QCOMPARE(skipped.trace[3].inputs.value(u"replyWorthyVerdict"_s), u"false"_s);
    QCOMPARE(skipped.trace[4].inputs.value(u"topConfidence"_s), u"none"_s);
    QCOMPARE(skipped.trace[4].firedWith, AwayMode::summary(SkipReason::unknownBelowBar));
}

void AwayGatesTest::laterGatesOfAnEarlyStopAreBare()
{
    Candidate c = qualifying();
    c.isAutomated = true;
    // An automated candidate stops at index 1. Index 0 passed with its inputs, index 1 holds the
    // reason text, and every later entry is default and empty.
    const Decision decision = AwayMode::decide({c}, defaults()).first();
    QCOMPARE(decision.outcome, AwayMode::Outcome::skip(SkipReason::automated));
    // The group entry's inputs are taken from the decision itself; only reached and firedWith
    // matter here.
    QCOMPARE(decision.trace[0], (AwayMode::GateTrace{u"group"_s, true, std::nullopt, decision.trace[0].inputs}));
    QCOMPARE(decision.trace[1],
             (AwayMode::GateTrace{u"automated"_s, true, u"automated sender"_s, {{u"isAutomated"_s, u"true"_s}}}));
    for (qsizetype i = 2; i < decision.trace.size(); ++i)
        QCOMPARE(decision.trace[i], (AwayMode::GateTrace{gateOrder[i], false, std::nullopt, {}}));

    // The whole trace survives being written to JSON text and read back.
    QCOMPARE(AwayMode::traceFromJsonText(AwayMode::traceJsonText(decision.trace)), decision.trace);
}

void AwayGatesTest::dailyCapTakesTheOldestFirst()
{
    // One daily slot is free: cap 2 less 1 already sent. Decisions come back oldest first, a (40
    // min), then b (20), then c (10), so a takes the slot. Remaining at dailyCap reads 1 for a and
    // 0 for the others, and both late ones would otherwise qualify.
    DecideInputs in = defaults();
    in.dailyCap = 2;
    in.sentToday = 1;
    const QList<Candidate> candidates{
        qualifying(u"b"_s, u"Bea"_s, 20),
        qualifying(u"a"_s, u"Ann"_s, 40),
        qualifying(u"c"_s, u"Cy"_s, 10),
    };

    const QList<Decision> decisions = AwayMode::decide(candidates, in);
    QCOMPARE(outcomes(decisions), (QStringList{u"a: send"_s, u"b: daily reply limit reached"_s,
                                               u"c: daily reply limit reached"_s}));
    QCOMPARE(decisions[0].trace[11].inputs.value(u"remaining"_s), u"1"_s);
    for (const Decision &d : decisions.mid(1)) {
        QCOMPARE(d.trace[11].inputs.value(u"remaining"_s), u"0"_s);
        QVERIFY(d.wouldOtherwiseQualify);
    }
}

void AwayGatesTest::windowCeilingStopsTheNewer()
{
    DecideInputs in = defaults();
    // One slot is left under the ceiling of 25. The older message sends. The newer one still sees
    // sentThisWindow as 24, the count given as input, while remaining already counts this call's
    // send and reads 0.
    in.sentThisWindow = 24;
    const QList<Decision> decisions =
        AwayMode::decide({qualifying(u"new"_s, u"Nia"_s, 10), qualifying(u"old"_s, u"Ola"_s, 50)}, in);

    QCOMPARE(outcomes(decisions), (QStringList{u"old: send"_s, u"new: window reply ceiling reached"_s}));
    const AwayMode::GateTrace &ceiling = decisions[1].trace.last();
    QCOMPARE(ceiling.gate, u"windowCeiling"_s);
    QCOMPARE(ceiling.inputs, (QMap<QString, QString>{{u"sentThisWindow"_s, u"24"_s},
                                                     {u"ceiling"_s, u"25"_s},
                                                     {u"remaining"_s, u"0"_s}}));
    QVERIFY(decisions[1].wouldOtherwiseQualify);
    // A single ceiling skip anywhere in the list is enough.
    QVERIFY(AwayMode::anyCeilingReached(decisions));
}

// Skips before the unknown-cap gate leave the budget alone; each send to a
// stranger takes one.
void AwayGatesTest::unknownBudgetIsSpentOnlyBySends()
{
    // The budget starts at 3-1=2. Sorted oldest first, bot (60 min) stops at the automated gate
    // and spends nothing. s1 sees 2 and sends. friend sees 1 but, as a contact, spends none. s2
    // sends with 1 left, and s3 sees 0 and is skipped.
    DecideInputs in = defaults();
    in.allowUnknownSenders = true;
    in.unknownSentToday = 1;

    Candidate automated = unknownSender(u"bot"_s, 60);
    automated.isAutomated = true;
    const QList<Candidate> candidates{
        automated,
        unknownSender(u"s1"_s, 50),
        qualifying(u"friend"_s, u"Flo"_s, 45),
        unknownSender(u"s2"_s, 40),
        unknownSender(u"s3"_s, 30),
    };

    const QList<Decision> decisions = AwayMode::decide(candidates, in);
    QCOMPARE(outcomes(decisions), (QStringList{
                                      u"bot: automated sender"_s,
                                      u"s1: send"_s,
                                      u"friend: send"_s,
                                      u"s2: send"_s,
                                      u"s3: not replied: daily limit for unknown numbers reached"_s,
                                  }));
    QCOMPARE(decisions[1].trace[10].inputs.value(u"unknownBudgetLeft"_s), u"2"_s);
    QCOMPARE(decisions[2].trace[10].inputs.value(u"unknownBudgetLeft"_s), u"1"_s);
    QCOMPARE(decisions[4].trace[10].inputs.value(u"unknownBudgetLeft"_s), u"0"_s);
    // The daily cap counts sends to contacts and strangers alike.
    QCOMPARE(decisions[3].trace[11].inputs.value(u"remaining"_s), u"8"_s);
}

void AwayGatesTest::secondHandleOfOneContactIsAlreadyReplied()
{
    // Both handles resolve to one name once trimmed, so they share a ledger key. The older handle
    // (20 min) sends first. The newer one finds the key absent from the input ledger but already
    // seen in this pass.
    const QList<Decision> decisions = AwayMode::decide(
        {qualifying(u"dana@example.com"_s, u"Dana Ruiz "_s, 10), qualifying(u"+15550001111"_s, u"Dana Ruiz"_s, 20)},
        defaults());

    QCOMPARE(outcomes(decisions),
             (QStringList{u"+15550001111: send"_s, u"dana@example.com: already replied this window"_s}));
    const AwayMode::GateTrace &ledger = decisions[1].trace[9];
    QCOMPARE(ledger.inputs, (QMap<QString, QString>{{u"ledgerKey"_s, u"Dana Ruiz"_s},
                                                    {u"inLedger"_s, u"false"_s},
                                                    {u"seenThisPass"_s, u"true"_s}}));
    // Answered in this very call, so still counted as qualifying.
    QVERIFY(decisions[1].wouldOtherwiseQualify);
}

// The first send took the last daily slot: the second sender was fine in
// every other way. A stale sender, though oldest, used no slot and does not
// qualify.
void AwayGatesTest::onlyACapStoppedTheSecondSender()
{
    DecideInputs in = defaults();
    in.dailyCap = 1;
    const QList<Decision> decisions = AwayMode::decide(
        {qualifying(u"a"_s, u"Ann"_s, 40), qualifying(u"b"_s, u"Bo"_s, 30), qualifying(u"old"_s, u"Oz"_s, 400)}, in);

    QCOMPARE(outcomes(decisions), (QStringList{u"old: message older than your freshness window"_s, u"a: send"_s,
                                               u"b: daily reply limit reached"_s}));
    // At 400 minutes, past the 360-minute window, this message is sorted first but stops at
    // freshness and never reaches the daily cap. a takes the only slot, and b would otherwise
    // qualify.
    QCOMPARE(decisions[0].wouldOtherwiseQualify, false);
    QCOMPARE(decisions[1].wouldOtherwiseQualify, true);
    QCOMPARE(decisions[2].wouldOtherwiseQualify, true);
}

void AwayGatesTest::formatsMinutes_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");

    // Seconds become whole minutes truncated toward zero: 59.9 s and -59 s give 0m, 359 s gives
    // 5m, and -150 s gives -2m.
    QTest::newRow("zero") << 0.0 << "0m";
    QTest::newRow("under a minute") << 59.9 << "0m";
    QTest::newRow("359 s") << 359.0 << "5m";
    QTest::newRow("six hours") << 21600.0 << "360m";
    QTest::newRow("a little in the future") << -59.0 << "0m";
    QTest::newRow("two minutes in the future") << -150.0 << "-2m";
}

void AwayGatesTest::formatsMinutes()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(AwayMode::formatMinutes(seconds), text);
}

VELMO_TEST_CLASS(AwayGatesTest)

#include "away_gates_test.moc"
