/*
 * Runs the guards that can overturn or adjust a verdict once a judge has decided. applyGuards
 * chains three stages: spam and misdirection, then title and calendar notice, then summary from
 * title. Each stage takes the previous stage's result. An actionable verdict that a guard drops is
 * replaced by a low-confidence info verdict whose summary names the guard. Most such drops are
 * also written to the debug log. Helpers split titles into keywords, look for them in the message
 * and its recent context, and keep the compiled name patterns behind a mutex so every thread
 * shares one copy.
 */
#include "extraction/judges/guard_overrides.h"

#include "extraction/judges/action_extractor.h"
#include "extraction/text/text_terms.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <optional>

namespace velmo {

namespace {

// Start of a dropped verdict's summary; the guard's name and the message substance follow it.
constexpr QStringView overridePrefix = u"classifier said ACTIONABLE, overridden by ";

// Common words and task verbs that say nothing about a title's subject, so they never count as
// evidence that the title came from the message.
constexpr std::array<QStringView, 27> titleStopWords{
    u"the", u"and", u"for", u"with", u"your", u"you", u"our", u"this", u"that", u"please", u"from", u"into",
    u"about", u"have", u"need", u"call", u"send", u"pick", u"confirm", u"schedule", u"remind", u"follow", u"check",
    u"make", u"give", u"take", u"want",
};

// The not-actionable verdict that replaces a dropped one; guard names the
// guard in the summary, base is the text the title is made from.
ExtractedAction overrideVerdict(const QString &guard, const QString &base)
{
    // The title is the first 60 characters of base after its greeting sentences are stripped.
    const QString substance = text::firstCharacters(ActionExtractor::stripPreamble(base), 60);
    ExtractedAction dropped;
    dropped.actionable = false;
    // The same confidence and type that infoVerdict gives, so a dropped verdict looks like the
    // heuristic's own not-actionable one.
    dropped.confidence = 0.1;
    dropped.actionType = QStringLiteral("info");
    dropped.title = substance;
    // The category is guessed from base as given, not from the stripped text.
    dropped.category = ActionExtractor::guessCategory(base);
    // For guard isSpamText and substance "Buy now" this gives "classifier said ACTIONABLE,
    // overridden by isSpamText — Buy now", cut to 120 characters.
    dropped.summary = text::firstCharacters(overridePrefix.toString() + guard + QStringLiteral(u" — ") + substance, 120);
    // Labelled Heuristic whichever judge made the dropped verdict. Date, time, notes and priority
    // stay absent.
    dropped.judgedBy = ExtractedAction::Judge::Heuristic;
    return dropped;
}

QString quoted(const QString &value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

bool containsAnyOf(const QString &text, const QSet<QString> &keywords)
{
    for (const QString &keyword : keywords) {
        if (text.contains(keyword))
            return true;
    }
    return false;
}

// Combining marks count as word characters, so a letter and its accent stay in one keyword.
bool isLetterMarkOrDigit(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return QChar::isLetterOrNumber(c);
    }
}

// An actionable verdict for a text that holds a calendar notice: at least 0.9
// sure, and decided by the notice unless the cloud judged it.
ExtractedAction raisedByNotice(ExtractedAction verdict, bool fromCloud)
{
    // A verdict at 0.95 keeps its confidence; one at 0.6 is raised to 0.9.
    if (!(verdict.confidence >= 0.9)) // raises a NaN too
        verdict.confidence = 0.9;
    // Only a verdict that did not come from the cloud is relabelled; a cloud verdict keeps its
    // judgedBy.
    if (!fromCloud)
        verdict.judgedBy = ExtractedAction::Judge::Heuristic;
    return verdict;
}

// The name at the start of a title, and the name after a verb of contact.
struct NamePatterns
{
    QRegularExpression narration;
    QRegularExpression contact;
};

// Built from the name (which may hold any character, so it is escaped). A
// scan passes the same name for every message, so the last name's patterns
// are kept instead of being compiled again; copies share the compiled form
// and match from any thread.
NamePatterns namePatterns(const QString &name)
{
    // The mutex guards all three statics. Only one name is kept, so alternating between two names
    // recompiles on every call.
    static QMutex mutex;
    static std::optional<QString> keptName;
    static NamePatterns kept;

    QMutexLocker locker(&mutex);
    // keptName starts empty, so the first call always compiles.
    if (keptName != name) {
        const QString escaped = QRegularExpression::escape(name);
        // Narration: the title begins with the name as a whole word.
        kept.narration = text::pattern(QStringLiteral(u"^") + escaped + QStringLiteral(u"\\b"));
        // Contact: one of these verbs, whitespace, then the name as a whole word, as in a title
        // "please call <name> back".
        kept.contact = text::pattern(
            QStringLiteral(u"\\b(call|text|email|remind|ask|tell|notify|contact|message|pick up)\\s+") + escaped
            + QStringLiteral(u"\\b"));
        kept.narration.optimize();
        kept.contact.optimize();
        keptName = name;
    }
    // The patterns are returned as a copy taken under the lock, so callers match with their own
    // copy after the lock is released.
    return kept;
}

} // namespace

ExtractedAction applyGuards(const ExtractedAction &verdict, const QString &text, const QStringList &context,
                            const std::optional<QString> &userName, bool fromCloud)
{
    // The spam and misdirection check sees the incoming verdict; the later stages see its result.
    const ExtractedAction checked = ActionExtractor::guardSpamAndMisdirection(verdict, userName);
    return ActionExtractor::guardSummaryFromTitle(
        ActionExtractor::guardTitleAndCalendar(checked, text, context, fromCloud));
}

ExtractedAction ActionExtractor::spamGuard(const ExtractedAction &verdict)
{
    // Only actionable verdicts are tested, with title and summary checked together as one text.
    if (verdict.actionable && isSolicitationOrReceipt(verdict.title + QLatin1Char(' ') + verdict.summary))
        return overrideVerdict(QStringLiteral("isSpamText"), verdict.title);
    return verdict;
}

ExtractedAction ActionExtractor::guardSpamAndMisdirection(const ExtractedAction &verdict,
                                                          const std::optional<QString> &userName)
{
    const ExtractedAction checked = spamGuard(verdict);
    // The verdict is still actionable only if the spam guard passed it, so the misdirection check
    // runs only in that case.
    if (checked.actionable) {
        if (!isMisdirectedOrNarration(checked.title, checked.summary, userName))
            return checked;
        debugLog(QStringLiteral(u"guard override: isMisdirectedOrNarration dropped an ACTIONABLE verdict — title=")
                 + quoted(checked.title) + QStringLiteral(" summary=")
                 + quoted(text::firstCharacters(checked.summary, 60)) + QStringLiteral(" userName=")
                 + userName.value_or(QStringLiteral("nil")));
        return overrideVerdict(QStringLiteral("isMisdirectedOrNarration"), checked.title);
    }
    // An actionable input that reaches this point was dropped by the spam guard. A not-actionable
    // input comes back unchanged and is not logged.
    if (verdict.actionable) {
        debugLog(QStringLiteral(u"guard override: spamGuard dropped an ACTIONABLE verdict — title=")
                 + quoted(verdict.title) + QStringLiteral(" summary=")
                 + quoted(text::firstCharacters(verdict.summary, 60)));
    }
    return checked;
}

bool isMisdirectedOrNarration(const QString &title, const QString &summary, const std::optional<QString> &userName)
{
    // No name, or a name of spaces only, disables the check.
    if (!userName || text::trimmedOfSpaces(*userName).isEmpty())
        return false;
    // Lowercasing both the name and the texts makes the match independent of how the name was
    // typed.
    const QString name = text::lowercased(text::trimmed(*userName));
    if (name.isEmpty())
        return false; // a name of line breaks alone would match every title
    const QString lowerTitle = text::lowercased(title);
    const QString lowerSummary = text::lowercased(summary);
    // Both patterns need the name itself; most texts do not hold it.
    if (!lowerTitle.contains(name) && !lowerSummary.contains(name))
        return false;

    const NamePatterns patterns = namePatterns(name);
    // Narration is tested on the title only; the contact pattern is tried on the title and then on
    // the summary.
    if (text::matches(patterns.narration, lowerTitle))
        return true;
    if (!lowerTitle.isEmpty() && text::matches(patterns.contact, lowerTitle))
        return true;
    return !lowerSummary.isEmpty() && text::matches(patterns.contact, lowerSummary);
}

QSet<QString> ActionExtractor::titleKeywords(const QString &title)
{
    const QString lower = text::lowercased(title);
    QSet<QString> keywords;
    // keep takes the half-open range [from, to). A piece counts only if text::characterCount gives
    // more than three and it is not a stop word.
    const auto keep = [&](qsizetype from, qsizetype to) {
        const QString piece = lower.mid(from, to - from);
        if (text::characterCount(piece) > 3
            && std::find(titleStopWords.begin(), titleStopWords.end(), QStringView(piece)) == titleStopWords.end())
            keywords.insert(piece);
    };
    qsizetype start = -1;
    // nextCodePoint moves i past one code point, and at keeps where that code point began. For
    // "fix the roof leak", fix and the are too short, so the result is {roof, leak}.
    for (qsizetype i = 0; i < lower.size();) {
        const qsizetype at = i;
        if (isLetterMarkOrDigit(text::nextCodePoint(lower, i))) {
            if (start < 0)
                start = at;
        } else if (start >= 0) {
            keep(start, at);
            start = -1;
        }
    }
    // A word that runs to the end of the title is never followed by a separator, so it is closed
    // here.
    if (start >= 0)
        keep(start, lower.size());
    return keywords;
}

bool isMisattributedTitle(const QString &title, const QString &text, const QStringList &context)
{
    const QSet<QString> keywords = ActionExtractor::titleKeywords(title);
    // With no keywords, as for the title "Call me", there is nothing to test and the title is let
    // through.
    if (keywords.isEmpty())
        return false;
    // This is a substring test, so the keyword leak is found inside leaking.
    if (containsAnyOf(text::lowercased(text), keywords))
        return false;
    // Takes the last six context lines joined by spaces, or all of them when there are fewer.
    const QString tail = text::lowercased(context.mid(std::max<qsizetype>(0, context.size() - 6)).join(QLatin1Char(' ')));
    // No context, and no keyword found in the message, means the title is misattributed.
    if (tail.isEmpty())
        return true;
    return !containsAnyOf(tail, keywords);
}

ExtractedAction ActionExtractor::guardTitleAndCalendar(const ExtractedAction &verdict, const QString &text,
                                                       const QStringList &context, bool fromCloud)
{
    // The notice is read once, against the current clock, because every branch below may use it.
    const std::optional<ExtractedAction> notice = calendarNotice(text, Clock::current().now());
    if (verdict.actionable && isMisattributedTitle(verdict.title, text, context)) {
        // A non-cloud verdict with a misattributed title is replaced by the calendar notice when
        // there is one. A cloud verdict is never replaced this way.
        if (!fromCloud && notice)
            return *notice;
        debugLog(QStringLiteral(u"guard override: isMisattributedTitle dropped an ACTIONABLE verdict — title=")
                 + quoted(verdict.title) + QStringLiteral(" message=") + quoted(text::firstCharacters(text, 60)));
        return overrideVerdict(QStringLiteral("isMisattributedTitle"), text);
    }
    if (!verdict.actionable)
        return !fromCloud && notice ? *notice : verdict;
    // An actionable verdict that passed the title check keeps its fields, and only has its
    // confidence raised when a notice exists.
    return notice ? raisedByNotice(verdict, fromCloud) : verdict;
}

ExtractedAction ActionExtractor::guardSummaryFromTitle(const ExtractedAction &verdict)
{
    // Only an actionable verdict with a non-empty title has its summary replaced by the title.
    if (!verdict.actionable || verdict.title.isEmpty())
        return verdict;
    ExtractedAction result = verdict;
    result.summary = result.title;
    return result;
}

} // namespace velmo
