/*
 * Screens texts the user sent for dated commitments and turns a model's verdict on them into an
 * extracted item. outboundGate is a local filter meant to run before any model call. judgeOutbound
 * pairs the outbound system prompt with the user prompt from buildOutboundJudgmentPrompt, runs one
 * cloud call with retries and parses the reply. makeOutboundItem then accepts or rejects that
 * judgment and fills a missing date or time from the text's own date phrase, while proxy failures
 * go into the one shared state outboundCaptureState returns.
 */
#include "extraction/outbound/outbound_capture.h"

#include "extraction/judges/cloud_judge.h"

#include "ai/cloud_call.h"
#include "ai/managed_proxy_state.h"
#include "ai/model_request.h"
#include "ai/reply_diagnostics.h"
#include "backend/error_reporter.h"
#include "extraction/judges/judgment_prompts.h"
#include "extraction/text/text_terms.h"
#include "foundation/time/clock.h"
#include "foundation/time/date_phrase_parser.h"

#include <array>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace velmo {

namespace {

constexpr int attempts = 2;
constexpr qint64 maxTokens = 1024;
constexpr std::chrono::milliseconds retryPause = 400ms;
// An actionable judgment below this is still rejected: 0.59 gives a not-actionable item, while
// 0.60 is accepted.
constexpr double acceptedConfidence = 0.60;
const QString requestStage = u"judgment"_s;
const QString usageStage = u"outbound"_s;
const QString diagnosticsStage = u"judgment_outbound"_s;

// Matched as plain substrings of the lowercased text, so short entries such as "start" also hit
// longer words that contain them.
constexpr std::array<QStringView, 33> gatePhrases{
    u"penciled in", u"pencil",       u"i'll have",   u"i will have", u"we'll start",  u"we will start",
    u"start",       u"we're starting", u"kicking off", u"walk thru",   u"walk through", u"walkthrough",
    u"scheduled",   u"i'll send",    u"i'll drop",   u"i'll get",    u"i'll bring",   u"i'll come",
    u"i'll swing",  u"i'll stop",    u"deadline",    u"no later than", u"by end of",  u"by eod",
    u"eod",         u"cob",          u"by monday",   u"by tuesday",  u"by wednesday", u"by thursday",
    u"by friday",   u"by saturday",  u"by sunday",
};

// Built once on first use and case-insensitive, so "Sept 8" and "jan. 12" match, and the trailing
// letters let a full month name through.
const QRegularExpression &monthDayPattern()
{
    static const QRegularExpression pattern =
        text::pattern(u"(?i)\\b(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\\.?\\s+\\d{1,2}"_s);
    return pattern;
}

QString orDefault(const std::optional<QString> &value, const QString &fallback)
{
    return value && !value->isEmpty() ? *value : fallback;
}

} // namespace

bool outboundGate(const QString &text)
{
    const QString t = text::trimmed(text::lowercased(text));
    // Texts under four characters are rejected before any phrase or date work.
    if (text::characterCount(t) < 4)
        return false;
    bool phraseHit = false;
    for (const QStringView phrase : gatePhrases) {
        if (t.contains(phrase)) {
            phraseHit = true;
            break;
        }
    }
    const qsizetype wordCount = text::letterDigitWords(t).size();
    const bool isQuestion = t.endsWith(u'?');
    // This runs before the date parse, so a short question with no listed phrase, such as
    // "Monday?", is dropped even though it names a day.
    if (!phraseHit && isQuestion && wordCount < 4)
        return false;
    // The parser and the month pattern get the original text, not the lowercased copy, and a day
    // or time found here passes the text on its own.
    const DatePhrase when = parseDatePhrase(text, Clock::current().now());
    if (when.day || when.time)
        return true;
    return phraseHit || text::matches(monthDayPattern(), text);
}

QString buildOutboundJudgmentPrompt(const QString &text, const std::optional<QString> &recipient,
                                    const QStringList &threadLines, const std::optional<QString> &userName)
{
    const QString user = orDefault(userName, u"the user"_s);
    const QString to = orDefault(recipient, u"a contact"_s);
    QStringList lines{u"You are screening a message "_s + user + u" SENT to "_s + to + u". \"me\" is "_s + user
                      + u" (the sender)."_s};
    // With no thread, the whole block and its gate E instruction are left out.
    if (!threadLines.isEmpty()) {
        lines << QString()
              << u"RECENT THREAD (\"me:\" = "_s + user
                    + u"). You MAY resolve the commitment's WHEN and WHERE from the user's OWN \"me:\" messages here "
                      "(quote them verbatim into notes, gate E); do NOT take the ACTION from here, and NEVER resolve "
                      "from the other person's messages:"_s;
        lines << threadLines;
    }
    lines << QString()
          << u"MESSAGE "_s + user + u" SENT to "_s + to + u" (the commitment/action comes from THIS message): "_s + text;
    lines << QString() << u"Decide if "_s + user + u" committed to or scheduled something to remember. Apply all gates A–E."_s;
    return lines.join(u'\n');
}

ManagedProxyState &outboundCaptureState()
{
    static ManagedProxyState state;
    return state;
}

QCoro::Task<std::optional<ActionExtractor::RawModelJudgment>>
judgeOutbound(QString text, std::optional<QString> recipient, QStringList threadLines,
              std::optional<QString> userName, CloudRoute route, CloudCallOptions options)
{
    // Read before route is moved into runCloudCall below.
    const bool proxied = route.proxied();
    CloudCall call;
    call.system = outboundSystemPrompt();
    call.user = buildOutboundJudgmentPrompt(text, recipient, threadLines, userName);
    call.maxTokens = maxTokens;
    call.proxyStage = requestStage;
    call.usageStage = usageStage;
    call.options = std::move(options);
    call.attempts = attempts;
    call.pauses = {retryPause};
    call.retryEveryStatus = true;
    // A reply counts as usable only when it parses as a judgment, so an unparseable answer can be
    // retried like a failed status.
    call.usable = [](const QString &reply) { return ActionExtractor::parseJudgmentReply(reply).has_value(); };
    call.retryUnusable = true;

    const CloudCallOutcome outcome = co_await runCloudCall(std::move(route), std::move(call));
    if (outcome.kind == CloudCallOutcome::Kind::answered)
        co_return ActionExtractor::parseJudgmentReply(outcome.parse.text);
    // Only proxied failures are recorded, and into the outbound state.
    if (proxied)
        recordJudgmentFallthrough(outboundCaptureState(), outcome, diagnosticsStage, maxTokens);
    co_return std::nullopt;
}

ExtractedAction makeOutboundItem(const std::optional<ActionExtractor::RawModelJudgment> &judgment, const QString &text)
{
    ExtractedAction item;
    item.replyWorthy = false;
    item.judgedBy = ExtractedAction::Judge::Model;
    item.degraded = false;
    // All four must hold, so a missing judgment, an actionable false, a confidence under 0.60 or
    // an empty title each gives the rejected item.
    const bool accepted =
        judgment && judgment->actionable && judgment->confidence >= acceptedConfidence && !judgment->title.isEmpty();
    if (!accepted) {
        item.actionable = false;
        // Rejected items keep the model's confidence, or 0.1 with no judgment, and take the text's
        // first 60 and 80 characters as title and summary.
        item.confidence = judgment ? judgment->confidence : 0.1;
        item.actionType = u"info"_s;
        item.title = text::firstCharacters(text, 60);
        item.summary = text::firstCharacters(text, 80);
        item.category = u"Personal"_s;
        return item;
    }
    // Parsed only for accepted items; it fills a date or time only where the model's cleaned value
    // is absent.
    const DatePhrase when = parseDatePhrase(text, Clock::current().now());
    item.actionable = true;
    item.confidence = judgment->confidence;
    // Any other action type, including "info" on an actionable verdict, is stored as info.
    item.actionType = judgment->actionType == u"task" || judgment->actionType == u"calendar_event"
        ? judgment->actionType
        : u"info"_s;
    item.title = judgment->title;
    item.summary = judgment->title;
    item.date = ActionExtractor::cleanOptionalText(judgment->date);
    if (!item.date)
        item.date = when.day;
    item.time = ActionExtractor::cleanOptionalText(judgment->time);
    if (!item.time)
        item.time = when.time;
    item.notes = judgment->notes;
    // An unknown category becomes Work here, while the rejected path always uses Personal.
    item.category = judgment->category == u"Work" || judgment->category == u"Personal" ? judgment->category : u"Work"_s;
    return item;
}

} // namespace velmo
