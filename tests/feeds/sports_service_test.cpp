/*
 * Tests the sports scoreboard lookup against a local fake HTTP server whose address reaches the
 * service through an environment variable set before each test. game() shapes one event with its
 * competitors and status, board() wraps events into a reply body, and answer() queues that body
 * for one league's path, optionally delayed. Some tests call the pure helpers (name normalization,
 * status line text) directly. Others run fetchTeamUpdates to completion and flatten each update to
 * an "emoji team: status" string. Each fetch asks all three league scoreboards, so tests that
 * expect lines queue an answer for every league.
 */
#include "feeds/sports_service.h"

#include "fake_http_server.h"
#include "test_case.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

const QString nba = u"/apis/site/v2/sports/basketball/nba/scoreboard"_s;
const QString mlb = u"/apis/site/v2/sports/baseball/mlb/scoreboard"_s;
const QString nfl = u"/apis/site/v2/sports/football/nfl/scoreboard"_s;
const QString basketball = u"\U0001F3C0"_s;
const QString baseball = u"\u26BE"_s;
const QString football = u"\U0001F3C8"_s;

// One competitor in a generated game. score stays Undefined unless set, so game() can leave the
// key out entirely, while a string or a number is written as given to test how the service reads
// each.
struct Side
{
    QString id;
    QString name;
    QJsonValue score = QJsonValue::Undefined;
};

// Builds one event holding a single competition; detail and completed fill status.type. The
// defaults describe a finished game, and completed=false with a detail such as a kickoff time
// models one that has not ended.
QJsonObject game(const QList<Side> &sides, const QString &detail = u"Final"_s, bool completed = true)
{
    QJsonArray competitors;
    for (const Side &side : sides) {
        QJsonObject competitor{{u"id"_s, side.id}, {u"team"_s, QJsonObject{{u"displayName"_s, side.name}}}};
        if (!side.score.isUndefined())
            competitor.insert(u"score"_s, side.score);
        competitors.append(competitor);
    }
    const QJsonObject status{
        {u"type"_s, QJsonObject{{u"shortDetail"_s, detail}, {u"completed"_s, completed}}}};
    return {{u"competitions"_s, QJsonArray{QJsonObject{{u"competitors"_s, competitors}, {u"status"_s, status}}}}};
}

QByteArray board(const QJsonArray &events)
{
    return QJsonDocument(QJsonObject{{u"events"_s, events}}).toJson(QJsonDocument::Compact);
}

// An update without an emoji shows "?", so a missing league mark still gives a distinct, visible
// line.
QStringList lines(const QList<VelmoTeamUpdate> &updates)
{
    QStringList result;
    for (const VelmoTeamUpdate &update : updates)
        result.append(update.emoji.value_or(u"?"_s) + u' ' + update.team + u": "_s + update.status);
    return result;
}

} // namespace

class SportsServiceTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        // A new server per test keeps queued answers and recorded requests from leaking between
        // tests; the environment variable carries its address to the service.
        m_server = std::make_unique<FakeHttpServer>();
        qputenv("VELMO_SCOREBOARD_BASE_URL", m_server->url().toString().toUtf8());
    }
    void tearDown() override
    {
        qunsetenv("VELMO_SCOREBOARD_BASE_URL");
        m_server.reset();
    }

private slots:
    void normalizesNames_data();
    void normalizesNames();
    void statusLines_data();
    void statusLines();
    void asksEveryLeagueOnce();
    void cityWordsPickTheTeam();
    void firstArrivalWinsATie();
    void badBoardsAndGamesGiveNoLine();

private:
    QList<VelmoTeamUpdate> updates(const QStringList &teams)
    {
        // QCoro::waitFor runs an event loop until the task is done, so the fake server can answer
        // meanwhile.
        return QCoro::waitFor(SportsService::fetchTeamUpdates(teams));
    }
    void answer(const QString &path, const QJsonArray &events, int delayMs = 0)
    {
        ScriptedResponse response = ScriptedResponse::json(board(events));
        // A delay holds the reply back, letting a test decide which league's board arrives first.
        response.delayMs = delayMs;
        m_server->enqueue("GET", path, response);
    }

    std::unique_ptr<FakeHttpServer> m_server;
};

void SportsServiceTest::normalizesNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("normalized");

    QTest::newRow("ny") << u"NY Giants"_s << u"new york giants"_s;
    QTest::newRow("philly") << u"Philly Eagles"_s << u"philadelphia eagles"_s;
    QTest::newRow("plain") << u"Lakers"_s << u"lakers"_s;
    // The two "ny" share one space and only the first is expected to expand, so the second stays
    // as written.
    QTest::newRow("shared space") << u"ny ny"_s << u"new york ny"_s;
    // "Sf" at the start of "Sfx" is not a word of its own, so it must not be expanded.
    QTest::newRow("inside a word") << u"Sfx Kings"_s << u"sfx kings"_s;
    // A name of only whitespace normalizes to an empty string.
    QTest::newRow("blank") << u" \t "_s << QString();
}

void SportsServiceTest::normalizesNames()
{
    QFETCH(QString, name);
    QFETCH(QString, normalized);
    QCOMPARE(SportsService::normalizeTeamName(name), normalized);
}

void SportsServiceTest::statusLines_data()
{
    QTest::addColumn<QString>("us");       // null: absent
    QTest::addColumn<QString>("them");     // null: absent
    QTest::addColumn<QString>("detail");   // null: absent
    QTest::addColumn<int>("completed");    // -1: absent
    QTest::addColumn<QString>("line");

    QTest::newRow("won") << u"112"_s << u"105"_s << u"Final"_s << 1 << u"W 112\u2013105 vs Celtics (Final)"_s;
    // Equal scores in a completed game are reported with L, never W.
    QTest::newRow("tie is a loss") << u"7"_s << u"7"_s << u"Final"_s << 1 << u"L 7\u20137 vs Celtics (Final)"_s;
    // An absent score prints as "-" and the game counts as a loss.
    QTest::newRow("missing score") << QString() << u"3"_s << u"Final"_s << 1 << u"L -\u20133 vs Celtics (Final)"_s;
    // Score texts are printed exactly as given while W or L is still decided, here W for "+4"
    // against "x9"; with no detail, a completed game shows "(Final)".
    QTest::newRow("signed and odd texts") << u"+4"_s << u"x9"_s << QString() << 1
                                          << u"W +4\u2013x9 vs Celtics (Final)"_s;
    // A number too large to read is taken as 0 for the outcome, so 0 against 1 gives L, yet the
    // original digits still appear.
    QTest::newRow("too large counts as 0") << u"99999999999999999999"_s << u"1"_s << QString() << 1
                                           << u"L 99999999999999999999\u20131 vs Celtics (Final)"_s;
    // An unfinished game shows its score without W or L, and the detail follows a dash instead of
    // sitting in parentheses.
    QTest::newRow("in progress") << u"0"_s << u"3"_s << u"Top 5th"_s << 0
                                 << u"0\u20133 vs Celtics \u2014 Top 5th"_s;
    // A 0–0 game that is not completed shows no score at all.
    QTest::newRow("not started") << u"0"_s << u"0"_s << u"Sun 1:00 PM"_s << 0
                                 << u"vs Celtics \u2014 Sun 1:00 PM"_s;
    // With completion unknown and only one score, the line falls back to opponent and detail.
    QTest::newRow("one score") << u"2"_s << QString() << u"Halftime"_s << -1 << u"vs Celtics \u2014 Halftime"_s;
    // A missing detail still leaves the separator, so the line ends in a dash and a space.
    QTest::newRow("no detail") << QString() << QString() << QString() << 0 << u"vs Celtics \u2014 "_s;
}

void SportsServiceTest::statusLines()
{
    QFETCH(QString, us);
    QFETCH(QString, them);
    QFETCH(QString, detail);
    QFETCH(int, completed);
    QFETCH(QString, line);
    const auto maybe = [](const QString &text) { return text.isNull() ? std::nullopt : std::optional(text); };
    // -1 maps to nullopt, 1 to true and any other value to false.
    const std::optional<bool> done = completed < 0 ? std::nullopt : std::optional(completed == 1);
    QCOMPARE(SportsService::statusLine(maybe(us), u"Celtics"_s, maybe(them), maybe(detail), done), line);
}

void SportsServiceTest::asksEveryLeagueOnce()
{
    // An empty team list gives no updates, yet the league scoreboards are still requested.
    QVERIFY(updates({}).isEmpty());
    QStringList paths;
    for (const RecordedRequest &request : m_server->requests()) {
        paths.append(request.path);
        QVERIFY(request.query.isEmpty());
    }
    // Requests may arrive in any order, so the paths are sorted; matching exactly three paths
    // shows each league was asked once.
    paths.sort();
    QCOMPARE(paths, (QStringList{mlb, nba, nfl}));
}

void SportsServiceTest::cityWordsPickTheTeam()
{
    answer(mlb, {game({{u"1"_s, u"San Francisco Giants"_s, u"4"_s}, {u"2"_s, u"Los Angeles Dodgers"_s, u"2"_s}})});
    // New York plays twice here; the expected line comes from the finished 7–7 game listed first,
    // not the one still to start.
    answer(nfl, {game({{u"3"_s, u"Dallas Cowboys"_s, u"7"_s}, {u"4"_s, u"New York Giants"_s, u"7"_s}}),
                 game({{u"4"_s, u"New York Giants"_s, u"0"_s}, {u"5"_s, u"Buffalo Bills"_s, u"0"_s}},
                      u"Sun 1:00 PM"_s, false)});
    answer(nba, {});

    // Plain "Giants" and "giants" are expected to resolve to the New York football team, "SF
    // Giants" to the San Francisco baseball team. Repeats give one line each in input order, and
    // "Celtics" gives none because the basketball board is empty.
    QCOMPARE(lines(updates({u"Giants"_s, u"SF Giants"_s, u"giants"_s, u"Giants"_s, u"Celtics"_s})),
             (QStringList{football + u" Giants: L 7\u20137 vs Dallas Cowboys (Final)"_s,
                          baseball + u" SF Giants: W 4\u20132 vs Los Angeles Dodgers (Final)"_s,
                          football + u" giants: L 7\u20137 vs Dallas Cowboys (Final)"_s,
                          football + u" Giants: L 7\u20137 vs Dallas Cowboys (Final)"_s}));
}

void SportsServiceTest::firstArrivalWinsATie()
{
    // Both leagues have a "Rangers" outside New York; the one that answers
    // first gives the line.
    answer(nba, {});
    // The 400 ms delay makes the baseball board arrive after the football one, so the Glasgow game
    // supplies the line: W 3–0.
    answer(mlb, {game({{u"1"_s, u"Texas Rangers"_s, u"1"_s}, {u"2"_s, u"Houston Astros"_s, u"2"_s}})}, 400);
    answer(nfl, {game({{u"3"_s, u"Glasgow Rangers"_s, u"3"_s}, {u"4"_s, u"Celtic"_s, u"0"_s}})});
    QCOMPARE(lines(updates({u"Rangers"_s})),
             QStringList{football + u" Rangers: W 3\u20130 vs Celtic (Final)"_s});
}

void SportsServiceTest::badBoardsAndGamesGiveNoLine()
{
    // A 204 and a score given as a number drop those leagues; games with a
    // single competitor or one id on both sides give no line.
    m_server->enqueue("GET", nba, ScriptedResponse::json(board({game({{u"1"_s, u"Boston Celtics"_s, u"9"_s},
                                                                      {u"2"_s, u"Miami Heat"_s, u"1"_s}})}),
                                                         204));
    // Only the Red Sox score is numeric, yet the expected output has no baseball line at all.
    answer(mlb, {game({{u"1"_s, u"Boston Red Sox"_s, 5}, {u"2"_s, u"New York Yankees"_s, u"1"_s}})});
    // The first event has no competitions, the Patriots game has one competitor and the Packers
    // share id 8 with the Bears. Only the unfinished Chiefs game is left, and it shows 3–3 without
    // W or L.
    answer(nfl, {QJsonObject{{u"competitions"_s, QJsonArray{}}},
                 game({{u"7"_s, u"New England Patriots"_s, u"1"_s}}),
                 game({{u"8"_s, u"Green Bay Packers"_s, u"1"_s}, {u"8"_s, u"Chicago Bears"_s, u"2"_s}}),
                 game({{u"9"_s, u"Kansas City Chiefs"_s, u"3"_s}, {u"10"_s, u"Denver Broncos"_s, u"3"_s}},
                      u"4th 2:00"_s, false)});
    // The blank "  " entry gives no line either.
    QCOMPARE(lines(updates({u"Celtics"_s, u"Red Sox"_s, u"NE Patriots"_s, u"GB Packers"_s, u"  "_s, u"KC Chiefs"_s})),
             QStringList{football + u" KC Chiefs: 3\u20133 vs Denver Broncos \u2014 4th 2:00"_s});
}

VELMO_TEST_CLASS(SportsServiceTest)
#include "sports_service_test.moc"
