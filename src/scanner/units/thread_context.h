#pragma once

#include "mac/messages/chat_database.h"
#include "mac/messages/chat_thread_reader.h"
#include "scanner/units/thread_unit.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>

namespace velmo {

// Reads a chat's newest lines at or before upTo, at most limit, oldest first.
// Runs on a worker thread; a throw counts as an empty read. Read in lanes
// (below), it is called from several threads at once, for different chats.
using ThreadReader = std::function<QStringList(const QString &chatGUID, const QDateTime &upTo, int limit)>;

// Reads through connections to the database shared by every copy of the
// reader, one per lane, with ChatDatabase::fetchThread's answers.
ThreadReader threadReader(const ChatDatabase &database, int lanes = 1);
// Reads through the given reader, shared with its other users.
ThreadReader threadReader(std::shared_ptr<ChatThreadReader> reader);

// Pairs each unit with the 25 newest lines of its chat at or before upTo
// (the unit's own messages among them). A unit whose first message has no chat
// guid, or whose read fails, gets no lines; the others are unaffected. Each
// chat is read once, so the units of one chat share its lines. With more
// than one lane, the chats of different lanes are read at once on worker
// threads; a reader made with as many lanes reads each lane on its own
// connection. Blocking.
QList<UnitWithContext> readThreadContext(const QList<ThreadUnit> &units, const ThreadReader &read,
                                         const QDateTime &upTo, int lanes = 1);
// readThreadContext through a shared reader, which checks the file once for
// the whole group rather than once a chat: a chat the reader keeps from an
// earlier read is given as the file held it at the group's start.
QList<UnitWithContext> readThreadContext(const QList<ThreadUnit> &units, const std::shared_ptr<ChatThreadReader> &reader,
                                         const QDateTime &upTo, int lanes);

// Reads up to `pages` pages after afterRowID, as a scan reads them, and their
// units' context through read, keeping nothing: a reader that remembers
// chats then answers the pages' own reads from memory. Blocking; returns at
// the last page, at a failed page read (left to the scan's own read) or soon
// after stop is set. Calls onLongBacklog, when given, once the pages are
// known to be more than one, before any of their context is read; and
// onPage, when given, with each page read and the row it was read after.
using PageRead = std::function<void(qint64 afterRowID, const ChatDatabase::MessagePage &page)>;
void prereadThreadContext(const ChatDatabase &database, qint64 afterRowID, const QDateTime &since, int pages,
                          const ThreadReader &read, const QDateTime &upTo, const std::atomic_bool &stop,
                          int lanes = 1, const std::function<void()> &onLongBacklog = {},
                          const PageRead &onPage = {});
// prereadThreadContext through a shared reader, which checks the file once
// for each group of pages rather than once a chat (see readThreadContext).
// When the pages are more than one, the reader goes through the file's
// history first. Either way it tells the reader whether a pass comes, so a
// caller may have called reader->expectFileHistory() before.
void prereadThreadContext(const ChatDatabase &database, qint64 afterRowID, const QDateTime &since, int pages,
                          const std::shared_ptr<ChatThreadReader> &reader, const QDateTime &upTo,
                          const std::atomic_bool &stop, int lanes, const PageRead &onPage);

// Ends the lanes' idle threads: until they expire, each keeps what its last
// reads left in its thread's caches. Waits for reads under way; call it off
// the main thread. The application's quit ends them too, for good: after
// it, lanes read on the caller's thread.
void endIdleLanes();

// readThreadContext on a worker thread, up to the current time. Never fails.
QCoro::Task<QList<UnitWithContext>> attachThreadContext(QList<ThreadUnit> units, ThreadReader read);
QCoro::Task<QList<UnitWithContext>> attachThreadContext(QList<ThreadUnit> units, ChatDatabase database);

} // namespace velmo
