#pragma once

#include "mac/messages/chat_database.h"
#include "scanner/units/thread_unit.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace velmo {

// Reads a chat's newest lines at or before upTo, at most limit, oldest first.
// Runs on a worker thread; a throw counts as an empty read.
using ThreadReader = std::function<QStringList(const QString &chatGUID, const QDateTime &upTo, int limit)>;

// Reads through one connection to the database, shared by every copy of the
// reader, with ChatDatabase::fetchThread's answers.
ThreadReader threadReader(const ChatDatabase &database);

// Pairs each unit with the 25 newest lines of its chat at or before upTo
// (the unit's own messages among them). A unit whose first message has no chat
// guid, or whose read fails, gets no lines; the others are unaffected. Each
// chat is read once, so the units of one chat share its lines. Blocking.
QList<UnitWithContext> readThreadContext(const QList<ThreadUnit> &units, const ThreadReader &read,
                                         const QDateTime &upTo);

// readThreadContext on a worker thread, up to the current time. Never fails.
QCoro::Task<QList<UnitWithContext>> attachThreadContext(QList<ThreadUnit> units, ThreadReader read);
QCoro::Task<QList<UnitWithContext>> attachThreadContext(QList<ThreadUnit> units, ChatDatabase database);

} // namespace velmo
