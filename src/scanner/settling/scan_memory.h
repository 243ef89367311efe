#pragma once

#include "foundation/result.h"
#include "scanner/run/scan_result.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmo {

class SupabaseService;

// What keeps a re-read message from becoming an item twice (the ids of
// messages that already stand behind a stored item), and the names people
// call the user in group chats.
namespace ScanMemory {

inline constexpr auto nicknamesKey = "user.nicknames.v1";

// One thread unit as the memory sees it.
struct Candidate
{
    // The unit's newest message.
    QString newestGuid;
    qint64 maxRowID = 0;
};

struct Unprocessed
{
    // Positions of the candidates still to judge, ascending.
    QList<qint64> kept;
    qint64 skipped = 0;
    // The highest row id of all candidates, skipped ones included, and never
    // below rowIDSoFar: skipped units must not hold the cursor back.
    qint64 maxRowID = 0;
};

Unprocessed unprocessed(const QList<Candidate> &candidates, const QSet<QString> &processed, qint64 rowIDSoFar);

// The source ids of the user's stored items from an hour before the
// look-back start on, less the messages the user reacted to whose item is
// still open (those are judged again and can earn the reaction boost). A
// dry run (no user) asks nothing and remembers nothing. When the stored ids
// cannot be read, the scan must end before judging anything, or it would
// bring dismissed items back: the error is logged and the result to return
// comes back instead. A failed read of the resolved ids counts as none.
QCoro::Task<Result<QSet<QString>, ScanResult>> loadProcessed(QPointer<SupabaseService> backend, std::optional<QUuid> userId,
                                                             QString sourceType, QDateTime lookbackStart,
                                                             QSet<QString> reactedGUIDs);

// The stored nicknames, then the user's name trimmed of blanks when any is
// left. Stored entries are used as they are.
QStringList nicknames(const std::optional<QString> &userName);
// Stores the names, each trimmed of blanks (line breaks stay), empty ones
// dropped, in order, replacing the stored list.
void saveNicknames(const QStringList &names);

} // namespace ScanMemory

} // namespace velmo
