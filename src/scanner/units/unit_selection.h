#pragma once

#include "records/review/pending_item.h"
#include "scanner/units/thread_unit.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The list operations that take a page's units from reading to judging. A
// position is an index into the page's list of units with context.

// Positions begin up to, not including, end.
struct PositionRange
{
    qint64 begin = 0;
    qint64 end = 0;
};

inline PositionRange positionsOf(const QList<UnitWithContext> &pairs)
{
    return {0, pairs.size()};
}

// A unit's position and its text, as triage is sent them.
using IndexedUnitText = QPair<qint64, QString>;

QList<ThreadUnit> outboundUnits(const QList<ThreadUnit> &units);
QList<UnitWithContext> outboundUnitsWithContext(const QList<UnitWithContext> &pairs);

// The names of the ledgers that are switched on, in order.
QStringList enabledLedgerNames(const QList<QPair<QString, bool>> &ledgers);

// The pairs at the positions, in the order of the positions; a position
// outside the list is skipped.
QList<UnitWithContext> pickByIndex(const QList<qint64> &positions, const QList<UnitWithContext> &pairs);
QList<IndexedUnitText> indexedUnitTexts(const QList<qint64> &positions, const QList<UnitWithContext> &pairs);

// Whether the text opens with the keyword "velmo" (any case, after optional
// white space) followed by a hyphen, dash or colon: such a unit is addressed
// to the assistant, skips triage and passes the group-chat test.
bool startsWithManualKeyword(const QString &text);
// Positions whose unit text starts with the manual keyword.
QList<qint64> manualKeywordIndices(PositionRange range, const QList<UnitWithContext> &pairs);
QList<qint64> indicesOutside(PositionRange range, const QSet<qint64> &excluded);
// The positions in bypass or not in noise, ascending.
QList<qint64> keptAfterTriage(PositionRange range, const QSet<qint64> &bypass, const QSet<qint64> &noise);

// Whether the user loved or liked one of the unit's messages.
bool unitHasReactedMessage(const ThreadUnit &unit, const QSet<QString> &reactedGUIDs);

// The contact name of a handle, looked up as given.
std::optional<QString> contactName(const std::optional<QString> &handle, const QHash<QString, QString> &names);

// The text unchanged unless it is only white space and line breaks.
std::optional<QString> nonBlank(const QString &text);

// Whether a stored item seeds the duplicate check: created at or after the
// cutoff, with one of the four statuses the scanner knows.
bool isDedupSeedItem(const PendingItem &item, const QDateTime &cutoff);

} // namespace velmo
