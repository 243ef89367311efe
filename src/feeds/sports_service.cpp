/*
 * Turns followed team names into one-line game statuses read from three league scoreboards.
 * fetchTeamUpdates starts one collectBoard child per league. Each child fetches a scoreboard and
 * decodes it into the Scoreboard records, which mirror only the JSON fields the status lines read.
 * The boards land in a shared list in the order the leagues answer. Then, for each team,
 * updateForTeam normalizes the name, searches each event's first competition for a matching
 * competitor and an opponent, keeps the best-scoring match and formats it with statusLine.
 */
#include "feeds/sports_service.h"

#include "feeds/feed_endpoints.h"
#include "feeds/feed_request.h"
#include "foundation/text/unicode_text.h"
#include "records/record_json.h"

#include <QJsonDocument>

#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr std::chrono::seconds requestTimeout{15};

struct League
{
    QString emoji;
    QString path;
};

const QList<League> &leagues()
{
    // Each league pairs the emoji put on its updates with its scoreboard path under the
    // scoreboards host.
    static const QList<League> table{
        {u"\U0001F3C0"_s, u"basketball/nba"_s},
        {u"\u26BE"_s, u"baseball/mlb"_s},
        {u"\U0001F3C8"_s, u"football/nfl"_s},
    };
    return table;
}

const QList<std::pair<QString, QString>> &cityAbbreviations()
{
    // An abbreviation is replaced only as a whole, space-separated word; see normalizeTeamName.
    static const QList<std::pair<QString, QString>> table{
        {u"ny"_s, u"new york"_s},     {u"nyc"_s, u"new york"_s},     {u"sf"_s, u"san francisco"_s},
        {u"la"_s, u"los angeles"_s},  {u"tb"_s, u"tampa bay"_s},     {u"kc"_s, u"kansas city"_s},
        {u"no"_s, u"new orleans"_s},  {u"gb"_s, u"green bay"_s},     {u"ne"_s, u"new england"_s},
        {u"philly"_s, u"philadelphia"_s}, {u"sd"_s, u"san diego"_s},
    };
    return table;
}

// The scoreboard as far as the status lines read it.
struct Team
{
    QString displayName;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("displayName", s.displayName);
    }
};

struct Competitor
{
    QString id;
    Team team;
    std::optional<QString> score;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("team", s.team);
        f("score", s.score);
    }
};

struct StatusType
{
    std::optional<QString> shortDetail;
    std::optional<bool> completed;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("shortDetail", s.shortDetail);
        f("completed", s.completed);
    }
};

struct Status
{
    StatusType type;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("type", s.type);
    }
};

struct Competition
{
    QList<Competitor> competitors;
    Status status;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("competitors", s.competitors);
        f("status", s.status);
    }
};

struct Event
{
    QList<Competition> competitions;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("competitions", s.competitions);
    }
};

struct Scoreboard
{
    QList<Event> events;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("events", s.events);
    }
};

struct LeagueBoard
{
    QString emoji;
    Scoreboard board;
};

QCoro::Task<std::optional<Scoreboard>> fetchScoreboard(QString leaguePath)
{
    const std::optional<QUrl> address = feedAddress(FeedEndpoints::current().scoreboards,
                                                    u"/apis/site/v2/sports/"_s + leaguePath + u"/scoreboard"_s);
    if (!address)
        co_return std::nullopt;
    const FeedReply reply = co_await fetchFeed(*address, requestTimeout);
    if (!reply.isOk())
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (!document.isObject())
        co_return std::nullopt;
    // Gives none when the object does not decode into a Scoreboard.
    co_return decodeRecord<Scoreboard>(document.object());
}

// Adds the league's board to into when it arrives, so boards keep the order in
// which the leagues answered.
QCoro::Task<> collectBoard(League league, std::shared_ptr<QList<LeagueBoard>> into)
{
    std::optional<Scoreboard> board = co_await fetchScoreboard(league.path);
    if (board)
        into->append({league.emoji, std::move(*board)});
}

// A text that is a whole number with an optional sign counts as that number,
// any other as 0.
qint64 wholeValue(const QString &text)
{
    // The pattern admits only an optional sign followed by digits, so "12abc" or "-" counts as 0.
    // A number too large for qint64 makes toLongLong fail and also gives 0.
    static const QRegularExpression whole(u"^[+-]?[0-9]+$"_s);
    if (!whole.match(text).hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

struct Candidate
{
    QString emoji;
    // These pointers point into boards. They stay valid while updateForTeam runs because boards is
    // only read here.
    const Competitor *team = nullptr;
    const Competitor *opponent = nullptr;
    const StatusType *status = nullptr;
    int score = 0;
};

std::optional<VelmoTeamUpdate> updateForTeam(const QString &name, const QList<LeagueBoard> &boards)
{
    const QString normalized = SportsService::normalizeTeamName(name);
    if (normalized.isEmpty())
        return std::nullopt; // a blank name would be found in every board
    // After takeLast, words holds the city words and lastWord the nickname. "new york giants"
    // gives ["new", "york"] and "giants"; a one-word name leaves words empty.
    QStringList words = normalized.split(u' ', Qt::SkipEmptyParts);
    const QString lastWord = words.isEmpty() ? normalized : words.takeLast();

    std::optional<Candidate> best;
    for (const LeagueBoard &league : boards) {
        for (const Event &event : league.board.events) {
            if (event.competitions.isEmpty())
                continue;
            // Only the first competition of an event is read.
            const Competition &competition = event.competitions.first();
            const Competitor *team = nullptr;
            for (const Competitor &competitor : competition.competitors) {
                // A match on the full name is tried against every competitor before the nickname
                // fallback below is tried.
                if (text::lowercased(competitor.team.displayName).contains(normalized)) {
                    team = &competitor;
                    break;
                }
            }
            // Falls back to the nickname alone, so "ny giants" still finds a board whose display
            // name holds only "Giants".
            if (!team) {
                for (const Competitor &competitor : competition.competitors) {
                    if (text::lowercased(competitor.team.displayName).contains(lastWord)) {
                        team = &competitor;
                        break;
                    }
                }
            }
            if (!team)
                continue;
            // The opponent is the first competitor with a different id. An event with no such
            // competitor is skipped.
            const auto opponent = std::find_if(competition.competitors.cbegin(), competition.competitors.cend(),
                                               [team](const Competitor &other) { return other.id != team->id; });
            if (opponent == competition.competitors.cend())
                continue;
            const int score = SportsService::matchScore(team->team.displayName, words);
            // The comparison is strictly greater, so among equal scores the first match found
            // stays. Which match is found first follows the board order, that is, the order in
            // which the leagues answered.
            if (!best || score > best->score)
                best = Candidate{league.emoji, team, &*opponent, &competition.status.type, score};
        }
    }
    if (!best)
        return std::nullopt;
    return VelmoTeamUpdate{name, best->emoji,
                           SportsService::statusLine(best->team->score, best->opponent->team.displayName,
                                                     best->opponent->score, best->status->shortDetail,
                                                     best->status->completed)};
}

} // namespace

QCoro::Task<QList<VelmoTeamUpdate>> SportsService::fetchTeamUpdates(QStringList teams)
{
    auto boards = std::make_shared<QList<LeagueBoard>>();
    std::vector<QCoro::Task<>> children;
    for (const League &league : leagues())
        children.push_back(collectBoard(league, boards));
    // The child tasks started when they were created, so all league requests run together. This
    // loop only waits until all of them have finished.
    for (QCoro::Task<> &child : children)
        co_await child;

    QList<VelmoTeamUpdate> updates;
    for (const QString &team : std::as_const(teams)) {
        if (std::optional<VelmoTeamUpdate> update = updateForTeam(team, *boards))
            updates.append(std::move(*update));
    }
    co_return updates;
}

QString SportsService::normalizeTeamName(const QString &name)
{
    // Padding with spaces lets an abbreviation match at the start and at the end as well. "LA
    // Lakers" becomes " la lakers " and then " los angeles lakers ", while "atlanta" keeps its
    // "la".
    QString padded = u' ' + text::lowercased(name) + u' ';
    for (const auto &[abbreviation, city] : cityAbbreviations())
        padded.replace(u' ' + abbreviation + u' ', u' ' + city + u' ');
    return text::trimmedOfSpaces(padded);
}

int SportsService::matchScore(const QString &displayName, const QStringList &cityWords)
{
    const QString lowered = text::lowercased(displayName);
    if (!cityWords.isEmpty()
        && std::all_of(cityWords.cbegin(), cityWords.cend(),
                       [&lowered](const QString &word) { return lowered.contains(word); }))
        return 3;
    if (lowered.contains(u"new york"_s))
        return 2;
    return 1;
}

QString SportsService::statusLine(const std::optional<QString> &score, const QString &opponent,
                                  const std::optional<QString> &opponentScore, const std::optional<QString> &detail,
                                  std::optional<bool> completed)
{
    if (completed.value_or(false)) {
        const QString us = score.value_or(u"-"_s);
        const QString them = opponentScore.value_or(u"-"_s);
        // A missing score shows as "-" and counts as 0 in this comparison.
        const QChar letter = wholeValue(us) > wholeValue(them) ? u'W' : u'L';
        return u"%1 %2\u2013%3 vs %4 (Final)"_s.arg(letter).arg(us, them, opponent);
    }
    const QString tail = u" vs %1 \u2014 %2"_s.arg(opponent, detail.value_or(QString()));
    // A score is shown only when both scores are present and not 0–0. Otherwise the line starts at
    // the opponent, and tail.mid(1) drops the leading space.
    if (score && opponentScore && !(*score == u"0"_s && *opponentScore == u"0"_s))
        return *score + u'\u2013' + *opponentScore + tail;
    return tail.mid(1);
}

} // namespace velmo
