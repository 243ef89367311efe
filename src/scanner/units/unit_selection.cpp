/*
 * Free helpers that carry a page's units from reading to judging: they filter outbound units, turn
 * positions into pairs or texts, and choose positions by keyword, exclusion set or triage result.
 * A position is an index into the list of units with context. Every helper that reads that list
 * checks the position with inList first and drops it silently when it falls outside. The helpers
 * driven by a range walk from begin up to end in ascending order, so their output is sorted.
 */
#include "scanner/units/unit_selection.h"

#include "extraction/judges/action_extractor.h"
#include "extraction/text/text_terms.h"


using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// True for 0 up to size minus 1. A negative position such as -1 is rejected, and so is any
// position at or past the size, e.g. 3 in a list of three.
bool inList(qint64 position, const QList<UnitWithContext> &pairs)
{
    return position >= 0 && position < pairs.size();
}

} // namespace

// Forwards to the extractor's own check, so selection and extraction test the keyword by one rule.
bool startsWithManualKeyword(const QString &text)
{
    return ActionExtractor::startsWithManualKeyword(text);
}

// Keeps the input order. A unit counts as outbound when its first message is from the user, so an
// empty unit never passes.
QList<ThreadUnit> outboundUnits(const QList<ThreadUnit> &units)
{
    QList<ThreadUnit> outbound;
    for (const ThreadUnit &unit : units) {
        if (unit.isOutbound())
            outbound.append(unit);
    }
    return outbound;
}

QList<UnitWithContext> outboundUnitsWithContext(const QList<UnitWithContext> &pairs)
{
    QList<UnitWithContext> outbound;
    for (const UnitWithContext &pair : pairs) {
        if (pair.unit.isOutbound())
            outbound.append(pair);
    }
    return outbound;
}

// A disabled ledger is dropped. An enabled name given twice appears twice.
QStringList enabledLedgerNames(const QList<QPair<QString, bool>> &ledgers)
{
    QStringList names;
    for (const auto &[name, enabled] : ledgers) {
        if (enabled)
            names.append(name);
    }
    return names;
}

// Positions repeat as given: [2, 2] on a list of three picks the third pair twice. The reserve is
// sized for all positions even when some are skipped.
QList<UnitWithContext> pickByIndex(const QList<qint64> &positions, const QList<UnitWithContext> &pairs)
{
    QList<UnitWithContext> picked;
    picked.reserve(positions.size());
    for (const qint64 position : positions) {
        if (inList(position, pairs))
            picked.append(pairs.at(position));
    }
    return picked;
}

// Filters like pickByIndex. Each kept entry pairs the original position with the unit's joined
// text, so the position travels with the text.
QList<IndexedUnitText> indexedUnitTexts(const QList<qint64> &positions, const QList<UnitWithContext> &pairs)
{
    QList<IndexedUnitText> texts;
    texts.reserve(positions.size());
    for (const qint64 position : positions) {
        if (inList(position, pairs))
            texts.append({position, pairs.at(position).unit.text()});
    }
    return texts;
}

// A range wider than the list is not clamped; positions past the list are skipped and only those
// inside it can be returned.
QList<qint64> manualKeywordIndices(PositionRange range, const QList<UnitWithContext> &pairs)
{
    QList<qint64> positions;
    for (qint64 position = range.begin; position < range.end; ++position) {
        if (inList(position, pairs) && ActionExtractor::startsWithManualKeyword(pairs.at(position).unit.text()))
            positions.append(position);
    }
    return positions;
}

// Never consults the unit list: every position in the range that is not excluded is returned, even
// one past the list. An empty range (begin >= end) gives an empty result.
QList<qint64> indicesOutside(PositionRange range, const QSet<qint64> &excluded)
{
    QList<qint64> positions;
    for (qint64 position = range.begin; position < range.end; ++position) {
        if (!excluded.contains(position))
            positions.append(position);
    }
    return positions;
}

// Bypass wins over noise, so a position in both is kept. With range 0 to 4, noise {1, 2} and
// bypass {2}, the result is 0, 2, 3.
QList<qint64> keptAfterTriage(PositionRange range, const QSet<qint64> &bypass, const QSet<qint64> &noise)
{
    QList<qint64> positions;
    for (qint64 position = range.begin; position < range.end; ++position) {
        if (bypass.contains(position) || !noise.contains(position))
            positions.append(position);
    }
    return positions;
}

// Matches on each message's guid. An empty unit or an empty set gives false.
bool unitHasReactedMessage(const ThreadUnit &unit, const QSet<QString> &reactedGUIDs)
{
    return std::any_of(unit.messages.cbegin(), unit.messages.cend(),
                       [&](const ChatDatabase::RawMessage &message) { return reactedGUIDs.contains(message.guid); });
}

// Exact-key lookup: the handle is not trimmed or case-folded, so a handle written differently
// finds nothing.
std::optional<QString> contactName(const std::optional<QString> &handle, const QHash<QString, QString> &names)
{
    if (!handle)
        return std::nullopt;
    const auto found = names.constFind(*handle);
    if (found == names.constEnd())
        return std::nullopt;
    return *found;
}

// Trimming only decides the outcome; the returned text keeps its own leading and trailing white
// space.
std::optional<QString> nonBlank(const QString &text)
{
    if (text::trimmed(text).isEmpty())
        return std::nullopt;
    return text;
}

// An invalid creation date never seeds, whatever the cutoff. The comparison is inclusive, so an
// item created exactly at the cutoff seeds. The status set is built once, on the first call.
bool isDedupSeedItem(const PendingItem &item, const QDateTime &cutoff)
{
    static const QSet<QString> statuses{u"pending"_s, u"routed"_s, u"dismissed"_s, u"already_done"_s};
    return item.createdAt.isValid() && item.createdAt >= cutoff && statuses.contains(item.status);
}

} // namespace velmo
