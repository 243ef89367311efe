/*
 * Judges one message with the on-device model, turns its structured reply into a verdict, and
 * falls back to the keyword rules on any failure. budgetPromptContext truncates the text and keeps
 * as much recent history as fits. buildJudgmentPrompt lays out the prompt, judgeOnDevice makes the
 * request, and actionFromGenerated normalizes the generated value. Failures go into one
 * process-wide record guarded by a mutex; only the first one's text is kept, logged and reported.
 */
#include "extraction/judges/on_device_judge.h"

#include "backend/error_reporter.h"
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/heuristic_verdict.h"
#include "extraction/judges/judgment_prompts.h"
#include "extraction/text/text_terms.h"
#include "foundation/time/clock.h"
#include "foundation/time/date_phrase_parser.h"
#include "foundation/debug_log.h"
#include "platform/on_device_model.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QtNumeric>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// These are the message characters kept before truncation, the total characters allowed for text
// plus history, and the stored length of the first error.
constexpr qsizetype textLimit = 2500;
constexpr qsizetype promptBudget = 4000;
constexpr qsizetype firstErrorLimit = 300;

struct FailureRecord
{
    QMutex mutex;
    qint64 count = 0;
    std::optional<QString> firstError;
};

FailureRecord &failureRecord()
{
    // A function-local static, so the record is built on first use and initialized only once, even
    // when several threads reach it together.
    static FailureRecord record;
    return record;
}

QString nameOrUser(const std::optional<QString> &userName)
{
    return userName && !userName->isEmpty() ? *userName : u"the user"_s;
}

} // namespace

bool ActionExtractor::isOnDeviceModelAvailable()
{
    return OnDeviceModel::current().isAvailable();
}

// For example, a 3000-character text becomes 2500 characters plus "…", which is 2501 characters,
// leaving 1499 of room. With history lines of 600, 500 and 700 characters (oldest first), the 700
// line costs 701 (room 798), the 500 line costs 501 (room 297), and the 600 line needs 601, so
// only the last two lines are kept.
ActionExtractor::BudgetedPrompt ActionExtractor::budgetPromptContext(const QString &text, const QStringList &context)
{
    BudgetedPrompt budgeted;
    budgeted.text = text::characterCount(text) > textLimit ? text::firstCharacters(text, textLimit) + u"…"_s : text;
    qsizetype room = promptBudget - text::characterCount(budgeted.text);
    // When there is no room left, the history is dropped entirely and only the possibly truncated
    // text goes into the prompt.
    if (room <= 0)
        return budgeted;
    qsizetype firstKept = context.size();
    // The walk runs from the newest line backwards, so the lines nearest the message survive. Each
    // line costs one extra character for its newline. The walk stops at the first line that does
    // not fit, so an older, shorter line beyond it is never kept.
    while (firstKept > 0) {
        const qsizetype needed = text::characterCount(context.at(firstKept - 1)) + 1;
        if (room < needed)
            break;
        room -= needed;
        --firstKept;
    }
    budgeted.context = context.mid(firstKept);
    return budgeted;
}

QString buildJudgmentPrompt(const QString &text, const std::optional<QString> &sender, const QStringList &context,
                            const std::optional<QString> &userName)
{
    const QString name = nameOrUser(userName);
    QStringList lines{u"You are screening one message in "_s + name
                          + u"'s iMessages. In the conversation below, \"me\" is "_s + name
                          + u" (the user); every other label is the person who sent it."_s,
                      QString()};
    // With history, the prompt fences it off as context only and points the model at the new
    // message. Without history, the message stands alone, with its sender in parentheses.
    if (!context.isEmpty()) {
        lines << u"EARLIER HISTORY (context only — do NOT extract tasks/dates from here):"_s;
        lines << context;
        lines << QString() << u"——— NEW MESSAGE (extract ONLY from this) ———"_s;
        lines << u"Evaluate the most recent message"_s + (sender ? u" from "_s + *sender : QString())
                + u" (NOT one from \"me\"): "_s + text;
    } else {
        lines << u"Message"_s + (sender ? u" (from "_s + *sender + u")"_s : QString()) + u": "_s + text;
    }
    // The gate letters refer to the screener instructions that the model receives with this
    // prompt.
    lines << QString() << u"Decide if THIS message is a genuine, unresolved action item for "_s + name
            + u". Apply all gates A–G."_s;
    return lines.join(u'\n');
}

ExtractedAction actionFromGenerated(const GenAction &generated, const QString &text)
{
    const DatePhrase when = parseDatePhrase(text, Clock::current().now());
    ExtractedAction action;
    action.actionable = generated.actionable;
    // std::clamp would pass NaN through unchanged, so NaN is mapped to 0 first. For example, 1.3
    // becomes 1.0 and -0.2 becomes 0.0.
    action.confidence = qIsNaN(generated.confidence) ? 0.0 : std::clamp(generated.confidence, 0.0, 1.0);
    action.actionType = ActionExtractor::normalizeActionType(generated.actionType);
    action.title = text::trimmed(generated.title);
    action.date = ActionExtractor::cleanOptionalText(generated.date);
    // A date or time the model leaves empty is filled from the dates read out of the whole text,
    // relative to the clock's current time.
    if (!action.date)
        action.date = when.day;
    action.time = ActionExtractor::cleanOptionalText(generated.time);
    if (!action.time)
        action.time = when.time;
    action.notes = ActionExtractor::cleanOptionalText(generated.notes);
    // Only the exact strings Work and Personal are accepted. Any other category, including a
    // lowercase "work", is replaced by a guess made from the text.
    action.category = generated.category == u"Work" || generated.category == u"Personal"
        ? generated.category
        : ActionExtractor::guessCategory(text);
    action.summary = text::trimmed(generated.summary);
    action.replyWorthy = false;
    // The priority is set only when the model says "high", in any letter case. Any other value
    // leaves the field at its default.
    if (text::lowercased(generated.priority) == u"high")
        action.priority = u"high"_s;
    action.judgedBy = ExtractedAction::Judge::Model;
    action.degraded = false;
    return action;
}

QCoro::Task<ExtractedAction> judgeOnDevice(QString text, std::optional<QString> sender, QStringList context,
                                           std::optional<QString> userName)
{
    const ActionExtractor::BudgetedPrompt budgeted = ActionExtractor::budgetPromptContext(text, context);
    OnDeviceModel &model = OnDeviceModel::current();
    OnDeviceResult<QJsonObject> reply = co_await model.generate(
        onDeviceScreenerInstructions(), buildJudgmentPrompt(budgeted.text, sender, budgeted.context, userName),
        GenAction::generationSchema());
    // The request is retried once, with the same budgeted text and no history, only when the error
    // text names the context-window error. A failure of the retry, of whatever kind, is counted
    // below.
    if (!reply.ok() && reply.error().contains(QLatin1String(OnDeviceModel::contextWindowError))) {
        reply = co_await model.generate(onDeviceScreenerInstructions(),
                                        buildJudgmentPrompt(budgeted.text, sender, {}, userName),
                                        GenAction::generationSchema());
    }
    if (!reply.ok()) {
        recordOnDeviceFailure(reply.error());
        // The fallback judges the full text, not the budget-truncated text the model saw.
        co_return heuristicVerdict(text);
    }
    const std::optional<GenAction> generated = GenAction::fromGenerated(reply.value());
    if (!generated) {
        recordOnDeviceFailure(u"The generated value does not match the GenAction schema."_s);
        co_return heuristicVerdict(text);
    }
    co_return actionFromGenerated(*generated, text);
}

void recordOnDeviceFailure(const QString &error)
{
    FailureRecord &record = failureRecord();
    QMutexLocker locker(&record.mutex);
    // The count grows on every call, but only the call that finds it at zero goes on to store, log
    // and report.
    if (record.count++ != 0)
        return;
    const QString stored = text::firstCharacters(error, firstErrorLimit);
    record.firstError = stored;
    // The lock is released before logging and posting, so other threads recording failures are not
    // held up by them.
    locker.unlock();

    debugLog(u"⚠️ on-device model FAILED — falling back to the keyword filter for every message this run. "
             "First error: "_s
             + (stored.isEmpty() ? u"?"_s : stored));
    // Reported from the main thread; the caller does not wait for it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [stored] {
            // This runs on the application object's thread once its event loop picks up the queued
            // call. stored is captured by value, so it outlives this function.
            ErrorReporter::shared().report(ErrorReporter::Subsystem::scanner, u"on_device_model_failed: "_s + stored,
                                           ErrorReporter::Severity::critical, {{u"op"_s, u"on_device_judgment"_s}});
        },
        Qt::QueuedConnection);
}

OnDeviceFailures onDeviceFailures()
{
    FailureRecord &record = failureRecord();
    const QMutexLocker locker(&record.mutex);
    // Both fields are read under the lock, so the count and the first error describe the same
    // moment.
    return {record.count, record.firstError};
}

void resetOnDeviceFailuresForTesting()
{
    FailureRecord &record = failureRecord();
    const QMutexLocker locker(&record.mutex);
    record.count = 0;
    record.firstError.reset();
}

} // namespace velmo
