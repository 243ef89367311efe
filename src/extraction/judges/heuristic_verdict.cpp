/*
 * Decides a verdict from keywords alone, and supplies shared helpers that the guards also use:
 * category guess, preamble stripping and the info verdict. heuristicVerdict first rejects
 * chit-chat, venting and texts of under four words. It then tries a chain of keyword rules for
 * actionability, and finally picks a type, title, date, time and category. The patterns are
 * compiled once in a function-local static, and each one runs only when a rule first asks for it.
 * stripPreamble goes through a per-thread TextMemo, so the verdict and the guards share one result
 * for the same text.
 */
#include "extraction/judges/heuristic_verdict.h"

#include "extraction/judges/action_extractor.h"
#include "extraction/text/text_terms.h"
#include "foundation/time/clock.h"
#include "foundation/text/text_memo.h"

#include <array>
#include <optional>

namespace velmo {

using text::Case;

namespace {

// Matched only at the start of a word. The list also serves as a cheap substring prefilter before
// the personal pattern runs.
constexpr std::array<QStringView, 29> personalWords{
    u"kid", u"kids", u"child", u"children", u"son", u"daughter", u"mom", u"dad", u"mother", u"father", u"wife",
    u"husband", u"family", u"grandma", u"grandpa", u"birthday", u"anniversary", u"party", u"dinner", u"brunch",
    u"dentist", u"doctor", u"pediatric", u"school", u"daycare", u"vacation", u"haircut", u"date night", u"in-laws",
};

// Because only the start of a word is anchored, stems such as "landscap" also cover longer words.
// "unit " carries a space so that it stops at the end of the word.
constexpr std::array<QStringView, 83> workWords{
    u"invoice", u"estimate", u"quote", u"contract", u"client", u"vendor", u"supplier", u"contractor", u"installer",
    u"install", u"hvac", u"a/c", u"furnace", u"boiler", u"compressor", u"condenser", u"refrigerant", u"thermostat",
    u"lineset", u"line set", u"coupling", u"ductwork", u"duct", u"plumber", u"plumbing", u"electrician",
    u"electrical", u"wiring", u"breaker", u"fixture", u"valve", u"roofer", u"roofing", u"roof", u"handyman",
    u"painter", u"painting", u"carpentry", u"masonry", u"flooring", u"drywall", u"landscap", u"excavat",
    u"concrete", u"gutter", u"siding", u"septic", u"locksmith", u"paving", u"remodel", u"renovation", u"appliance",
    u"project", u"crew", u"measurement", u"walkthrough", u"punch list", u"job site", u"jobsite", u"job-site",
    u"permit", u"inspection", u"inspector", u"tenant", u"landlord", u"lease", u"rent", u"property", u"unit ",
    u"warehouse", u"materials", u"lift", u"forklift", u"scissor lift", u"cherry picker", u"purchase order",
    u"deposit", u"wire transfer", u"warranty", u"service call", u"llc", u"meeting", u"office",
};

// Matched as plain substrings anywhere in the lowercase text, so "great" also matches inside
// "greater".
constexpr std::array<QStringView, 32> chitChatPhrases{
    u"thank", u"thanks", u"ty ", u"lol", u"haha", u"lmao", u"nice", u"sounds good", u"on my way", u"omw",
    u"got it", u"okay", u"no worries", u"np ", u"cool", u"great", u"awesome", u"wow", u"interesting",
    u"can you believe", u"let me know", u"lmk", u"how are you", u"what's up", u"wyd", u"miss you", u"love you",
    u"congrats", u"happy birthday", u"wanna make", u"easy money", u"how much",
};

// The keyword patterns, compiled once.
struct KeywordPatterns
{
    // Venting counts only at the very start of the text.
    QRegularExpression venting = text::pattern(QStringLiteral(u"^(ugh|sigh|jeez|oh man|oof|argh|damn|wtf)\\b"));
    QRegularExpression request = text::pattern(
        QStringLiteral(u"\\b(can you|could you|would you|i need you to|please call|please send|please fix|"
                       u"please come|please bring|please pick up)\\b"));
    QRegularExpression actionVerb = text::pattern(
        QStringLiteral(u"\\b(fix|bring|send|call|confirm|schedule|book|sign|pay|drop off|return|buy|install|review|"
                       u"pick up|pickup|reschedule|mail|deliver|finish|complete|submit|set up)\\b"));
    QRegularExpression reminder = text::pattern(QStringLiteral(u"\\b(don'?t forget|remember to|make sure)\\b"));
    QRegularExpression day = text::pattern(QStringLiteral(
        u"\\b(today|tonight|tomorrow|monday|tuesday|wednesday|thursday|friday|saturday|sunday|\\d{1,2}/\\d{1,2})\\b"));
    // A dollar sign, an optional space, then a digit: both "$40" and "$ 40" match.
    QRegularExpression money = text::pattern(QStringLiteral(u"\\$\\s?\\d"));
    // A house number, one to four words, then a street suffix, as in "12 oak st".
    QRegularExpression streetAddress = text::pattern(
        QStringLiteral(u"\\b\\d{1,5}\\s+([a-z0-9.'-]+\\s+){1,4}(st|street|ave|avenue|rd|road|blvd|dr|drive|ln|lane|"
                       u"ct|court|way|cir|circle|pl|place)\\b"));
    // "unit 4b" matches, because a digit follows after optional word characters; "unit b" does
    // not.
    QRegularExpression unitNumber = text::pattern(QStringLiteral(u"\\bunit\\s*\\w*\\d"));
    QRegularExpression deadline = text::pattern(
        QStringLiteral(u"\\b(deadline|due (by|on|date)|no later than|by (end of|cob|tomorrow|tonight))\\b"));
    QRegularExpression visit = text::pattern(
        QStringLiteral(u"\\b(stop by|stopping by|come by|coming by|drop by|swing by|i'?ll be there|i'?ll come|"
                       u"see you|let'?s meet|meeting|appointment|reschedul)\\b"));
    // Matches "3pm", "10:30 am", "14:05" and "noon".
    QRegularExpression clockTime =
        text::pattern(QStringLiteral(u"\\b(\\d{1,2}(:\\d{2})?\\s?(am|pm)|\\d{1,2}:\\d{2}|noon)\\b"));
};

const KeywordPatterns &keywordPatterns()
{
    static const KeywordPatterns patterns;
    return patterns;
}

// Whether a pattern occurs in the text, found on first use: most verdicts are
// settled before every pattern has run.
class LazyMatch
{
public:
    LazyMatch(const QRegularExpression &pattern, const QString &text)
        : m_pattern(pattern)
        , m_text(text)
    {
    }

    // The first result is stored, so each pattern runs at most once however often the rule chain
    // asks.
    bool operator()()
    {
        if (!m_found)
            m_found = text::matches(m_pattern, m_text);
        return *m_found;
    }

private:
    // Held by reference, so a LazyMatch must not outlive the pattern or the text; both last
    // through heuristicVerdict's call.
    const QRegularExpression &m_pattern;
    const QString &m_text;
    std::optional<bool> m_found;
};

QString strippedOfPreamble(const QString &text)
{
    static const QRegularExpression preamble = text::pattern(
        QStringLiteral(u"\\b(hi|hey|hello|good morning|good afternoon|good evening|dear|hope (you|your)|i hope|"
                       u"how are you|great (summer|weekend|week)|bridge too far|no (rush|worries|hurry)|"
                       u"when you (have|get)|if it'?s easier|if you (have|get)|just (wanted|checking|following)|"
                       u"quick (question|one)|sorry to (bother|bug)|one more thing|wanted to (check|ask|see))\\b"),
        Case::Insensitive);
    static const QRegularExpression leadingConnector =
        text::pattern(QStringLiteral(u"^(but|also|and|so|well|ok(ay)?)\\b[,\\s]+"), Case::Insensitive);

    const QString t = text::trimmed(text);
    const QStringList parts = text::sentences(t);
    // A single sentence is returned trimmed, with nothing stripped.
    if (parts.size() < 2)
        return t;

    qsizetype first = 0;
    // Skips leading sentences that have under three words or hold a preamble phrase anywhere, but
    // the last sentence is always kept. For "Hi there. Hope you are well. Can you send the
    // plans?", first becomes 2.
    while (first < parts.size() - 1
           && (text::wordCount(parts[first]) < 3 || text::matches(preamble, parts[first])))
        ++first;
    QString result = parts.mid(first).join(QLatin1Char(' '));
    // Drops a leading connector and its comma or spaces, so "Also, send it" becomes "send it".
    const QRegularExpressionMatch connector = leadingConnector.match(result);
    if (connector.hasMatch())
        result.remove(0, connector.capturedLength());
    result = text::trimmedOfSpaces(result);
    // If nothing is left, the whole trimmed text is returned.
    return result.isEmpty() ? t : result;
}

} // namespace

ExtractedAction heuristicVerdict(const QString &text)
{
    // Uses parseDatePhrase as the date reader; the other overload takes any reader.
    return heuristicVerdict(text, &parseDatePhrase);
}

ExtractedAction heuristicVerdict(const QString &text, DatePhraseReader readDates)
{
    const KeywordPatterns &p = keywordPatterns();
    const QString lower = text::lowercased(text);
    // Chit-chat wins over everything, even over a request in the same text.
    if (text::containsAny(lower, chitChatPhrases) || text::matches(p.venting, lower))
        return ActionExtractor::infoVerdict(text);
    const qsizetype wordCount = text::wordCount(text);
    // Texts of three words or fewer, such as "call me tomorrow", are never actionable.
    if (wordCount < 4)
        return ActionExtractor::infoVerdict(text);

    LazyMatch request(p.request, lower);
    LazyMatch verb(p.actionVerb, lower);
    LazyMatch reminder(p.reminder, lower);
    LazyMatch day(p.day, lower);
    LazyMatch money(p.money, lower);
    LazyMatch streetAddress(p.streetAddress, lower);
    LazyMatch unitNumber(p.unitNumber, lower);
    LazyMatch deadline(p.deadline, lower);
    LazyMatch visit(p.visit, lower);
    // These are lambdas so their patterns also run only when a rule reaches them.
    const auto address = [&] { return streetAddress() || unitNumber(); };
    // A long message needs at least eight words plus money, an address or a deadline.
    const auto longMessage = [&] { return wordCount >= 8 && (money() || address() || deadline()); };

    // The first rule whose condition holds decides, and later rules are not tried. "can you send
    // the plans over" passes on request plus verb. A text with a reminder phrase is settled by
    // that rule alone, even when a later rule would have accepted it.
    bool actionable = false;
    if (request() && verb())
        actionable = true;
    else if (reminder())
        actionable = verb() || day() || longMessage();
    else if (verb() && (address() || day()))
        actionable = true;
    else if (visit() && day())
        actionable = true;
    else
        actionable = longMessage();
    if (!actionable)
        return ActionExtractor::infoVerdict(text);

    ExtractedAction verdict;
    verdict.actionable = true;
    // Every heuristic actionable verdict gets the same 0.9 confidence.
    verdict.confidence = 0.9;
    // Money outranks everything else, so "can you pay $40 at 3pm tomorrow" is a payment. Then a
    // visit phrase, or a day together with a clock time, makes a calendar event; anything else is
    // a task.
    if (money())
        verdict.actionType = QStringLiteral("payment");
    else if (visit() || (day() && text::matches(p.clockTime, lower)))
        verdict.actionType = QStringLiteral("calendar_event");
    else
        verdict.actionType = QStringLiteral("task");

    const QString substance = ActionExtractor::stripPreamble(text);
    verdict.title = text::firstCharacters(substance, 70);
    // The reader gets the original text, not the lowercased copy, and the clock's current time.
    const DatePhrase when = readDates(text, Clock::current().now());
    verdict.date = when.day;
    verdict.time = when.time;
    // Only when the date reader found no time.
    if (!verdict.time) {
        // Kept as written ("3pm", "10:30 am", "noon").
        const QRegularExpressionMatch clock = p.clockTime.match(lower);
        if (clock.hasMatch())
            verdict.time = clock.captured(0);
    }
    // The category comes from the full text, while title and summary come from the stripped
    // substance.
    verdict.category = ActionExtractor::guessCategory(text);
    verdict.summary = text::firstCharacters(substance, 80);
    verdict.judgedBy = ExtractedAction::Judge::Heuristic;
    return verdict;
}

QString ActionExtractor::guessCategory(const QString &text)
{
    // Only the start of a word is anchored: "kid" also matches "kidding".
    static const QRegularExpression personal =
        text::pattern(QStringLiteral(u"\\b") + text::literalAlternation(personalWords));
    static const QRegularExpression work = text::pattern(QStringLiteral(u"\\b") + text::literalAlternation(workWords));

    // A pattern can only match where one of its words occurs, which is far
    // cheaper to look for than to run the pattern.
    const QString lower = text::lowercased(text);
    // Personal is tested first, so a text with both kinds of word, such as "invoice for the kids'
    // school", is Personal.
    if (text::containsAny(lower, personalWords) && text::matches(personal, lower))
        return QStringLiteral("Personal");
    // Any dollar sign makes the text Work unless a personal word already matched.
    if (lower.contains(QLatin1Char('$')) || (text::containsAny(lower, workWords) && text::matches(work, lower)))
        return QStringLiteral("Work");
    // Text with neither kind of word defaults to Personal.
    return QStringLiteral("Personal");
}

QString ActionExtractor::stripPreamble(const QString &text)
{
    // Every verdict and guard wants the substance of the same message.
    thread_local TextMemo<QString> memo;
    // The memo is keyed by the text, and the lambda runs only when it has no entry for it.
    return memo.get(text, [&text] { return strippedOfPreamble(text); });
}

ExtractedAction ActionExtractor::infoVerdict(const QString &text)
{
    const QString substance = stripPreamble(text);
    ExtractedAction info;
    info.actionable = false;
    info.confidence = 0.1;
    info.actionType = QStringLiteral("info");
    // Same fields as a dropped guard verdict, except that the summary is the substance cut to 80
    // characters rather than a guard note.
    info.title = text::firstCharacters(substance, 60);
    info.category = guessCategory(text);
    info.summary = text::firstCharacters(substance, 80);
    info.judgedBy = ExtractedAction::Judge::Heuristic;
    return info;
}

} // namespace velmo
