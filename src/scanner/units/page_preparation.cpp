/*
 * Keeps pages read ahead of a scan and prepares each page the scan will settle. ReadAheadPages is
 * a bounded map keyed by the row each page was read after. A read-ahead thread stores pages with
 * keep() and blocks while the map is full. preparePage() removes its page with take(), which also
 * drops every earlier key and wakes that thread. When the page is not kept, preparePage() reads it
 * from the database, groups it into units, reads its sent messages and pairs each unit with its
 * context. It can also judge the units ahead and collect chat details for actionable entries.
 */
#include "scanner/units/page_preparation.h"

#include "scanner/scan_constants.h"
#include "scanner/units/thread_context.h"

#include <algorithm>
#include <exception>

namespace velmo {

// With a limit of zero or below, keep's wait loop would hold even with an empty map until close();
// clamping to 1 always lets one page in.
ReadAheadPages::ReadAheadPages(int limit)
    : m_limit(std::max(limit, 1))
{
}

void ReadAheadPages::keep(qint64 after, const ChatDatabase::MessagePage &page)
{
    // Checked before taking the lock, so a partial page neither waits for room nor is stored.
    if (page.rowsYielded < pageSize)
        return;
    QMutexLocker lock(&m_mutex);
    // A loop, because take() and close() wake every waiter and each must recheck the size and the
    // closed flag itself.
    while (!m_closed && qsizetype(m_pages.size()) >= m_limit)
        m_taken.wait(&m_mutex);
    if (!m_closed)
        m_pages.insert_or_assign(after, page);
}

std::optional<ChatDatabase::MessagePage> ReadAheadPages::take(qint64 after)
{
    std::optional<ChatDatabase::MessagePage> taken;
    // Freed outside the lock, which the read-ahead waits for.
    std::map<qint64, ChatDatabase::MessagePage> passed;
    {
        const QMutexLocker lock(&m_mutex);
        // lower_bound gives the first key at or above after. With keys 100, 200 and 300, take(200)
        // returns 200's page and leaves only 300; take(150) returns nothing and drops 100.
        auto next = m_pages.lower_bound(after);
        if (next != m_pages.end() && next->first == after) {
            taken = std::move(next->second);
            ++next;
        }
        while (m_pages.begin() != next)
            passed.insert(m_pages.extract(m_pages.begin()));
        // Called even when nothing was removed; a woken keep() rechecks the size before storing.
        m_taken.wakeAll();
    }
    return taken;
}

void ReadAheadPages::close()
{
    std::map<qint64, ChatDatabase::MessagePage> dropped;
    {
        const QMutexLocker lock(&m_mutex);
        // Set under the lock, so a keep() woken here sees it and stores nothing.
        m_closed = true;
        dropped.swap(m_pages);
        m_taken.wakeAll();
    }
}

PreparedPage preparePage(const PageWork &work)
{
    PreparedPage prepared;
    // A kept page saves a database read, and the take also drops the older kept pages.
    if (work.readAhead)
        prepared.page = work.readAhead->take(work.after);
    try {
        // Only the fetch is inside the try; a failure returns with no page and no units.
        if (!prepared.page)
            prepared.page = work.database.fetchMessages(work.after, work.since, pageSize, true);
    } catch (const ChatDatabase::DBError &error) {
        prepared.failure = error.errorDescription();
        return prepared;
    } catch (const std::exception &error) {
        prepared.failure = QString::fromUtf8(error.what());
        return prepared;
    }
    const QList<ThreadUnit> units = groupIntoThreadUnits(prepared.page->messages, threadWindowSeconds);
    prepared.sent = SentReadings::read(units);
    prepared.units = readThreadContext(units, work.reader, work.upTo, threadContextLanes);
    if (!work.judgeAheadWith)
        return prepared;

    prepared.judged = judgeEachOnWorkers(prepared.units, *work.judgeAheadWith, work.userName, work.judge,
                                         work.judgeAheadToken);
    // Only an actionable entry asks for its chat's details.
    for (const QList<JudgedSegment> &entries : std::as_const(*prepared.judged)) {
        for (const JudgedSegment &entry : entries) {
            const std::optional<QString> chat = entry.unit.chatGUID();
            // Skips entries that are not actionable, entries without a chat and chats already read
            // for this page, so each chat is read at most once here.
            if (!entry.action.actionable || !chat || prepared.chatInfos.contains(*chat))
                continue;
            try {
                // Most were described for their context's header just now.
                std::optional<ChatDatabase::ChatInfo> info = work.reader->keptChatInfo(*chat);
                if (!info)
                    info = work.reader->chatInfo(*chat);
                if (info)
                    prepared.chatInfos.insert(*chat, *std::move(info));
            } catch (const std::exception &) {
                // Read again when settling, as without this read.
            }
        }
    }
    return prepared;
}

} // namespace velmo
