/*
 * Turns a page's units into the records the rest of a scan uses: outbound ledger entries, capture
 * entries with context, scan-memory candidates, dedup items from stored pending items, sender
 * handles for contact lookup, filter-trace lines and a message count. The functions share no
 * state. The first two build on one local helper.
 */
#include "scanner/units/page_units.h"

#include "ai/filter_trace.h"
#include "foundation/time/clock.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Reads lastMessage(), so callers pass only units with messages; both callers check isEmpty first.
OutboundMessage outboundMessage(const ThreadUnit &unit)
{
    const ChatDatabase::RawMessage &last = unit.lastMessage();
    return OutboundMessage{last.guid, unit.text(), unit.sender(), last.date};
}

} // namespace

QList<OutboundMessage> outboundMessages(const QList<ThreadUnit> &units)
{
    QList<OutboundMessage> messages;
    for (const ThreadUnit &unit : units) {
        // Empty units are skipped, so the result can be shorter than units and positions need not
        // line up.
        if (!unit.messages.isEmpty())
            messages.append(outboundMessage(unit));
    }
    return messages;
}

QList<OutboundCaptureEntry> commitmentCaptureEntries(const QList<UnitWithContext> &pairs)
{
    QList<OutboundCaptureEntry> entries;
    for (const UnitWithContext &pair : pairs) {
        if (!pair.unit.messages.isEmpty())
            entries.append(OutboundCaptureEntry{outboundMessage(pair.unit), pair.context});
    }
    return entries;
}

QList<ScanMemory::Candidate> memoryCandidates(const QList<UnitWithContext> &pairs)
{
    QList<ScanMemory::Candidate> candidates;
    candidates.reserve(pairs.size());
    for (const UnitWithContext &pair : pairs) {
        // An empty unit still yields a candidate, with a null guid, so there is exactly one
        // candidate per pair.
        const QString newest = pair.unit.messages.isEmpty() ? QString() : pair.unit.lastMessage().guid;
        candidates.append(ScanMemory::Candidate{newest, pair.unit.maxRowID()});
    }
    return candidates;
}

QList<ScanDedup::SeenItem> seenItemsFromPending(const QList<PendingItem> &items)
{
    QList<ScanDedup::SeenItem> seen;
    for (const PendingItem &item : items) {
        // Items with no title or an empty title are left out.
        if (!item.suggestedTitle || item.suggestedTitle->isEmpty())
            continue;
        // Only these two exact strings drop the id; any other status keeps it.
        const bool closed = item.status == "dismissed"_L1 || item.status == "already_done"_L1;
        seen.append(ScanDedup::SeenItem{
            .title = *item.suggestedTitle,
            .id = closed ? std::nullopt : std::optional<QUuid>(item.id),
            .confidence = item.confidenceScore.value_or(0),
            .sender = item.sender,
            .type = item.actionType.value_or(QString()),
            .date = item.suggestedDate,
            .time = item.suggestedTime,
            .destination = item.suggestedDestination,
            .notes = item.suggestedNotes,
            .status = item.status,
            .chatGUID = std::nullopt,
        });
    }
    return seen;
}

QStringList resultSenderHandles(const QList<JudgedSegment> &results)
{
    QStringList handles;
    for (const JudgedSegment &result : results) {
        // A result whose unit has no sender adds nothing, so handles can be fewer than results.
        if (const std::optional<QString> sender = result.unit.sender())
            handles.append(*sender);
    }
    return handles;
}

void traceUnjudgedUnit(FilterTrace::Buffer &trace, const ThreadUnit &unit, const QString &reason)
{
    FilterTraceEntry entry;
    // Stamped with the time of tracing, not the message's date.
    entry.at = Clock::current().now();
    entry.sender = unit.sender();
    entry.text = unit.text();
    entry.reason = reason;
    trace.append(entry);
}

qint64 messageCount(const QList<UnitWithContext> &pairs)
{
    qint64 count = 0;
    // Units of 3 and 2 messages give 5.
    for (const UnitWithContext &pair : pairs)
        count += pair.unit.messages.size();
    return count;
}

} // namespace velmo
