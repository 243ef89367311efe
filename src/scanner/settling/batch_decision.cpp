/*
 * Settles a batch's verdicts one at a time into filtered lines, merges into known items, or new
 * pending rows. decideBatch() runs settleBatch() and then writes the trace buffers, and
 * settleBatch() feeds each verdict to settle(). settle() counts the judge and cleans the title. It
 * raises the confidence for reacted messages and works out the bar. Then it filters in order: not
 * actionable, below the bar, group-chat strictness, and an existing reminder. Only after that does
 * it wait for an insert on its way, before checking the known items for a duplicate. Everything it
 * decides goes into m_run: the filtered count, the away candidates, the known items and the
 * pending inserts that finishBatch() writes.
 */
#include "scanner/scanner_service.h"

#include "ai/filter_trace.h"
#include "backend/supabase_service.h"
#include "extraction/judges/situation_summary.h"
#include "foundation/time/clock.h"
#include "foundation/settings/velmo_settings.h"
#include "records/uuid_text.h"
#include "scanner/settling/date_grounding.h"
#include "scanner/settling/dedup_trace.h"
#include "scanner/logging_p.h"
#include "scanner/scan_constants.h"
#include "scanner/run/scan_failure.h"
#include "scanner/settling/sender_bar.h"
#include "scanner/units/unit_selection.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Added to an actionable verdict's confidence when the unit holds a reacted message, capped at 1.
// Example: 0.85 becomes 0.93.
constexpr double reactionBoost = 0.08;
// The lowest bar any verdict faces, whatever the sensitivity or judge.
constexpr double floorBar = 0.6;
// Keyword and gate verdicts are surer of little: they need this whatever the
// user's sensitivity.
constexpr double unjudgedBar = 0.9;
// Chat size counts the other participants plus the user, so 3 means at least two others.
constexpr qint64 smallestGroup = 3;

double sensitivityBar(FilterSensitivity sensitivity)
{
    // Balanced and any value not listed fall through to 0.75.
    switch (sensitivity) {
    case FilterSensitivity::conservative:
        return 0.9;
    case FilterSensitivity::permissive:
        return 0.6;
    case FilterSensitivity::balanced:
        break;
    }
    return 0.75;
}

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// A confidence outside 0 to 1 cannot be compared with the bars or stored:
// NaN counts as no confidence at all.
double usableConfidence(double confidence)
{
    // Example: 1.4 becomes 1.0, -0.2 becomes 0, and NaN becomes 0.
    if (std::isnan(confidence))
        return 0;
    return std::clamp(confidence, 0.0, 1.0);
}

std::optional<QString> withReactionNote(const std::optional<QString> &notes)
{
    const QString note = u"boosted by your reaction"_s;
    // Existing notes keep their text and gain the note after a separator: "call back" becomes
    // "call back · boosted by your reaction".
    if (!notes || notes->isEmpty())
        return note;
    return *notes + u" · "_s + note;
}

// A field of a known item keeps its own value unless it is blank.
std::optional<QString> ownOr(const std::optional<QString> &own, const std::optional<QString> &offered)
{
    return own && nonBlank(*own) ? own : offered;
}

QString quoted(const QString &text)
{
    return u"\""_s + text + u"\""_s;
}

} // namespace

QCoro::Task<> ScannerService::decideBatch(QList<JudgedSegment> results)
{
    co_await settleBatch(std::move(results));
    // The batch's trace lines in one write.
    flushTraces();
}

QCoro::Task<> ScannerService::settleBatch(QList<JudgedSegment> results)
{
    // A dry run judges nothing, so it has nothing to settle.
    if (!m_run.userId)
        co_return;
    // Read once: the batch settles against one bar, and a settings read per
    // verdict adds up over a long backlog.
    const FilterSensitivity sensitivity = VelmoSettings::load().filterSensitivity;
    // Verdicts settle in their given order. A degraded one marks the batch so that decideCursor()
    // holds the cursor.
    for (const JudgedSegment &result : results) {
        if (result.action.degraded)
            m_run.batchDegraded = true;
        co_await settle(result, sensitivity);
        // A failed insert stops settling, and the remaining verdicts of the batch are dropped.
        if (m_insertFailed)
            co_return;
    }
}

QCoro::Task<> ScannerService::settle(JudgedSegment result, FilterSensitivity sensitivity)
{
    ScanRun &run = m_run;
    const ExtractedAction &verdict = result.action;
    const ThreadUnit &unit = result.unit;
    // A verdict without messages is neither counted nor traced.
    if (unit.messages.isEmpty()) {
        qCWarning(lcScanner) << "a verdict without messages was not settled";
        co_return;
    }
    // Verdicts from any other judge add to neither count.
    if (verdict.judgedBy == ExtractedAction::Judge::Model)
        ++run.aiJudgments;
    else if (verdict.judgedBy == ExtractedAction::Judge::Heuristic)
        ++run.heuristicJudgments;

    const std::optional<QString> sender = unit.sender();
    const std::optional<QString> chatGUID = unit.chatGUID();
    const QString unitText = unit.text();
    const QString title = ActionExtractor::cleanTitle(verdict.title, sender, contactName(sender, run.contactNames));

    double confidence = usableConfidence(verdict.confidence);
    std::optional<QString> notes = verdict.notes;
    // Only actionable verdicts are boosted, so the boost cannot lift a non-actionable verdict into
    // a reply candidate.
    if (verdict.actionable && unitHasReactedMessage(unit, run.reactedGUIDs)) {
        confidence = std::min(1.0, confidence + reactionBoost);
        notes = withReactionNote(notes);
    }

    const std::optional<double> senderBarValue = senderBar(sender, run.barsBySender);
    // Model verdicts face the sensitivity bar, and all others face 0.9. A sender's bar can only
    // raise it. Example: a balanced model verdict faces 0.75, or 0.8 when the sender's bar is 0.8.
    const double base =
        std::max(floorBar, verdict.isModelJudged() ? sensitivityBar(sensitivity)
                                                   : unjudgedBar);
    const double bar = std::max(base, senderBarValue.value_or(0));
    const QString label = verdict.degraded ? u"fallback judge (degraded)"_s
        : verdict.isModelJudged()         ? u"AI"_s
                                          : u"heuristic"_s;

    // Captures by reference, so each trace line shows the confidence after any reaction boost.
    const auto trace = [&](bool surfaced, const QString &reason) {
        FilterTraceEntry entry;
        entry.at = Clock::current().now();
        entry.sender = sender;
        entry.text = unitText;
        entry.score = confidence;
        entry.actionType = verdict.actionType;
        entry.title = title;
        entry.surfaced = surfaced;
        entry.reason = reason;
        entry.segIndex = result.segIndex;
        m_trace.append(entry);
    };
    // Each filtered verdict adds one to itemsFiltered and leaves one trace line marked not
    // surfaced.
    const auto filter = [&](const QString &reason) {
        trace(false, reason);
        ++run.result.itemsFiltered;
    };
    // Every segment of a unit offers the same last message's guid, and finishBatch() keeps only
    // the last row per id.
    const auto offerForReply = [&] {
        if (!verdict.replyWorthy || !sender)
            return;
        SupabaseService::AwayCandidateRow row;
        row.user_id = uuidText(*run.userId);
        row.source_id = unit.lastMessage().guid;
        row.handle = *sender;
        row.message_at = unit.lastMessage().date;
        row.reply_worthy = true;
        row.confidence = confidence;
        row.actionable = verdict.actionable;
        row.verdict = verdict.actionable ? u"below bar"_s : u"not actionable"_s;
        run.awayCandidates.append(row);
    };

    if (!verdict.actionable) {
        filter(u"not actionable ("_s + label + u")"_s);
        offerForReply();
        co_return;
    }
    if (!(confidence >= bar)) {
        // The reason names the sender bar only when that bar set the final value.
        const bool bySender = senderBarValue && bar == *senderBarValue;
        // Counts verdicts the base bar would have passed but the sender's bar stopped. Example:
        // base 0.75, sender bar 0.85 and confidence 0.8 count here.
        if (confidence >= base)
            run.senderBarSuppressed = run.senderBarSuppressed.value_or(0) + 1;
        filter(u"below "_s + (bySender ? u"sender bar"_s : u"confidence bar"_s) + u" "_s + twoDecimals(bar) + u" ("_s
               + label + u")"_s);
        offerForReply();
        co_return;
    }

    std::optional<QString> groupName;
    std::optional<ChatDatabase::ChatInfo> info;
    // Chat details are kept per chat for the scan. A failed read is not kept, so later verdicts
    // from that chat read it again.
    if (chatGUID) {
        if (const auto kept = run.chatInfos.constFind(*chatGUID); kept != run.chatInfos.constEnd()) {
            info = *kept;
        } else {
            info = co_await chatInfo(*chatGUID);
            if (info)
                run.chatInfos.insert(*chatGUID, *info);
        }
    }
    // An unknown chat counts as one-to-one (2) and skips group strictness. Example: 3 other
    // participants give 4.
    const qint64 chatSize = info ? info->participants.size() + 1 : 2;
    if (chatSize >= smallestGroup) {
        const bool addressed = ScanDedup::addressedToMe(unitText, run.nicknames);
        const QString work = u"Work"_s;
        const bool workSignal =
            ActionExtractor::guessCategory(title) == work || ActionExtractor::guessCategory(unitText) == work;
        // A verdict stopped here is filtered without being offered as a reply candidate.
        if (!ScanDedup::groupChatBar(chatSize, addressed, workSignal, startsWithManualKeyword(unitText), confidence,
                                     bar)) {
            filter(u"group-chat strictness ("_s + QString::number(chatSize)
                   + u" ppl, no name/work/velmo signal)"_s);
            co_return;
        }
        // A size of 3 or more arises only from read chat details, so info is set here. Without a
        // display name, the name reads like "Group of 4".
        groupName = info->displayName && !info->displayName->isEmpty() ? *info->displayName
                                                                       : u"Group of "_s + QString::number(chatSize);
    }

    // Reminder duplicates are filtered before waiting for an insert, so they never wait on or
    // write to the backend.
    if (ScanDedup::matchesExistingReminder(title, run.reminderTitles)) {
        filter(u"duplicate of an existing reminder"_s);
        co_return;
    }
    // From here the verdict may write to the backend or ask for a summary:
    // only once the insert before it is written.
    if (!co_await landInsert())
        co_return;

    // The dedup trace records the cleaned title, not the judge's raw one.
    ExtractedAction traced = verdict;
    traced.title = title;
    const ScanDedup::Match found = ScanDedup::closestMatch(title, sender, verdict.actionType, chatGUID,
                                                               run.knownItems, run.seenTitles);
    const std::optional<QString> date = groundedDate(verdict.date, unitText);
    const QString destination = verdict.displayCategory();
    const QPointer<SupabaseService> &backend = m_services.backend;

    // Only a pending survivor can be merged. Any other match is suppressed, at most raising the
    // stored confidence.
    if (found.index) {
        const ScanDedup::SeenItem survivor = run.knownItems.at(*found.index);
        std::optional<SupabaseService::ItemUpdate> update;
        if (survivor.status == u"pending"_s)
            update = ScanDedup::merge(survivor, title, date, verdict.time, confidence, destination, notes);
        QString outcome;
        if (update) {
            // Items surfaced earlier in this scan have no id, so only their local copy changes. A
            // failed update is reported, and the local merge still happens.
            if (survivor.id && backend) {
                try {
                    co_await backend->updatePendingItem(*survivor.id, *update);
                } catch (const std::exception &error) {
                    ScanFailure::mergeUpdateFailed(*survivor.id, error);
                }
            }
            // Settling is one verdict at a time, so the position still holds.
            ScanDedup::SeenItem &item = run.knownItems[*found.index];
            item.date = ownOr(item.date, date);
            item.time = ownOr(item.time, verdict.time);
            item.destination = ownOr(item.destination, destination);
            item.notes = ownOr(item.notes, notes);
            // The local title changes only when the new one is richer, and the confidence keeps
            // the higher of the two.
            if (ScanDedup::richerTitle(title, survivor.title))
                item.title = title;
            item.confidence = std::max(survivor.confidence, confidence);
            outcome = u"merged"_s;
            filter(u"merged into richer survivor "_s + quoted(survivor.title));
        } else {
            // Only a higher confidence is sent, and only for a survivor with an id.
            if (confidence > survivor.confidence && survivor.id && backend) {
                SupabaseService::ItemUpdate bump;
                bump.confidenceScore = confidence;
                try {
                    co_await backend->updatePendingItem(*survivor.id, bump);
                } catch (const std::exception &error) {
                    ScanFailure::confidenceBumpFailed(*survivor.id, error);
                }
            }
            outcome = u"suppressed"_s;
            filter(u"de-dup (matched "_s + quoted(survivor.title) + u")"_s);
        }
        // Each matched verdict leaves one dedup-trace line with its outcome and the comparisons
        // made.
        recordDedupDecision(m_dedupTrace, traced, unit.messages, found.comparisons, outcome, found.index,
                            found.compared);
        co_return;
    }

    trace(true, u"surfaced — "_s + (verdict.isModelJudged() ? u"AI"_s : u"heuristic"_s) + u", conf "_s
                    + twoDecimals(confidence) + u" ≥ "_s + twoDecimals(bar));
    // The new item has no id yet, so later verdicts of this scan can merge into it only locally.
    run.knownItems.append(ScanDedup::SeenItem{title, std::nullopt, confidence, sender, verdict.actionType, date,
                                              verdict.time, destination, notes, u"pending"_s, chatGUID});
    const ChatDatabase::RawMessage last = unit.lastMessage();
    QString sourceId = last.guid;
    // Segments after the first get their index appended, so the ids stay distinct: "g", "g#1",
    // "g#2".
    if (result.segIndex != 0)
        sourceId += u"#"_s + QString::number(result.segIndex);
    // A summary is asked for only for verdicts that will be kept, after any insert on its way has
    // landed.
    const std::optional<QString> summary =
        co_await summarizeSituation(run.extractor, title, unitText, sender, result.context, run.userName);

    PendingItemInsert row;
    row.userId = *run.userId;
    row.replyWorthy = verdict.replyWorthy;
    row.sourceType = QString::fromLatin1(scanSourceType);
    row.sourceId = sourceId;
    row.sourceDate = last.date;
    row.aiSummary = verdict.summary;
    row.confidenceScore = confidence;
    row.suggestedDestination = destination;
    row.actionType = verdict.actionType;
    row.suggestedTitle = title;
    row.suggestedDate = date;
    row.suggestedTime = verdict.time;
    row.suggestedNotes = notes;
    row.sender = sender;
    row.contextSummary = summary;
    row.groupName = groupName;
    row.priority = verdict.priority;
    // The row waits in pendingInserts until finishBatch() writes the batch.
    run.pendingInserts.append(row);
    recordDedupDecision(m_dedupTrace, traced, unit.messages, found.comparisons, u"kept"_s, std::nullopt,
                        found.compared);
}

} // namespace velmo
