/*
 * Runs a scan audit over recent messages without surfacing anything. Messages in the lookback
 * window are read in pages on a worker thread and grouped into thread units. Chat descriptions,
 * thread context, contact names, existing reminder titles and a dedup seed are then gathered, and
 * each unit is judged in turn. Every message of a unit becomes a workbook row carrying the unit's
 * flag or skip decision and reason. collect() returns the filled workbook, and run() also builds
 * it on a worker thread. The static helpers hold the decision and display rules the loop applies,
 * and flagged units join the seen list so later matching units are skipped.
 */
#include "diagnostics/scan_audit_runner.h"

#include "ai/cloud_budget.h"
#include "ai/key_validation.h"
#include "backend/backend_error.h"
#include "backend/supabase_service.h"
#include "diagnostics/logging_p.h"
#include "diagnostics/scan_audit_workbook.h"
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/judge_message.h"
#include "extraction/judges/on_device_judge.h"
#include "foundation/time/clock.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/calendar/event_kit_service.h"
#include "mac/messages/contact_resolver.h"
#include "platform/on_device_model.h"
#include "scanner/settling/date_grounding.h"
#include "scanner/units/page_units.h"
#include "scanner/settling/scan_dedup.h"
#include "scanner/settling/sender_bar.h"
#include "scanner/units/thread_context.h"
#include "scanner/units/thread_unit.h"
#include "scanner/units/unit_selection.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Passed to groupIntoThreadUnits as the seconds value it groups messages by.
constexpr double threadWindowSeconds = 300;
// One day in seconds. It sets the seed cutoff, and multiplied by the lookback days it sets the
// start of the window.
constexpr qint64 seedWindowSeconds = 86'400;
// Bar for actions not judged by a model; it replaces the sensitivity bar in barFor.
constexpr double keywordBar = 0.9;

// A higher bar flags fewer units: confidence 0.8 clears balanced (0.75) and permissive (0.6) but
// not conservative (0.9). Any value outside the cases falls back to the balanced bar.
double sensitivityBar(FilterSensitivity sensitivity)
{
    switch (sensitivity) {
    case FilterSensitivity::conservative:
        return 0.9;
    case FilterSensitivity::balanced:
        return 0.75;
    case FilterSensitivity::permissive:
        return 0.6;
    }
    return 0.75;
}

// Everything the read stage gets from the database in one trip to a worker.
struct WindowRead
{
    QList<ChatDatabase::RawMessage> messages;
    QString error; // empty when the read succeeded
};

// Pages after the last row each read yielded, skipped rows included, so a
// page of reaction echoes or empty bodies never ends the window early.
WindowRead readWindow(const ChatDatabase &database, const QDateTime &start)
{
    WindowRead read;
    // Row id 0 asks for the first page. Each later call resumes after the last row id the previous
    // page yielded.
    qint64 after = 0;
    try {
        // A page shorter than pageSize means the window is exhausted. maxPages bounds the read
        // even when every page comes back full.
        for (int call = 0; call < ScanAuditRunner::maxPages; ++call) {
            const ChatDatabase::MessagePage page = database.fetchMessages(after, start, ScanAuditRunner::pageSize, false);
            read.messages.append(page.messages);
            if (page.rowsYielded < ScanAuditRunner::pageSize)
                break;
            after = page.lastRowID;
        }
    } catch (const ChatDatabase::DBError &error) {
        read.error = error.errorDescription();
    } catch (const std::exception &error) {
        read.error = QString::fromUtf8(error.what());
    }
    return read;
}

struct ChatsRead
{
    // Senders of the unit messages plus participants of every described chat; all are resolved to
    // contact names in one call later.
    QSet<QString> handles;
    QHash<QString, ChatDatabase::ChatInfo> chats;
    QList<UnitWithContext> units;
    int reactions = 0;
};

// The blocking reads after the window: chat descriptions (each chat asked
// until one answers), every chat's context once, and the reaction count.
ChatsRead readChats(const ChatDatabase &database, const QList<ThreadUnit> &units, const QDateTime &now,
                    const QDateTime &start)
{
    ChatsRead read;
    for (const ThreadUnit &unit : units) {
        for (const ChatDatabase::RawMessage &message : unit.messages) {
            if (message.senderHandle)
                read.handles.insert(*message.senderHandle);
        }
    }
    for (const ThreadUnit &unit : units) {
        const std::optional<QString> guid = unit.chatGUID();
        // Units without a chat GUID are skipped. A chat already described is not asked again,
        // while one whose info came back empty is retried for its next unit.
        if (!guid || read.chats.contains(*guid))
            continue;
        const std::optional<ChatDatabase::ChatInfo> info = database.chatInfo(*guid);
        if (!info)
            continue;
        read.chats.insert(*guid, *info);
        for (const QString &participant : info->participants)
            read.handles.insert(participant);
    }
    // Context is read here, still on the worker thread, from the same database copy.
    read.units = readThreadContext(units, threadReader(database), now);
    // Counts reactions since the window start; they are reported, not judged.
    read.reactions = int(database.countInboundReactions(start));
    return read;
}

struct Seed
{
    SenderBars bars;
    QList<ScanDedup::SeenItem> seen;
    bool loaded = false;
};

// The service pointer and now are taken by value because the coroutine outlives the caller's
// frame. The QPointer goes null if the service is destroyed while suspended.
QCoro::Task<Seed> loadSeed(QPointer<SupabaseService> supabase, QDateTime now)
{
    Seed seed;
    // Without a service or a signed-in user the seed stays empty and loaded stays false.
    if (!supabase || !supabase->currentUserID())
        co_return seed;
    try {
        // An empty answer or a thrown error leaves the bars empty, and the audit goes on without
        // per-sender bars.
        if (const std::optional<QHash<QString, double>> bars = co_await supabase->fetchSenderBars())
            seed.bars = *bars;
    } catch (const std::exception &error) {
        qCInfo(lcDiagnostics) << "audit: sender bars unavailable:" << error.what();
    }
    // Checked again because the service may have been destroyed during the previous await.
    if (!supabase)
        co_return seed;
    try {
        // Up to 300 recent items are fetched. Only those isDedupSeedItem keeps against a cutoff
        // one day before now become seen items.
        const QList<PendingItem> items = co_await supabase->fetchRecentPendingItems(300);
        const QDateTime cutoff = now.addSecs(-seedWindowSeconds);
        QList<PendingItem> kept;
        for (const PendingItem &item : items) {
            if (isDedupSeedItem(item, cutoff))
                kept.append(item);
        }
        seed.seen = seenItemsFromPending(kept);
        // Set only when the items fetch succeeds, so book.seedLoaded tells whether dedup against
        // existing items was in effect.
        seed.loaded = true;
    } catch (const std::exception &error) {
        qCInfo(lcDiagnostics) << "audit: recent items unavailable:" << error.what();
    }
    co_return seed;
}

QString handleName(const std::optional<QString> &handle, const QHash<QString, QString> &names)
{
    // A null or empty handle reads "unknown"; a handle with no resolved name is shown as itself.
    if (!handle || handle->isEmpty())
        return u"unknown"_s;
    return names.value(*handle, *handle);
}

// The runner is taken by value: the caller's copy may be gone by the time
// the run resumes.
QCoro::Task<Result<ScanAuditWorkbook, QString>> collectAudit(ScanAuditRunner runner)
{
    using Output = ScanAuditWorkbook;

    // Settings are read once, so a change made during the run does not affect it.
    const VelmoSettings settings = VelmoSettings::load();
    // Resets the shared cloud budget's scan state before any judgment of this run.
    CloudBudget::shared().resetScan();

    ActionExtractor extractor;
    // The smart-filter tier forces heuristic judging.
    extractor.forceHeuristic = settings.filterTier == AIFilterTier::smartFilter;
    bool noCloudKey = true;
    // Only the cloud tier looks for a key. Without a found key the extractor gets no cloud
    // provider, and the workbook records noCloudKey.
    if (settings.filterTier == AIFilterTier::cloudAI) {
        // The run's one read of the key, off the main thread, shared by
        // every judgment of the audit.
        const std::shared_ptr<ProviderKey> key = ProviderKey::stored(settings.provider);
        if ((co_await key->read()).status == ProviderKey::Status::found) {
            extractor.cloudProvider = settings.provider;
            extractor.ownKey = key;
            noCloudKey = false;
        }
    }

    ScanAuditWorkbook book;
    book.filterTier = settings.filterTier;
    book.noCloudKey = noCloudKey;
    book.engineLabel = CloudProviderKit::filterEngineLabel(settings.filterTier, settings.provider);
    book.sensitivity = settings.filterSensitivity;
    book.sensitivityBar = sensitivityBar(settings.filterSensitivity);
    book.userName = runner.userName;

    // A lookback below 2 days collapses to 1. For example, 0 or 1 day gives 24 hours, and 3 days
    // give 72 hours.
    const qint64 days = settings.lookbackDays >= 2 ? settings.lookbackDays : 1;
    book.windowHours = int(days * 24);
    book.now = Clock::current().now();
    // For 3 days the start is now minus 259,200 seconds.
    book.start = book.now.addSecs(-days * seedWindowSeconds);

    // QtConcurrent::run copies its arguments, so both worker reads use this local copy rather than
    // the runner's.
    const ChatDatabase database = runner.database;
    const WindowRead window = co_await QtConcurrent::run(readWindow, database, book.start);
    // A read error ends the whole audit with that message, and no workbook is returned.
    if (!window.error.isEmpty())
        co_return Result<Output, QString>(window.error);
    book.messages = int(window.messages.size());

    // Grouping happens between the two worker reads, and readChats works on the grouped units.
    const QList<ThreadUnit> grouped = groupIntoThreadUnits(window.messages, threadWindowSeconds);
    const ChatsRead chats = co_await QtConcurrent::run(readChats, database, grouped, book.now, book.start);
    book.units = int(chats.units.size());
    book.reactions = chats.reactions;

    // A resolver held by the runner is used when present, otherwise the shared one.
    ContactResolver &contacts = runner.contacts ? *runner.contacts : ContactResolver::shared();
    // Access is requested before the status is read, so the recorded status follows the request.
    co_await contacts.requestAccess();
    const ContactStore::AuthorizationStatus status = contacts.authorizationStatus();
    book.contactsStatus = ContactResolver::statusName(status);
    book.contactsAuthorized = status == ContactStore::AuthorizationStatus::Authorized;
    // All handles are resolved in one call. The workbook records both counts, so it shows how many
    // handles received a name.
    const QHash<QString, QString> names = co_await contacts.resolveNames(QStringList(chats.handles.begin(), chats.handles.end()));
    book.contactNames = int(names.size());
    book.handles = int(chats.handles.size());

    const EventKitService events = runner.calendars ? EventKitService(runner.calendars) : EventKitService();
    // These titles feed the duplicateReminder check of each unit.
    const QStringList reminderTitles = co_await events.existingReminderTitles(std::nullopt);

    // Not const: flagged units are appended to seed.seen during the loop.
    Seed seed = co_await loadSeed(runner.supabase, book.now);
    book.seedLoaded = seed.loaded;

    // Units are judged one at a time, in order. This order decides dedup: the first unit of a
    // topic is flagged, and later matching units are skipped as groupChatDuplicate.
    for (qsizetype i = 0; i < chats.units.size(); ++i) {
        const ThreadUnit &unit = chats.units.at(i).unit;
        const QStringList &context = chats.units.at(i).context;
        const QString text = unit.text();
        const std::optional<QString> sender = unit.sender();

        const ExtractedAction action =
            co_await judgeMessage(extractor, text, sender, context, runner.userName, false);
        // The heuristic reason is computed for every unit but only counts when the action is not
        // actionable and no guard override is named in its summary.
        const std::optional<ScanAudit::Reason> heuristic = ScanAuditRunner::heuristicSkipReason(text, sender);
        std::optional<ScanAudit::Reason> model;
        // The extra on-device call is made only for model-judged, non-actionable units that no
        // heuristic already explains.
        if (action.isModelJudged() && !action.actionable && !heuristic)
            model = co_await ScanAuditRunner::onDeviceSkipReason(text, sender, context, runner.userName);

        // The bar is the sensitivity bar for model-judged actions and keywordBar otherwise, raised
        // to the sender's bar when that is higher.
        const ScanAuditRunner::Verdict verdict{
            .action = action,
            .bar = ScanAuditRunner::barFor(action, book.sensitivityBar, senderBar(sender, seed.bars)),
            .manual = ScanAuditRunner::isManualKeyword(text),
            .duplicateReminder = ScanDedup::matchesExistingReminder(action.title, reminderTitles),
            .seenMatch = ScanDedup::match(action.title, sender, action.actionType, std::nullopt, seed.seen).index.has_value(),
            .heuristicReason = heuristic,
            .modelReason = model,
        };
        // Judged first, then appended below, so a unit never matches its own seen entry.
        const auto [decision, reason] = ScanAuditRunner::decide(verdict);
        if (decision == ScanAudit::Decision::flagged) {
            // The flagged unit is added as a pending seen item with no id or chat GUID, so later
            // units with a matching title, sender and type are skipped.
            seed.seen.append(ScanDedup::SeenItem{
                .title = action.title,
                .id = std::nullopt,
                .confidence = action.confidence,
                .sender = sender,
                .type = action.actionType,
                .date = action.date,
                .time = action.time,
                .destination = action.displayCategory(),
                .notes = action.notes,
                .status = u"pending"_s,
                .chatGUID = std::nullopt,
            });
            // Both counters count messages, not units: a flagged unit of 3 messages adds 3.
            book.flaggedRows += int(unit.messages.size());
        } else {
            book.skippedRows += int(unit.messages.size());
        }

        const auto [display, resolution] = ScanAuditRunner::senderDisplay(sender, names);
        const QString label = ScanAuditRunner::threadLabel(unit, chats.chats, names);
        // The judge's date is grounded against the unit text once and shared by all of the unit's
        // rows.
        const std::optional<QString> suggestedDate = groundedDate(action.date, text);
        // Every message of the unit gets its own row with the same judgment. threadUnitID is i +
        // 1, so units count from 1.
        for (const ChatDatabase::RawMessage &message : unit.messages) {
            book.rows.append(ScanAudit::Row{
                .messageText = message.content,
                .senderDisplay = display,
                .senderResolution = resolution,
                .rawHandle = sender,
                .timestamp = message.date,
                .threadType = label,
                .decision = decision,
                .suggestedTitle = action.title,
                .suggestedDate = suggestedDate,
                .suggestedTime = action.time,
                .actionType = action.actionType,
                .category = action.category,
                .reason = reason,
                .confidence = action.confidence,
                .threadUnitID = int(i + 1),
                .groupedCount = int(unit.messages.size()),
                .context = context,
                .judgedBy = action.judgedBy,
            });
        }
    }

    // Read after every judgment, so the failure count and first error cover the whole run.
    book.onDeviceModelAvailable = ActionExtractor::isOnDeviceModelAvailable();
    const OnDeviceFailures failures = onDeviceFailures();
    book.onDeviceFailureCount = int(failures.count);
    book.firstOnDeviceFailure = failures.firstError;

    co_return Result<Output, QString>(std::move(book));
}

QCoro::Task<Result<ScanAuditRunner::Output, QString>> runAudit(ScanAuditRunner runner)
{
    using Output = ScanAuditRunner::Output;
    // Any collection error passes through unchanged as the run's error.
    Result<ScanAuditWorkbook, QString> collected = co_await collectAudit(std::move(runner));
    if (!collected.ok())
        co_return Result<Output, QString>(collected.error());
    // The workbook is moved into the lambda and built off the main thread. A writer error is
    // reduced to its description, so run() reports errors as text like collect() does.
    Result<Output, XLSXWriterError> built =
        co_await QtConcurrent::run([book = std::move(collected).value()] { return book.build(); });
    if (!built.ok())
        co_return Result<Output, QString>(built.error().description);
    co_return Result<Output, QString>(std::move(built).value());
}

} // namespace

QCoro::Task<Result<ScanAuditRunner::Output, QString>> ScanAuditRunner::run() const
{
    // *this is copied into the coroutine, so the runner object may go away before the run
    // finishes.
    return runAudit(*this);
}

QCoro::Task<Result<ScanAuditWorkbook, QString>> ScanAuditRunner::collect() const
{
    return collectAudit(*this);
}

std::optional<ScanAudit::Reason> ScanAuditRunner::heuristicSkipReason(const QString &text,
                                                                      const std::optional<QString> &sender)
{
    // Checks run in this order and the first match wins, so text that is both an automated notice
    // and a short thanks reports automatedOrCode.
    if (ActionExtractor::isAutomatedNotice(text, sender))
        return ScanAudit::Reason::automatedOrCode;
    if (ActionExtractor::isTapbackReaction(text))
        return ScanAudit::Reason::reaction;
    if (ActionExtractor::isCompletionReport(text))
        return ScanAudit::Reason::resolvedInThread;
    if (ActionExtractor::isShortThanks(text))
        return ScanAudit::Reason::pleasantry;
    return std::nullopt;
}

QCoro::Task<std::optional<ScanAudit::Reason>> ScanAuditRunner::onDeviceSkipReason(QString text,
                                                                                  std::optional<QString> sender,
                                                                                  QStringList context,
                                                                                  std::optional<QString> userName)
{
    OnDeviceModel &model = OnDeviceModel::current();
    // With no model available the unit gets no model reason, and decide() falls back to
    // notActionable.
    if (!model.isAvailable())
        co_return std::nullopt;
    // An absent or empty user name is written as "the user" in the instructions.
    const QString name = userName && !userName->isEmpty() ? *userName : u"the user"_s;
    const QString instructions = QStringList{
        u"A message was judged NOT an action item for "_s + name + u". Pick the single best reason:"_s,
        u"- \"directed_at_other\": the request was addressed to someone else (group cross-talk)."_s,
        u"- \"resolved\": it was already handled / answered / done in the conversation."_s,
        u"- \"not_actionable\": FYI, chit-chat, a question, or nothing concrete for "_s + name + u" to do."_s,
        u"Answer with ONLY one of those three tokens."_s,
    }.join(u'\n');
    // anyOf limits the generated reason to the three tokens the instructions name.
    const GenerationSchema schema{
        .typeName = u"GenSkipReason"_s,
        .properties = {GenerationProperty{
            .name = u"reason"_s,
            .kind = GenerationProperty::Kind::Text,
            .description = u"One of: directed_at_other, resolved, not_actionable."_s,
            .range = std::nullopt,
            .anyOf = {u"directed_at_other"_s, u"resolved"_s, u"not_actionable"_s},
        }},
    };
    const OnDeviceResult<QJsonObject> answer =
        co_await model.generate(instructions, buildJudgmentPrompt(text, sender, context, userName), schema);
    if (!answer.ok())
        co_return std::nullopt;
    // Any other answer, a missing field included, falls through to notActionable.
    const QString reason = answer.value().value("reason"_L1).toString();
    if (reason == "directed_at_other"_L1)
        co_return ScanAudit::Reason::notDirectedAtMe;
    if (reason == "resolved"_L1)
        co_return ScanAudit::Reason::resolvedInThread;
    co_return ScanAudit::Reason::notActionable;
}

std::pair<QString, ScanAudit::SenderResolution> ScanAuditRunner::senderDisplay(const std::optional<QString> &handle,
                                                                               const QHash<QString, QString> &names)
{
    // The order matters: a resolved contact name wins, then a handle containing '@' counts as
    // email, and anything else is a raw handle.
    if (!handle || handle->isEmpty())
        return {u"(unknown sender)"_s, ScanAudit::SenderResolution::unknown};
    if (const auto found = names.constFind(*handle); found != names.cend())
        return {*found, ScanAudit::SenderResolution::contact};
    if (handle->contains(u'@'))
        return {*handle, ScanAudit::SenderResolution::email};
    return {*handle, ScanAudit::SenderResolution::rawHandle};
}

QString ScanAuditRunner::threadLabel(const ThreadUnit &unit, const QHash<QString, ChatDatabase::ChatInfo> &chats,
                                     const QHash<QString, QString> &names)
{
    // Units with no messages get a fixed label.
    if (unit.messages.isEmpty())
        return u"DM with unknown"_s;
    const std::optional<QString> sender = unit.sender();
    const std::optional<QString> guid = unit.chatGUID();
    // For a described chat, participant names are joined, falling back to the sender when no
    // participants are listed. A group with a display name reads like Group "Team" (A, B).
    if (guid && chats.contains(*guid)) {
        const ChatDatabase::ChatInfo &chat = chats[*guid];
        QStringList members;
        for (const QString &participant : chat.participants)
            members.append(handleName(participant, names));
        const QString joined = members.isEmpty() ? handleName(sender, names) : members.join(u", "_s);
        if (!chat.isGroup)
            return u"DM with "_s + joined;
        const QString named = chat.displayName ? u"\""_s + *chat.displayName + u"\" "_s : QString();
        return u"Group "_s + named + u"("_s + joined + u")"_s;
    }
    // Without a described chat, the unit is labelled as a direct message with its sender.
    return u"DM with "_s + handleName(sender, names);
}

double ScanAuditRunner::barFor(const ExtractedAction &action, double sensitivityBar, std::optional<double> senderBar)
{
    // For a model-judged action at sensitivity 0.75 and a sender bar of 0.85, the bar is 0.85. A
    // non-model action uses 0.9 unless the sender bar is higher.
    const double bar = action.isModelJudged() ? sensitivityBar : keywordBar;
    return senderBar ? std::max(bar, *senderBar) : bar;
}

bool ScanAuditRunner::isManualKeyword(const QString &text)
{
    return ActionExtractor::startsWithManualKeyword(text);
}

std::pair<ScanAudit::Decision, ScanAudit::Reason> ScanAuditRunner::decide(const Verdict &verdict)
{
    using enum ScanAudit::Reason;
    const ExtractedAction &action = verdict.action;
    // Actionable units pass three gates in order: the confidence bar, then an existing reminder,
    // then a topic already seen. The manual keyword only changes the flagged reason; it does not
    // bypass any gate.
    if (action.actionable) {
        if (action.confidence < verdict.bar)
            return {ScanAudit::Decision::skipped, belowConfidence};
        if (verdict.duplicateReminder)
            return {ScanAudit::Decision::skipped, duplicateReminder};
        if (verdict.seenMatch)
            return {ScanAudit::Decision::skipped, groupChatDuplicate};
        return {ScanAudit::Decision::flagged, verdict.manual ? manualVelmoKeyword : ScanAudit::Reason::flagged};
    }
    // A guard override is recognised only by this exact summary prefix, so the text the guard
    // writes must keep it.
    if (action.summary.startsWith("classifier said ACTIONABLE, overridden by"_L1))
        return {ScanAudit::Decision::skipped, guardOverride};
    // A heuristic reason beats the on-device model's reason, and notActionable is used when
    // neither is present.
    return {ScanAudit::Decision::skipped, verdict.heuristicReason.value_or(verdict.modelReason.value_or(notActionable))};
}

} // namespace velmo
