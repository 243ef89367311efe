/*
 * Tests the prompt text built for the language model and the parsing of its reply. The sections
 * prompt is compared whole against a fixed expected text, and the empty-choices case derives its
 * expectation from that same text by string replacement, so the two stay in step. The fixed system
 * prompts and the market-mood prompt are pinned exactly, including number formatting. Parsing rows
 * cover which fields are required and what surrounding text is tolerated, and the last test checks
 * the mood sentence chosen from price changes alone.
 */
#include "digest/velmo_generator.h"
#include "digest/velmo_prompts.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

// Lets a std::optional of the parsed sections travel through a QTest data column and QFETCH.
Q_DECLARE_METATYPE(std::optional<velmo::VelmoPrompts::AISections>)

namespace {

// The same day in display form and in key form; both appear in the prompt's first line.
const QString displayDate = u"Thursday, January 15, 2026"_s;
const QString dateKey = u"2026-01-15"_s;

// Sets only the four lists the prompt reads, so every other setting keeps its default.
VelmoSettings promptSettings(QStringList categories, QStringList keywords, QStringList teams, QStringList tickers)
{
    VelmoSettings settings;
    settings.newsCategories = std::move(categories);
    settings.newsKeywords = std::move(keywords);
    settings.sportsTeams = std::move(teams);
    settings.stockTickers = std::move(tickers);
    return settings;
}

// The whole prompt with every variable part filled.
const QString fullPrompt = uR"(Today is Thursday, January 15, 2026 (2026-01-15). Use this date. Search the live web.

Produce a JSON object with keys: "news", "sports", "bets".

NEWS (last 24–48h ONLY) — run a DEDICATED search PER category, never one general search:
- Categories, in order: "World", "US", "Business", "Tech", then each of the user's topics: Science, Local.
- 1–2 stories per category. For each story, check the publish date; if older than 48h, SKIP IT.
- EXCLUDE live-blogs ("— live", "live updates/blog/coverage") and generic digest/newsletter
  links ("Morning news velmo", "Your Tuesday velmoing", "In pictures"). Real stories only.
- Each item: { "headline", "summary" (ONE tight sentence), "source", "date" (publish date),
  "url", "category" (one of the names above) }.
- Include ONLY stories you can date within 48h. If unsure, omit it.

SPORTS (run dedicated per-team searches — do NOT rely on general news):
- For these teams, search for last night's result: Knicks, Mets.
- INCLUDE a team in "nyTeams" ONLY if it actually played in the last ~24h — give
  the exact score + opponent + key performers. OMIT teams that didn't play, are on
  an off day, or are out of season (do NOT list "Off"/"Off season" filler). The
  exception: include an off-team only if there's genuine breaking news about it
  (trade, injury, signing) — put that in "status".
- Always include "bigStories": 2–4 top general sports stories from the real sports
  day everyone is talking about (with source), so the velmo reflects what actually
  happened even when the user's teams didn't play.
- Shape: { "nyTeams": [ {team,emoji,status} ], "bigStories": [ "…" ] }.
- nyTeams MAY be empty (no team played) — that's fine; rely on bigStories then.

BETS (3 picks, real odds):
- Search reliable sources (ESPN, OddsShark, Covers, Action Network, Dimers, The Athletic).
- Only include picks with 60%+ expert consensus. Pull real current odds.
- Each: { "sport", "game", "bet", "odds", "stake", "why" } where "why" notes the
  consensus % and matchup edge. Always return 3 — do not leave blank.

If relevant, you may reference these tickers in news: AAPL, MSFT.

Output ONLY the JSON object. Keep every string tight — no fluff.)"_s;

} // namespace

class VelmoPromptsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void fullPromptIsExact()
    {
        // Categories and keywords are both listed as the user's topics after the four fixed
        // categories (Science, then Local). Teams fill the sports search line and tickers fill the
        // closing line, each list joined with a comma and a space.
        const QString prompt = VelmoPrompts::aiSectionsPrompt(
            displayDate, dateKey,
            promptSettings({u"Science"_s}, {u"Local"_s}, {u"Knicks"_s, u"Mets"_s}, {u"AAPL"_s, u"MSFT"_s}));
        QCOMPARE(prompt, fullPrompt);
        QVERIFY(!prompt.endsWith(u'\n'));
    }

    // A ticker list holding only the word none counts as no tickers, just like an empty list.
    void emptyChoicesLeaveTheirPartsOut_data()
    {
        QTest::addColumn<QStringList>("tickers");
        QTest::newRow("no tickers") << QStringList();
        QTest::newRow("the word none") << QStringList{u"none"_s};
    }

    void emptyChoicesLeaveTheirPartsOut()
    {
        QFETCH(QStringList, tickers);
        const QString prompt = VelmoPrompts::aiSectionsPrompt(displayDate, dateKey, promptSettings({}, {}, {}, tickers));
        QString expected = fullPrompt;
        // The expectation is the full prompt with its three filled parts cut. The topics clause
        // goes, the team list leaves an empty result line, and the tickers sentence goes entirely.
        expected.replace(u", then each of the user's topics: Science, Local."_s, u"."_s);
        expected.replace(u"last night's result: Knicks, Mets."_s, u"last night's result: ."_s);
        expected.replace(u"If relevant, you may reference these tickers in news: AAPL, MSFT."_s, QString());
        QCOMPARE(prompt, expected);
        // Removing the tickers sentence keeps the blank lines on both sides of it, so four
        // newlines sit between the bets section and the final instruction.
        QVERIFY(prompt.contains(u"leave blank.\n\n\n\nOutput ONLY"_s));
        QVERIFY(prompt.contains(u"- Categories, in order: \"World\", \"US\", \"Business\", \"Tech\".\n"_s));
    }

    void fixedPromptsAreExact()
    {
        const QString system = VelmoPrompts::aiSectionsSystemPrompt();
        QCOMPARE(system,
                 u"You generate the dynamic sections of a morning velmo. Do NOT narrate your steps or add commentary — "
                 u"gather everything silently and output ONLY a single JSON object matching the requested schema. "
                 u"No markdown, no prose outside the JSON."_s);
        // Pins the byte size of the encoded text, in which the em dash takes three bytes.
        QCOMPARE(system.toUtf8().size(), 236);
        QCOMPARE(VelmoPrompts::marketMoodSystemPrompt(),
                 u"Reply with ONE short sentence on overall market mood. No preamble."_s);
        // Only the symbol and the third value, the percent change, reach the prompt; the middle
        // price does not appear in it.
        const QList<VelmoStock> quotes{{u"AAPL"_s, 190, 1.25}, {u"MSFT"_s, 400, -0.4}, {u"NVDA"_s, 900, 2.0},
                                       {u"IBM"_s, 150, 0.0}, {u"T"_s, 17, 0.1 + 0.2}};
        // Changes print at full precision with a sign: 0.1 + 0.2 shows as 0.30000000000000004, 2.0
        // keeps its .0, and zero gets a plus sign.
        QCOMPARE(VelmoPrompts::marketMoodPrompt(quotes),
                 u"Today's moves: AAPL +1.25%, MSFT -0.4%, NVDA +2.0%, IBM +0.0%, T +0.30000000000000004%. "
                 u"One-line market mood?"_s);
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<std::optional<VelmoPrompts::AISections>>("expected");
        const VelmoPrompts::AISections empty;
        // The parser finds the JSON object inside prose and a code fence. A missing sports or bets
        // key gives the same result as null.
        QTest::newRow("prose around the object")
            << u"Here you go:\n```json\n{\"news\": []}\n```\nEnjoy!"_s << std::optional(empty);
        VelmoPrompts::AISections full;
        // Fields the reply leaves out, such as date, url, emoji and stake, come back as empty
        // optionals.
        full.news = {VelmoNewsItem{u"Rates hold"_s, u"AP"_s, std::nullopt, std::nullopt, u"Fed pauses."_s, u"US"_s}};
        full.sports = VelmoSports{{VelmoTeamUpdate{u"Knicks"_s, std::nullopt, u"W 101–99"_s}}, {u"Big trade"_s}};
        full.bets = QList<VelmoBet>{VelmoBet{u"NBA"_s, u"A @ B"_s, u"A -3"_s, u"-110"_s, std::nullopt, u"65% say so"_s}};
        // Unknown top-level keys such as extra are ignored.
        QTest::newRow("all three and extras")
            << uR"({"news":[{"headline":"Rates hold","source":"AP","summary":"Fed pauses.","category":"US"}],
                   "sports":{"nyTeams":[{"team":"Knicks","status":"W 101–99"}],"bigStories":["Big trade"]},
                   "bets":[{"sport":"NBA","game":"A @ B","bet":"A -3","odds":"-110","why":"65% say so"}],
                   "extra":1})"_s
            << std::optional(full);
        QTest::newRow("null sports and bets")
            << u"{\"news\": [], \"sports\": null, \"bets\": null}"_s << std::optional(empty);
        using None = std::optional<VelmoPrompts::AISections>;
        // A missing required field anywhere, here headline, fails the whole parse rather than
        // dropping only that item.
        QTest::newRow("news item without headline") << u"{\"news\": [{\"summary\": \"x\"}]}"_s << None();
        QTest::newRow("sports without bigStories") << u"{\"news\": [], \"sports\": {\"nyTeams\": []}}"_s << None();
        QTest::newRow("bet without why")
            << u"{\"news\": [], \"bets\": [{\"sport\":\"a\",\"game\":\"b\",\"bet\":\"c\",\"odds\":\"d\"}]}"_s << None();
        // News is required and must be a list, while sports and bets may be null or absent.
        QTest::newRow("no news") << u"{\"sports\": null}"_s << None();
        QTest::newRow("news not a list") << u"{\"news\": {}}"_s << None();
        QTest::newRow("not JSON") << u"Sorry, I cannot browse today."_s << None();
        // A closing brace before the first opening one leaves no object to read, so the reply is
        // rejected; whitespace alone is rejected too.
        QTest::newRow("closing brace first") << u"} oops {"_s << None();
        QTest::newRow("empty") << u"  \n"_s << None();
    }

    void parsing()
    {
        QFETCH(QString, reply);
        QFETCH(std::optional<VelmoPrompts::AISections>, expected);
        // Comparing the optionals checks whether parsing succeeded or failed and, on success,
        // every field.
        QCOMPARE(VelmoPrompts::parseAISections(reply), expected);
    }

    void moodFallback_data()
    {
        QTest::addColumn<QList<double>>("changes");
        QTest::addColumn<QString>("mood");
        const QString up = u"Markets are up across your watchlist."_s;
        const QString down = u"Markets are down across your watchlist."_s;
        const QString flat = u"Markets are roughly flat across your watchlist."_s;
        QTest::newRow("up") << QList<double>{0.5, 0.2} << up;
        QTest::newRow("down") << QList<double>{-1.0} << down;
        // Exactly 0.3 and exactly -0.3 both give flat, so up and down need a change strictly
        // beyond 0.3 either way. With no quotes the result is also flat.
        QTest::newRow("exactly 0.3") << QList<double>{0.3} << flat;
        QTest::newRow("exactly -0.3") << QList<double>{-0.3} << flat;
        QTest::newRow("no quotes") << QList<double>{} << flat;
    }

    void moodFallback()
    {
        QFETCH(QList<double>, changes);
        QFETCH(QString, mood);
        QList<VelmoStock> quotes;
        for (double change : changes)
            quotes.append({u"X"_s, 1, change});
        QCOMPARE(VelmoGenerator::marketMoodFallback(quotes), mood);
    }
};

VELMO_TEST_CLASS(VelmoPromptsTest)
#include "velmo_prompts_test.moc"
