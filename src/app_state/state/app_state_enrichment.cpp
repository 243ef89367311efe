#include "app_state/state/app_state.h"

#include "app_state/rules/contact_tags.h"
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/judge_message.h"
#include "foundation/detached_task.h"
#include "records/uuid_text.h"

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The judgment of this machine alone: the on-device model where there is
// one, else the keyword rules; never a cloud route.
QCoro::Task<ItemEnrichment> judgeOnDevice(QString text)
{
    const ExtractedAction verdict = co_await judgeMessage(ActionExtractor{}, text, std::nullopt, {}, std::nullopt, false);
    co_return ItemEnrichment{verdict.summary, verdict.category};
}

// The text the category rules read: the user's edit, else the summary, else
// the message.
QString categoryText(const PendingItem &item)
{
    if (item.editedContent)
        return *item.editedContent;
    if (item.aiSummary)
        return *item.aiSummary;
    return item.rawContent;
}

const QString work = u"Work"_s;

} // namespace

void AppState::enrichPendingItems()
{
    // The running enrichment sees the new generation before its next item
    // and stops; this one starts at once without waiting for it.
    ++m_handles.enrichRun;
    startDetached(u"enrichment"_s, [this] { return enrichItems(m_pendingItems); });
}

QCoro::Task<> AppState::enrichItems(QList<PendingItem> items)
{
    QPointer<AppState> self(this);
    const quint64 run = m_handles.enrichRun;
    const ItemJudge judge = m_itemJudge ? m_itemJudge : ItemJudge(judgeOnDevice);
    // Read once per run, when first needed: every entry written since is
    // also in memory, which is looked at first.
    std::optional<QMap<QString, ItemEnrichment>> cache;
    for (const PendingItem &item : items) {
        if (!self || m_handles.enrichRun != run)
            co_return;
        if (m_enrichments.contains(item.id))
            continue;
        if (!cache)
            cache = loadEnrichments();
        if (const auto cached = cache->constFind(uuidText(item.id)); cached != cache->cend()) {
            m_enrichments.insert(item.id, *cached);
            continue;
        }

        QSet<QUuid> running = m_enriching;
        running.insert(item.id);
        m_handles.enrichingRun.insert(item.id, run);
        setEnriching(running);
        const ItemEnrichment judged = co_await judge(item.rawContent);
        if (!self)
            co_return;
        // A judgment under way when the run was replaced is still kept.
        const QString summary = item.aiSummary && !item.aiSummary->isEmpty() ? *item.aiSummary : judged.summary;
        saveEnrichments(item.id, summary, judged.category);
        m_enrichments.insert(item.id, ItemEnrichment{summary, judged.category});
        // A newer run that took the item over clears it when it is done.
        if (m_handles.enrichingRun.value(item.id) == run) {
            m_handles.enrichingRun.remove(item.id);
            running = m_enriching;
            running.remove(item.id);
            setEnriching(running);
        }
    }
}

QString AppState::enrichmentFor(const PendingItem &item) const
{
    if (const auto entry = m_enrichments.constFind(item.id); entry != m_enrichments.cend())
        return entry->summary;
    if (item.aiSummary)
        return *item.aiSummary;
    if (item.editedContent)
        return *item.editedContent;
    return item.rawContent;
}

bool AppState::isEnrichmentPending(const QUuid &id) const
{
    return !m_enrichments.contains(id) && m_enriching.contains(id);
}

QString AppState::suggestedCategory(const PendingItem &item) const
{
    if (item.sender) {
        const QString key = item.sender->trimmed().toLower();
        if (!key.isEmpty()) {
            const QHash<QString, QString> tags = loadContactTags();
            if (const auto tag = tags.constFind(key); tag != tags.cend())
                return *tag;
        }
    }
    const auto contact = item.sender ? m_contactNames.constFind(*item.sender) : m_contactNames.cend();
    const QString label = contact != m_contactNames.cend() ? *contact : item.sourceLabel();
    if (ActionExtractor::guessCategory(label) == work)
        return work;
    const QString text = categoryText(item);
    if (ActionExtractor::guessCategory(text) == work)
        return work;
    if (const auto entry = m_enrichments.constFind(item.id); entry != m_enrichments.cend())
        return entry->category;
    return ActionExtractor::guessCategory(text);
}

} // namespace velmo
