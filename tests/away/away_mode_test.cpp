/*
 * Checks the smaller AwayMode pieces the gates rely on. These are how a candidate's contact name
 * decides whether it is known and what its ledger key is, and the fixed text of each skip reason
 * together with the exact matching that reads it back. They also cover the JSON form of one gate
 * trace and of a whole trace list, the oldest-first sort, and the ceiling check over a batch of
 * decisions. Reading is strict throughout: input that does not match the stored form gives
 * nullopt, never a near match.
 */
#include "away/away_mode.h"

#include "test_case.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

class AwayModeTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void contactKeys_data();
    void contactKeys();
    void skipReasonTexts();
    void skipReasonFromOtherText_data();
    void skipReasonFromOtherText();
    void traceJsonLeavesOutMissingFiredWith();
    void traceJsonReads_data();
    void traceJsonReads();
    void traceListRoundTrips();
    void traceListRefusesABadEntry();
    void sortsOldestFirstAndKeepsTies();
    void findsACeilingSkip();
};

void AwayModeTest::contactKeys_data()
{
    // A missing, empty or whitespace-only name makes the candidate unknown, and its ledger key
    // falls back to the handle. Otherwise the key is the name trimmed of spaces, tabs and
    // newlines.
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("key");

    QTest::newRow("no name") << std::optional<QString>() << false << "+15551234567";
    QTest::newRow("empty name") << std::optional<QString>(u""_s) << false << "+15551234567";
    QTest::newRow("only blanks and newlines") << std::optional<QString>(u" \t\n "_s) << false << "+15551234567";
    QTest::newRow("plain name") << std::optional<QString>(u"Dana Ruiz"_s) << true << "Dana Ruiz";
    QTest::newRow("name with spaces around") << std::optional<QString>(u"  Dana Ruiz\n"_s) << true << "Dana Ruiz";
}

void AwayModeTest::contactKeys()
{
    QFETCH(std::optional<QString>, name);
    QFETCH(bool, known);
    QFETCH(QString, key);

    AwayMode::Candidate candidate;
    candidate.handle = u"+15551234567"_s;
    candidate.resolvedContact = name;
    QCOMPARE(candidate.isKnownContact(), known);
    QCOMPARE(candidate.ledgerKey(), key);
}

// The texts are what the backend stores; each reads back to its own case.
void AwayModeTest::skipReasonTexts()
{
    // Sixteen texts in allSkipReasons order. The loop checks both directions, so each text must
    // map to its own reason, and the list must match the order allSkipReasons returns.
    const QStringList expected{
        u"nothing actionable"_s,
        u"nothing surfaced by the filter — but their messages look actionable"_s,
        u"group chat"_s,
        u"not in contacts"_s,
        u"automated sender"_s,
        u"message older than your freshness window"_s,
        u"you replied yourself"_s,
        u"you were active in this thread"_s,
        u"waiting in case you reply first"_s,
        u"already replied this window"_s,
        u"window reply ceiling reached"_s,
        u"daily reply limit reached"_s,
        u"7-day reply limit reached"_s,
        u"not replied: daily limit for unknown numbers reached"_s,
        u"unknown number, and the message wasn't confident enough to reply to"_s,
        u"WOULD have replied (unknown sender, dry run — nothing sent)"_s,
    };
    const QList<AwayMode::SkipReason> reasons = AwayMode::allSkipReasons();
    QCOMPARE(reasons.size(), expected.size());
    for (qsizetype i = 0; i < reasons.size(); ++i) {
        QCOMPARE(AwayMode::summary(reasons[i]), expected[i]);
        QCOMPARE(AwayMode::skipReasonFromText(expected[i]), reasons[i]);
    }
    // A plain UTF-16 literal reads back as well as a QString does.
    QCOMPARE(AwayMode::skipReasonFromText(u"daily reply limit reached"), AwayMode::SkipReason::dailyLimit);
}

void AwayModeTest::skipReasonFromOtherText_data()
{
    QTest::addColumn<QString>("text");

    // Matching is exact: no trimming, no case folding and no dash substitution. Empty or unrelated
    // text gives nullopt.
    QTest::newRow("trailing space") << u"daily reply limit reached "_s;
    QTest::newRow("leading space") << u" group chat"_s;
    QTest::newRow("other case") << u"Group chat"_s;
    QTest::newRow("hyphen for the dash") << u"WOULD have replied (unknown sender, dry run - nothing sent)"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("status word") << u"skipped"_s;
}

void AwayModeTest::skipReasonFromOtherText()
{
    QFETCH(QString, text);
    QCOMPARE(AwayMode::skipReasonFromText(text), std::nullopt);
}

void AwayModeTest::traceJsonLeavesOutMissingFiredWith()
{
    // With no firedWith the key is left out of the JSON entirely, and reading it back gives an
    // equal trace. A fired gate writes its reason under firedWith.
    const AwayMode::GateTrace passed{u"automated"_s, true, std::nullopt, {{u"isAutomated"_s, u"false"_s}}};
    const QJsonObject json = passed.toJson();
    QCOMPARE(json, QJsonDocument::fromJson(R"({"gate":"automated","reached":true,"inputs":{"isAutomated":"false"}})")
                       .object());
    QCOMPARE(AwayMode::GateTrace::fromJson(json), passed);

    const AwayMode::GateTrace fired{u"group"_s, true, u"group chat"_s, {{u"isGroup"_s, u"true"_s}}};
    QCOMPARE(fired.toJson().value(u"firedWith"_s).toString(), u"group chat"_s);
    QCOMPARE(AwayMode::GateTrace::fromJson(fired.toJson()), fired);
}

void AwayModeTest::traceJsonReads_data()
{
    // Both accepted rows decode to an unreached ledger gate with no reason and no inputs, which
    // traceJsonReads checks. A null firedWith counts as absent, and unknown members are skipped.
    // gate, reached and inputs are required with their own types, every input value must be a
    // string, and firedWith must be a string or null.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("firedWith null reads as none")
        << QByteArray(R"({"gate":"ledger","reached":false,"firedWith":null,"inputs":{}})") << true;
    QTest::newRow("unknown members ignored")
        << QByteArray(R"({"gate":"ledger","reached":false,"inputs":{},"extra":1})") << true;
    QTest::newRow("gate missing") << QByteArray(R"({"reached":false,"inputs":{}})") << false;
    QTest::newRow("reached missing") << QByteArray(R"({"gate":"ledger","inputs":{}})") << false;
    QTest::newRow("inputs missing") << QByteArray(R"({"gate":"ledger","reached":false})") << false;
    QTest::newRow("gate null") << QByteArray(R"({"gate":null,"reached":false,"inputs":{}})") << false;
    QTest::newRow("reached as text") << QByteArray(R"({"gate":"ledger","reached":"true","inputs":{}})") << false;
    QTest::newRow("number input") << QByteArray(R"({"gate":"dailyCap","reached":true,"inputs":{"sentToday":3}})")
                                  << false;
    QTest::newRow("null input") << QByteArray(R"({"gate":"dailyCap","reached":true,"inputs":{"sentToday":null}})")
                                << false;
    QTest::newRow("inputs as array") << QByteArray(R"({"gate":"ledger","reached":false,"inputs":[]})") << false;
    QTest::newRow("firedWith as number")
        << QByteArray(R"({"gate":"ledger","reached":true,"firedWith":1,"inputs":{}})") << false;
}

void AwayModeTest::traceJsonReads()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);

    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const std::optional<AwayMode::GateTrace> trace = AwayMode::GateTrace::fromJson(object);
    QCOMPARE(trace.has_value(), accepted);
    // Only accepted rows reach these checks, and both share the same decoded values.
    if (trace) {
        QCOMPARE(trace->gate, u"ledger"_s);
        QCOMPARE(trace->reached, false);
        QCOMPARE(trace->firedWith, std::nullopt);
        QVERIFY(trace->inputs.isEmpty());
    }
}

void AwayModeTest::traceListRoundTrips()
{
    const QList<AwayMode::GateTrace> trace{
        {u"group"_s, true, std::nullopt, {{u"isGroup"_s, u"false"_s}, {u"allowGroupChats"_s, u"false"_s}}},
        {u"automated"_s, true, u"automated sender"_s, {{u"isAutomated"_s, u"true"_s}}},
        {u"inContacts"_s, false, std::nullopt, {}},
    };
    // The list is written as compact JSON on one line.
    const QString text = AwayMode::traceJsonText(trace);
    QVERIFY(!text.contains(u'\n'));
    QCOMPARE(AwayMode::traceFromJsonText(text), trace);
    // An empty array reads as an empty list, which differs from the nullopt returned on failure.
    QCOMPARE(AwayMode::traceFromJsonText(u"[]"_s), QList<AwayMode::GateTrace>());
}

void AwayModeTest::traceListRefusesABadEntry()
{
    // One bad entry rejects the whole list. A lone object in place of an array, and text that is
    // not JSON, are refused too.
    QCOMPARE(AwayMode::traceFromJsonText(u"[{\"gate\":\"group\",\"reached\":true,\"inputs\":{}},{\"gate\":\"x\"}]"_s),
             std::nullopt);
    QCOMPARE(AwayMode::traceFromJsonText(u"{\"gate\":\"group\",\"reached\":true,\"inputs\":{}}"_s), std::nullopt);
    QCOMPARE(AwayMode::traceFromJsonText(u"not json"_s), std::nullopt);
}

void AwayModeTest::sortsOldestFirstAndKeepsTies()
{
    // Candidates are ordered by instant, oldest first, and the sort is stable.
    const QDateTime noon(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    const auto candidate = [](const QString &handle, const QDateTime &at) {
        AwayMode::Candidate c;
        c.handle = handle;
        c.newestInbound = at;
        return c;
    };
    const auto handles = [](const QList<AwayMode::Candidate> &list) {
        QStringList out;
        for (const AwayMode::Candidate &c : list)
            out.append(c.handle);
        return out;
    };

    QList<AwayMode::Candidate> empty;
    // Empty and one-element lists come through unchanged.
    AwayMode::sortByNewestInbound(empty);
    QVERIFY(empty.isEmpty());

    QList<AwayMode::Candidate> one{candidate(u"a"_s, noon)};
    AwayMode::sortByNewestInbound(one);
    QCOMPARE(handles(one), QStringList{u"a"_s});

    // The same instant written in another zone is still a tie.
    QList<AwayMode::Candidate> list{
        candidate(u"late"_s, noon.addSecs(60)),
        candidate(u"tie1"_s, noon),
        candidate(u"early"_s, noon.addSecs(-60)),
        candidate(u"tie2"_s, noon.toTimeZone(QTimeZone("Asia/Tokyo"))),
    };
    // tie1 and tie2 are the same moment written in different zones, so they keep their input order
    // between early and late.
    AwayMode::sortByNewestInbound(list);
    QCOMPARE(handles(list), (QStringList{u"early"_s, u"tie1"_s, u"tie2"_s, u"late"_s}));
}

void AwayModeTest::findsACeilingSkip()
{
    AwayMode::Decision sent;
    AwayMode::Decision capped;
    capped.outcome = AwayMode::Outcome::skip(AwayMode::SkipReason::dailyLimit);
    AwayMode::Decision ceiling;
    ceiling.outcome = AwayMode::Outcome::skip(AwayMode::SkipReason::ceilingReached);

    // Only a ceilingReached skip counts. An empty list and a daily-limit skip do not.
    QVERIFY(!AwayMode::anyCeilingReached({}));
    QVERIFY(!AwayMode::anyCeilingReached({sent, capped}));
    QVERIFY(AwayMode::anyCeilingReached({sent, ceiling, capped}));
}

VELMO_TEST_CLASS(AwayModeTest)

#include "away_mode_test.moc"
