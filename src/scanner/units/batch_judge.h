#pragma once

#include "extraction/judges/action_extractor.h"
#include "foundation/cancel_token.h"
#include "scanner/units/judged_segment.h"
#include "scanner/units/thread_unit.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

// Judges one unit: one entry per segment of its text, in segment order, none
// for a text without segments. Takes everything by value; must stop sending
// requests once the token trips. It should not throw: a throw counts as no
// entries.
using UnitJudge = std::function<QCoro::Task<QList<JudgedSegment>>(
    ActionExtractor extractor, UnitWithContext pair, std::optional<QString> userName, CancelToken token)>;

// Judges a batch in waves of waveWidth units: all units of a wave at once,
// the next wave only after every judgment of the previous one has ended, so
// no more than waveWidth judgments ever run. The extractor is read from its
// box once, at the start, and every unit is judged with that copy. Entries of
// an earlier wave come first; inside a wave they come in the order the units
// finished, each unit's entries together. Never throws; reacts to the token
// only through the judgments, which are all handed it.
QCoro::Task<QList<JudgedSegment>> judgeBatch(QList<UnitWithContext> pairs,
                                             std::shared_ptr<const ActionExtractor> extractorBox, int waveWidth,
                                             std::optional<QString> userName, UnitJudge judge, CancelToken token);

// judgeBatch with 5 units at once under the 30-second batch deadline: the
// batch's entries, or none when the deadline passed first (then every
// judgment has ended and nothing of the batch may be used).
QCoro::Task<std::optional<QList<JudgedSegment>>> judgeBatchWithDeadline(
    QList<UnitWithContext> pairs, std::shared_ptr<const ActionExtractor> extractorBox,
    std::optional<QString> userName, UnitJudge judge, CancelToken token = {});

// Judges every unit on worker threads, several at once, for a judge that
// needs nothing of the calling thread (no requests, no timers, no waiting):
// each unit's entries, in the units' order, as judgeBatch would give them for
// a judge that ends each unit at once. A throw counts as no entries. Blocking.
// Every judgment is handed a copy of token, which the caller made on its own
// thread (see CancelToken).
QList<QList<JudgedSegment>> judgeEachOnWorkers(const QList<UnitWithContext> &pairs, const ActionExtractor &extractor,
                                                const std::optional<QString> &userName, const UnitJudge &judge,
                                                const CancelToken &token);

} // namespace velmo
