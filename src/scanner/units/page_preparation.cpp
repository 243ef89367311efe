#include "scanner/units/page_preparation.h"

#include "scanner/scan_constants.h"
#include "scanner/units/thread_context.h"

#include <exception>

namespace velmo {

PreparedPage preparePage(const PageWork &work)
{
    PreparedPage prepared;
    try {
        prepared.page = work.database.fetchMessages(work.after, work.since, pageSize, true);
    } catch (const ChatDatabase::DBError &error) {
        prepared.failure = error.errorDescription();
        return prepared;
    } catch (const std::exception &error) {
        prepared.failure = QString::fromUtf8(error.what());
        return prepared;
    }
    const QList<ThreadUnit> units = groupIntoThreadUnits(prepared.page->messages, threadWindowSeconds);
    prepared.units = readThreadContext(units, threadReader(work.reader), work.upTo, threadContextLanes);
    if (!work.judgeAheadWith)
        return prepared;

    prepared.judged = judgeEachOnWorkers(prepared.units, *work.judgeAheadWith, work.userName, work.judge);
    // Only an actionable entry asks for its chat's details.
    for (const QList<JudgedSegment> &entries : std::as_const(*prepared.judged)) {
        for (const JudgedSegment &entry : entries) {
            const std::optional<QString> chat = entry.unit.chatGUID();
            if (!entry.action.actionable || !chat || prepared.chatInfos.contains(*chat))
                continue;
            try {
                if (std::optional<ChatDatabase::ChatInfo> info = work.reader->chatInfo(*chat))
                    prepared.chatInfos.insert(*chat, *std::move(info));
            } catch (const std::exception &) {
                // Read again when settling, as without this read.
            }
        }
    }
    return prepared;
}

} // namespace velmo
