#pragma once

#include "ai/filter_trace.h"
#include "extraction/outbound/outbound_message.h"
#include "records/review/pending_item.h"
#include "scanner/units/judged_segment.h"
#include "scanner/settling/scan_dedup.h"
#include "scanner/settling/scan_memory.h"
#include "scanner/units/thread_unit.h"

#include <QList>
#include <QStringList>

namespace velmo {

// What a page's units become for the ledgers, the processed memory and the
// duplicate check.

// One record per sent unit, in order: the guid and date of its last message,
// its text, and the first message's handle (the other party's).
QList<OutboundMessage> outboundMessages(const QList<ThreadUnit> &units);
// outboundMessages with each unit's context lines, for the AI capture.
QList<OutboundCaptureEntry> commitmentCaptureEntries(const QList<UnitWithContext> &pairs);
// One candidate per unit: its newest message's guid and highest row id.
QList<ScanMemory::Candidate> memoryCandidates(const QList<UnitWithContext> &pairs);

// The known items a scan starts from: one per stored item with a title.
// Dismissed and done items carry no id: they still make a verdict a
// duplicate, but nothing is written back to them.
QList<ScanDedup::SeenItem> seenItemsFromPending(const QList<PendingItem> &items);

// The sender handle of each verdict's unit, where it has one, in order.
QStringList resultSenderHandles(const QList<JudgedSegment> &results);

// Adds the filter-trace line of a unit no judge saw (skipped or dropped),
// with the reason.
void traceUnjudgedUnit(FilterTrace::Buffer &trace, const ThreadUnit &unit, const QString &reason);

// The number of messages over the units.
qint64 messageCount(const QList<UnitWithContext> &pairs);

} // namespace velmo
