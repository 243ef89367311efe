/*
 * Decides cheaply, from the text, sender handle and history alone, whether a message can be
 * settled before any judge runs. preGates tries its tests in a fixed order. A reaction or a bare
 * attachment or link is not actionable. An automated notice, a completion report or a short thanks
 * is not actionable unless it reads as a calendar notice. The manual keyword makes a task, and a
 * bare acknowledgement with no scheduling words nearby is not actionable. Otherwise preGates
 * returns nothing and a judge decides. Phrase tables are matched as substrings of the lowercased
 * text, and patterns are built once in function statics.
 */
#include "extraction/judges/action_extractor.h"

#include "extraction/text/text_terms.h"
#include "foundation/time/clock.h"
#include "foundation/time/date_phrase_parser.h"
#include "foundation/text/text_memo.h"

#include <algorithm>
#include <array>

namespace velmo {

using text::Case;

namespace {

// These prefixes are tested against the trimmed text as sent, not lowercased, so the capitals here
// are written as they appear in reactions.
constexpr std::array<QStringView, 9> tapbackPrefixes{
    u"Loved ", u"Liked ", u"Disliked ", u"Laughed at ", u"Emphasized ", u"Questioned ", u"Loved an", u"Liked an",
    u"Reacted ",
};

// The entries are lowercase because isSolicitationOrReceipt lowercases the text first; any one of
// them found anywhere marks the message as a code or opt-out notice.
constexpr std::array<QStringView, 19> codeAndStopPhrases{
    u"verification code", u"one-time code", u"one time code", u"otp", u"security code", u"login code",
    u"log-in code", u"authentication code", u"2fa", u"your code is", u"reply stop", u"reply help", u"text stop",
    u"msg & data rates", u"msg&data rates", u"message and data rates", u"unsubscribe", u"do not reply",
    u"donotreply",
};

// A donation ask counts as a solicitation only when no pledge reference appears. For example, "as
// promised, donate to the fund" is not caught here.
constexpr std::array<QStringView, 14> donationAsks{
    u"donate to", u"donate $", u"donation to", u"fundraiser", u"gofundme", u"go fund me", u"chip in to",
    u"make a donation", u"donate now", u"your donation today", u"please donate", u"put a child in camp",
    u"send a child to camp", u"sponsor a child",
};

constexpr std::array<QStringView, 7> pledgeReferences{
    u"you pledged", u"you committed", u"you said you'd donate", u"your pledge", u"your donation of",
    u"as you promised", u"as promised",
};

// Any one of these phrases marks a receipt outright, with no check for intent.
constexpr std::array<QStringView, 23> doneAndDeliveryPhrases{
    u"drop off successful", u"dropoff successful", u"dropped off", u"it's done", u"its done", u"all set",
    u"all done", u"picked it up", u"i dropped", u"i picked up", u"i sent", u"i delivered", u"i finished",
    u"i completed", u"task completed", u"task complete", u"marked complete", u"was delivered",
    u"has been delivered", u"has arrived", u"out for delivery", u"delivery successful", u"successfully delivered",
};

// Each of these words counts as a receipt only as a whole word that does not follow an intent
// phrase; the patterns for this are built in completionWordPatterns at the same index.
constexpr std::array<QStringView, 4> completionWords{u"delivered", u"arrived", u"finished", u"completed"};

// These are read as substrings of the lowercased text; one hit makes the message an automated
// notice.
constexpr std::array<QStringView, 18> serviceNoticePhrases{
    u"may be monitored", u"monitored and stored", u"for safety and quality",
    u"connecting you directly with the person delivering", u"the person delivering your order", u"your driver",
    u"your courier", u"do not reply to this message", u"this is an automated", u"automated message",
    u"reply stop to", u"msg & data rates", u"message and data rates", u"track your order",
    u"your order is on its way", u"has been delivered", u"out for delivery", u"your delivery is",
};

// These are regex fragments joined into one alternation. A message counts as cold outreach only
// when one of these and one lead-generation fragment both match.
constexpr std::array<QStringView, 13> coldOutreachPatterns{
    u"i just came across", u"i came across", u"i noticed your", u"came across your", u"helped .{0,30}clients",
    u"i've done this for", u"ive done this for", u"quick .{0,12}(call|chat)", u"5 minute call",
    u"five minute call", u"hop on a call", u"jump on a call", u"worth a quick",
};

constexpr std::array<QStringView, 16> leadGenerationPatterns{
    u"pay-per-lead", u"pay per lead", u"no upfront", u"nothing upfront", u"exclusive .{0,20}(leads?|estimates?)",
    u"generate .{0,20}leads?", u"get you .{0,20}leads?", u"have leads", u"more customers", u"grow your business",
    u"no ads or", u"risk free", u"risk-free", u"money back guarantee", u"increase your revenue", u"book more jobs",
};

// These phrases mark a message as automated only when the sender handle is all digits (four or
// more, with an optional plus).
constexpr std::array<QStringView, 9> marketingPhrases{
    u"shop now", u"promo code", u"% off", u"offer ends", u"free shipping", u"limited time only", u"buy now",
    u"save big", u"use code ",
};

// These phrases mark a completion report unless the text also makes a polite request.
constexpr std::array<QStringView, 15> completionReportPhrases{
    u"just emailed", u"just sent", u"already sent", u"already did", u"already took care", u"already handled",
    u"took care of it", u"it's done", u"its done", u"all taken care of", u"drop off successful", u"dropped off",
    u"delivered it", u"finished it", u"all set now",
};

// A hit from this list counts only in texts of six words or fewer that carry no request verb or
// day word.
constexpr std::array<QStringView, 20> thanksPhrases{
    u"thank", u"thanks", u"ty", u"sounds good", u"sounds great", u"ok", u"okay", u"cool", u"great", u"perfect",
    u"awesome", u"got it", u"no worries", u"np", u"will do", u"you too", u"same", u"nice", u"lol", u"haha",
};

// These are read by calendarNotice through isCodeOrPromo; any hit stops a message from being taken
// as a calendar notice.
constexpr std::array<QStringView, 19> noticeCodeAndPromoPhrases{
    u"verification code", u"one-time code", u"one time code", u"otp", u"security code", u"login code",
    u"authentication code", u"2fa", u"your code is", u"survey", u"% off", u"promo code", u"shop now",
    u"offer ends", u"free shipping", u"use code ", u"gofundme", u"go fund me", u"fundraiser",
};

// These phrases make a cancellation word read as an opt-out instruction.
constexpr std::array<QStringView, 4> optOutPhrases{u"to cancel", u"reply stop", u"opt out", u"to opt"};

// The lookup key is the text's letter-digit words joined by single spaces, and texts of more than
// two words never reach the lookup. So every entry must be one or two words, or it can never
// match.
constexpr std::array<QStringView, 83> acknowledgementPhrases{
    u"ok", u"okay", u"okey", u"k", u"kk", u"kay", u"oki", u"okie", u"ok ok", u"ok cool", u"ok thanks",
    u"ok great", u"ok sounds", u"ok perfect", u"okay thanks", u"okay cool", u"yes", u"yep", u"yup", u"yeah",
    u"ya", u"yah", u"yessir", u"no", u"nope", u"nah", u"yea", u"sure", u"cool", u"nice", u"great", u"perfect",
    u"awesome", u"sweet", u"dope", u"thanks", u"thank", u"thx", u"thnx", u"ty", u"tysm", u"thankyou",
    u"thank you", u"thanks much", u"np", u"no problem", u"no worries", u"you bet", u"for sure", u"of course",
    u"lol", u"lmao", u"lmfao", u"haha", u"hahaha", u"hehe", u"rofl", u"lolol", u"word", u"bet", u"gotcha",
    u"got it", u"sounds good", u"will do", u"same", u"agreed", u"agree", u"fine", u"done", u"right", u"true",
    u"facts", u"fair", u"indeed", u"exactly", u"totally", u"makes sense", u"good", u"great thanks",
    u"sounds great", u"yay", u"woohoo", u"nice one",
};

// Built once, on first use, by whichever thread gets there first.
const QSet<QString> &acknowledgements()
{
    // The set is a function-local static, so it is built once even when several threads arrive
    // together.
    static const QSet<QString> set = [] {
        QSet<QString> phrases;
        for (const QStringView phrase : acknowledgementPhrases)
            phrases.insert(phrase.toString());
        return phrases;
    }();
    return set;
}

const QRegularExpression &noticeTimePattern()
{
    // This matches times such as "3pm", "9 a.m." and "10:30", dates such as "6/30", and "tomorrow"
    // or "tonight". calendarNotice and noticeTitle both use it.
    static const QRegularExpression re = text::pattern(
        QStringLiteral(u"\\b(\\d{1,2}\\s*(a\\.?m\\.?|p\\.?m\\.?)\\b|\\d{1,2}:\\d{2}|\\d{1,2}/\\d{1,2}|tomorrow|tonight)\\b"),
        Case::Insensitive);
    return re;
}

// "\bW\b" and the intent pattern followed by W, for each completion word.
struct CompletionWordPatterns
{
    QRegularExpression word;
    QRegularExpression afterIntent;
};

const std::array<CompletionWordPatterns, 4> &completionWordPatterns()
{
    // For example, "it will be delivered" matches "will", one optional word "be ", then
    // "delivered", so it reads as an intent. In "package delivered", the word matches with no
    // intent before it, so it is a receipt.
    static const std::array<CompletionWordPatterns, 4> patterns = [] {
        const QString intent = QStringLiteral(
            u"\\b(will|would|can|could|gonna|going to|need to|have to|to|let me|i'?ll)\\b\\s+(\\S+\\s+)?");
        std::array<CompletionWordPatterns, 4> built;
        for (std::size_t i = 0; i < completionWords.size(); ++i) {
            const QString word = QRegularExpression::escape(completionWords[i]);
            built[i] = {text::pattern(QStringLiteral(u"\\b") + word + QStringLiteral(u"\\b")),
                        text::pattern(intent + word)};
        }
        return built;
    }();
    return patterns;
}

} // namespace

// A calendar notice does not return here; it only lets the message continue to the later tests
// and, at worst, to the judges.
std::optional<ExtractedAction> ActionExtractor::preGates(const QString &text,
                                                         const std::optional<QString> &senderHandle,
                                                         const QStringList &context)
{
    // This is the scheduling vocabulary that keeps a bare acknowledgement open to judgment; it is
    // searched in both the text and the history.
    static const QRegularExpression contextSignal = text::pattern(
        QStringLiteral(u"\\b(\\d{1,2}\\s*(a\\.?m\\.?|p\\.?m\\.?)|\\d{1,2}:\\d{2}|tomorrow|tonight|today|"
                       u"this (morning|afternoon|evening|week|weekend)|"
                       u"next (week|weekend|month|mon|tue|wed|thu|fri|sat|sun)|meet|meeting|appointment|appt|"
                       u"schedul\\w*|reschedul\\w*|reservation|pick (you|me|him|her|them|us) up|"
                       u"drop (you|me|him|her|them|us) off|come by|stop by|swing by|drop by|be there|see you|"
                       u"call (you|me)|dinner|lunch|breakfast|party|flight|reminder)\\b"),
        Case::Insensitive);

    if (isTapbackReaction(text) || isAttachmentOrLinkOnly(text))
        return infoVerdict(text);
    // For example, "All set, see you tomorrow at 3pm" opens like a completion report. Because it
    // reads as a calendar notice, it is not closed here.
    if (isAutomatedNotice(text, senderHandle) || isCompletionReport(text) || isShortThanks(text))
        return infoUnlessCalendarNotice(text);
    if (startsWithManualKeyword(text))
        return manualKeywordAction(text);
    if (isBareAcknowledgement(text)) {
        // The text is searched together with its history. For example, "ok" after "meet tomorrow
        // at 5?" matches "tomorrow", so it is left for the judges.
        const QString joined = (QStringList{text} + context).join(QLatin1Char('\n'));
        if (!text::matches(contextSignal, joined))
            return infoVerdict(text);
    }
    return std::nullopt;
}

bool ActionExtractor::isTapbackReaction(const QString &text)
{
    return text::startsWithAny(text::trimmed(text), tapbackPrefixes);
}

bool ActionExtractor::isAttachmentOrLinkOnly(const QString &text)
{
    static const QRegularExpression url = text::pattern(QStringLiteral(u"https?://\\S+"), Case::Insensitive);

    QString rest = text;
    // U+FFFC is the attachment placeholder character. Removing it leaves only the typed words.
    rest.remove(QChar(0xFFFC)); // the attachment placeholder
    rest = text::trimmed(rest);
    if (rest.isEmpty())
        return true;
    if (rest.contains(u"://"))
        rest.remove(url);
    return text::letterDigitWordCount(text::trimmed(rest)) < 2;
}

bool ActionExtractor::isAutomatedNotice(const QString &text, const std::optional<QString> &senderHandle)
{
    static const QRegularExpression shortCode = text::pattern(QStringLiteral(u"^\\+?\\d{5,6}$"));
    static const QRegularExpression phoneNumber = text::pattern(QStringLiteral(u"^\\+?\\d{4,}$"));
    static const QRegularExpression digitsOnly = text::pattern(QStringLiteral(u"^[\\d\\s\\-]+$"));
    static const QRegularExpression coldOutreach = text::pattern(text::patternAlternation(coldOutreachPatterns));
    static const QRegularExpression leadGeneration = text::pattern(text::patternAlternation(leadGenerationPatterns));

    // The handle is trimmed before matching. A 5- or 6-digit handle, with an optional plus, is
    // taken as a short code and decides at once.
    const std::optional<QString> handle = senderHandle ? std::optional(text::trimmed(*senderHandle)) : std::nullopt;
    if (handle && text::matches(shortCode, *handle))
        return true;
    if (isSolicitationOrReceipt(text) || isServiceNotice(text))
        return true;
    const QString lower = text::lowercased(text);
    if (text::matches(coldOutreach, lower) && text::matches(leadGeneration, lower))
        return true;
    // The cheap test of each pair runs first.
    if (handle && text::containsAny(lower, marketingPhrases) && text::matches(phoneNumber, *handle))
        return true;
    // Returns true for a text made of digits, spaces and dashes holding at least three digits:
    // "123-456" counts, "12" does not.
    const auto digits = std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
    return digits >= 3 && text::matches(digitsOnly, text);
}

bool ActionExtractor::isSolicitationOrReceipt(const QString &text)
{
    static const QRegularExpression donationAmount = text::pattern(QStringLiteral(u"donate \\$?\\d"));

    const QString lower = text::lowercased(text);
    if (text::containsAny(lower, codeAndStopPhrases) || lower.contains(u"survey"))
        return true;
    // Each pattern below needs its literal word in the text, which is far
    // cheaper to look for than to run the pattern.
    if (text::containsAny(lower, donationAsks)
        || (lower.contains(u"donate ") && text::matches(donationAmount, lower))) {
        if (!text::containsAny(lower, pledgeReferences))
            return true;
    }
    if (text::containsAny(lower, doneAndDeliveryPhrases))
        return true;
    // Each completion word is looked for as a plain substring first, so the two patterns run only
    // for texts that hold the word.
    for (std::size_t i = 0; i < completionWords.size(); ++i) {
        if (!lower.contains(completionWords[i]))
            continue;
        // "will be delivered" is an intent, not a receipt.
        const CompletionWordPatterns &completion = completionWordPatterns()[i];
        if (text::matches(completion.word, lower) && !text::matches(completion.afterIntent, lower))
            return true;
    }
    return false;
}

bool ActionExtractor::isServiceNotice(const QString &text)
{
    return text::containsAny(text::lowercased(text), serviceNoticePhrases);
}

bool ActionExtractor::isCompletionReport(const QString &text)
{
    static const QRegularExpression politeRequest =
        text::pattern(QStringLiteral(u"\\b(can|could|would|will) you\\b|please\\b|don'?t forget|make sure"));
    static const QRegularExpression doneOpener = text::pattern(
        QStringLiteral(u"^(done|all done|all set|taken care of|handled|finished|completed|sorted)\\b"));

    const QString t = text::lowercased(text::trimmed(text));
    // A polite request wins over any done phrase. For example, "all set? can you send it" is not a
    // completion report.
    if (text::matches(politeRequest, t))
        return false;
    return text::matches(doneOpener, t) || text::containsAny(t, completionReportPhrases);
}

bool ActionExtractor::isShortThanks(const QString &text)
{
    static const QRegularExpression requestOrDay = text::pattern(
        QStringLiteral(u"\\b(can you|could you|please|call|send|fix|pay|bring|confirm|pick up|schedule|book|sign|"
                       u"review|don'?t forget|tomorrow|today|tonight)\\b"));

    const QString t = text::lowercased(text::trimmed(text));
    // Texts over six words are never short thanks, however they start.
    if (text::wordCount(t) > 6)
        return false;
    // A plain substring test: "ty" also fires inside "party", "ok" inside "look".
    return text::containsAny(t, thanksPhrases) && !text::matches(requestOrDay, t);
}

bool ActionExtractor::isBareAcknowledgement(const QString &text)
{
    const QString t = text::lowercased(text::trimmed(text));
    // An empty text counts as a bare acknowledgement.
    if (t.isEmpty())
        return true;
    // Counted first: most texts have too many words to be looked up.
    const qsizetype wordCount = text::letterDigitWordCount(t);
    if (wordCount == 0)
        return true; // punctuation or emoji only
    if (wordCount > 2)
        return false;
    // For example, "Ok!!" becomes the key "ok" and is found in the set; "ok see you" has three
    // words and was already rejected.
    return acknowledgements().contains(text::letterDigitWords(t).join(QLatin1Char(' ')));
}

std::optional<ExtractedAction> ActionExtractor::infoUnlessCalendarNotice(const QString &text)
{
    // A calendar notice yields no verdict here, so the message goes on to the later steps instead
    // of being closed as not actionable.
    if (calendarNotice(text, Clock::current().now()))
        return std::nullopt;
    return infoVerdict(text);
}

std::optional<ExtractedAction> ActionExtractor::calendarNotice(const QString &text, const QDateTime &reference)
{
    // A message is asked about more than once while it is judged; the text
    // alone decides whether it can be a notice at all.
    thread_local TextMemo<bool> mayBeNotice;
    const QString lower = text::lowercased(text);
    if (!mayBeNotice.get(lower, [&lower] {
            return !isCodeOrPromo(lower) && !isCancellation(lower) && text::matches(noticeTimePattern(), lower);
        }))
        return std::nullopt;

    const DatePhrase when = parseDatePhrase(text, reference);
    if (when.day) {
        // The day is parsed as yyyy-MM-dd. A string that does not parse gives an invalid date,
        // which keeps the notice. The comparison uses the clock's time zone, so "today" is never
        // past.
        const QDate day = QDate::fromString(*when.day, QStringLiteral("yyyy-MM-dd"));
        const QDate referenceDay = reference.toTimeZone(Clock::current().timeZone()).date();
        if (day.isValid() && day < referenceDay)
            return std::nullopt; // a notice of something already past
    }

    ExtractedAction notice;
    notice.actionable = true;
    // A notice gets a fixed confidence of 0.9. Its title is cut to 70 characters and its summary
    // to 80.
    notice.confidence = 0.9;
    notice.actionType = QStringLiteral("calendar_event");
    notice.title = noticeTitle(text);
    notice.date = when.day;
    notice.time = when.time;
    notice.category = guessCategory(text);
    notice.summary = text::firstCharacters(stripPreamble(text), 80);
    notice.judgedBy = ExtractedAction::Judge::Heuristic;
    return notice;
}

bool ActionExtractor::isCodeOrPromo(const QString &lowercasedText)
{
    static const QRegularExpression donate = text::pattern(QStringLiteral(u"\\bdonate\\b"));
    // The word boundary means "donated" or "donates" does not count, but "please donate" does.
    return text::containsAny(lowercasedText, noticeCodeAndPromoPhrases)
        || (lowercasedText.contains(u"donate") && text::matches(donate, lowercasedText));
}

bool ActionExtractor::isCancellation(const QString &lowercasedText)
{
    static const QRegularExpression cancellation = text::pattern(QStringLiteral(
        u"\\b(cancel(l?ed|l?ing)?|can'?t make it|cannot make it|won'?t make it|postpone[d]?|call(ed)? off)\\b"));
    // Every alternative above holds one of these, which is far cheaper to
    // look for than to run the pattern.
    constexpr std::array<QStringView, 4> cancellationStems{u"can", u"won", u"postpone", u"call"};
    // "reply STOP to cancel" is an opt-out instruction, not a cancellation.
    return text::containsAny(lowercasedText, cancellationStems) && text::matches(cancellation, lowercasedText)
        && !text::containsAny(lowercasedText, optOutPhrases);
}

// For example, "Hi there. Dinner moved to 7pm tomorrow. Bring wine." has three sentences. The
// second is the first with a question or a time, so the title is built from "Dinner moved to 7pm
// tomorrow. Bring wine." A one-sentence text is used whole.
QString ActionExtractor::noticeTitle(const QString &text)
{
    const QString t = text::trimmed(text);
    const QStringList parts = text::sentences(t);
    QString base = t;
    if (parts.size() >= 2) {
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (parts[i].contains(QLatin1Char('?')) || text::matches(noticeTimePattern(), parts[i])) {
                base = parts.mid(i).join(QLatin1Char(' '));
                break;
            }
        }
    }
    return text::firstCharacters(stripPreamble(base), 70);
}

bool ActionExtractor::startsWithManualKeyword(const QString &text)
{
    // A separator must follow the keyword: "velmo: buy milk" and "Velmo - call" match, "velmo buy
    // milk" does not. Leading spaces are allowed.
    static const QRegularExpression keyword = text::pattern(QStringLiteral(u"^\\s*velmo\\s*[-–—:]"), Case::Insensitive);
    return text::matches(keyword, text);
}

QString ActionExtractor::manualKeywordTitle(const QString &text)
{
    static const QRegularExpression keywordAtStart =
        text::pattern(QStringLiteral(u"^velmo\\b[\\s:,\\-–—]*"), Case::Insensitive);

    const QString t = text::trimmed(text);
    QString title = t;
    // The keyword and any separators after it are removed. For example, "velmo: buy milk" gives
    // "buy milk". If nothing remains, the whole trimmed text serves as the title.
    title.remove(keywordAtStart);
    title = text::trimmed(title);
    if (title.isEmpty())
        title = t;
    return text::firstCharacters(title, 70);
}

ExtractedAction ActionExtractor::manualKeywordAction(const QString &text)
{
    const DatePhrase when = parseDatePhrase(text, Clock::current().now());
    ExtractedAction task;
    task.actionable = true;
    // A manual keyword task always gets full confidence, with dates read from the text relative to
    // the clock's current time.
    task.confidence = 1.0;
    task.actionType = QStringLiteral("task");
    task.title = manualKeywordTitle(text);
    task.date = when.day;
    task.time = when.time;
    task.category = guessCategory(text);
    task.summary = text::firstCharacters(stripPreamble(text), 80);
    task.judgedBy = ExtractedAction::Judge::Heuristic;
    return task;
}

} // namespace velmo
