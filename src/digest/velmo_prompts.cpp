/*
 * Holds the prompt texts for the model calls that write the digest's live sections and its market
 * mood, and reads the reply to the sections call. The sections prompt is built from the date and
 * the user's news topics, teams and tickers. It asks for one JSON object with news, sports and
 * bets. parseAISections cuts the reply to its outermost braces and decodes it. The market mood
 * prompt lists each quote's percent move in shortest form.
 */
#include "digest/velmo_prompts.h"

#include "records/record_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velmo::VelmoPrompts {

QString aiSectionsSystemPrompt()
{
    return u"You generate the dynamic sections of a morning velmo. Do NOT narrate your steps or add commentary — "
           u"gather everything silently and output ONLY a single JSON object matching the requested schema. No "
           u"markdown, no prose outside the JSON."_s;
}

QString aiSectionsPrompt(const QString &displayDate, const QString &dateKey, const VelmoSettings &settings)
{
    // Categories come before keywords, and both follow the four categories the prompt always
    // names.
    const QString topics = (settings.newsCategories + settings.newsKeywords).join(u", "_s);
    const QString teams = settings.sportsTeams.join(u", "_s);
    // "none" is only a marker: it is compared against below to drop the ticker line, and is never
    // sent.
    const QString tickers = settings.stockTickers.isEmpty() ? u"none"_s : settings.stockTickers.join(u", "_s);
    // With no topics the categories line ends after "Tech".
    const QString topicsClause = topics.isEmpty() ? QString() : u", then each of the user's topics: "_s + topics;
    // With no tickers this line is an empty string, which still adds one blank line to the joined
    // prompt.
    const QString tickerLine = tickers == u"none"_s
        ? QString()
        : u"If relevant, you may reference these tickers in news: "_s + tickers + u"."_s;

    const QStringList lines{
        u"Today is "_s + displayDate + u" ("_s + dateKey + u"). Use this date. Search the live web."_s,
        QString(),
        u"Produce a JSON object with keys: \"news\", \"sports\", \"bets\"."_s,
        QString(),
        u"NEWS (last 24–48h ONLY) — run a DEDICATED search PER category, never one general search:"_s,
        u"- Categories, in order: \"World\", \"US\", \"Business\", \"Tech\""_s + topicsClause + u"."_s,
        u"- 1–2 stories per category. For each story, check the publish date; if older than 48h, SKIP IT."_s,
        u"- EXCLUDE live-blogs (\"— live\", \"live updates/blog/coverage\") and generic digest/newsletter"_s,
        u"  links (\"Morning news velmo\", \"Your Tuesday velmoing\", \"In pictures\"). Real stories only."_s,
        u"- Each item: { \"headline\", \"summary\" (ONE tight sentence), \"source\", \"date\" (publish date),"_s,
        u"  \"url\", \"category\" (one of the names above) }."_s,
        u"- Include ONLY stories you can date within 48h. If unsure, omit it."_s,
        QString(),
        u"SPORTS (run dedicated per-team searches — do NOT rely on general news):"_s,
        u"- For these teams, search for last night's result: "_s + teams + u"."_s,
        u"- INCLUDE a team in \"nyTeams\" ONLY if it actually played in the last ~24h — give"_s,
        u"  the exact score + opponent + key performers. OMIT teams that didn't play, are on"_s,
        u"  an off day, or are out of season (do NOT list \"Off\"/\"Off season\" filler). The"_s,
        u"  exception: include an off-team only if there's genuine breaking news about it"_s,
        u"  (trade, injury, signing) — put that in \"status\"."_s,
        u"- Always include \"bigStories\": 2–4 top general sports stories from the real sports"_s,
        u"  day everyone is talking about (with source), so the velmo reflects what actually"_s,
        u"  happened even when the user's teams didn't play."_s,
        u"- Shape: { \"nyTeams\": [ {team,emoji,status} ], \"bigStories\": [ \"…\" ] }."_s,
        u"- nyTeams MAY be empty (no team played) — that's fine; rely on bigStories then."_s,
        QString(),
        u"BETS (3 picks, real odds):"_s,
        u"- Search reliable sources (ESPN, OddsShark, Covers, Action Network, Dimers, The Athletic)."_s,
        u"- Only include picks with 60%+ expert consensus. Pull real current odds."_s,
        u"- Each: { \"sport\", \"game\", \"bet\", \"odds\", \"stake\", \"why\" } where \"why\" notes the"_s,
        u"  consensus % and matchup edge. Always return 3 — do not leave blank."_s,
        QString(),
        tickerLine,
        QString(),
        u"Output ONLY the JSON object. Keep every string tight — no fluff."_s,
    };
    return lines.join(u'\n');
}

std::optional<AISections> parseAISections(const QString &reply)
{
    const QString trimmed = reply.trimmed();
    const qsizetype open = trimmed.indexOf(u'{');
    const qsizetype close = trimmed.lastIndexOf(u'}');
    QString kept = trimmed;
    // When either brace is missing, the whole trimmed reply is parsed as it is, so it only
    // succeeds if the reply is JSON on its own.
    if (open >= 0 && close >= 0) {
        // A closing brace before the first opening one leaves no object.
        if (close < open)
            return std::nullopt;
        // Example: "Here you go: {\"news\": []} Done." keeps {"news": []}.
        kept = trimmed.mid(open, close - open + 1);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(kept.toUtf8(), &error);
    // Any parse error, or a top-level array, gives none before decoding.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // The object goes to decodeRecord, and its result is returned unchanged.
    return decodeRecord<AISections>(document.object());
}

QString marketMoodSystemPrompt()
{
    return u"Reply with ONE short sentence on overall market mood. No preamble."_s;
}

QString moveText(double changePercent)
{
    // Shortest form prints 2 as "2" and 1.25 as "1.25"; the step below turns whole numbers into
    // "2.0".
    QString text = QString::number(changePercent, 'g', QLocale::FloatingPointShortest);
    // Infinite and NaN values get no ".0", and numbers in exponent form such as "1e+21" are left
    // as they are.
    if (std::isfinite(changePercent) && !text.contains(u'.') && !text.contains(u'e'))
        text += u".0"_s;
    // Zero gets "+", so 0 prints as "+0.0" and -1.5 as "-1.5".
    return (changePercent >= 0 ? u"+"_s : QString()) + text;
}

QString marketMoodPrompt(const QList<VelmoStock> &quotes)
{
    QStringList moves;
    for (const VelmoStock &quote : quotes)
        moves.append(quote.ticker + u" "_s + moveText(quote.changePercent) + u"%"_s);
    return u"Today's moves: "_s + moves.join(u", "_s) + u". One-line market mood?"_s;
}

} // namespace velmo::VelmoPrompts
