#include "scanner/units/thread_context.h"

#include "foundation/time/clock.h"
#include "mac/messages/chat_thread_reader.h"
#include "scanner/logging_p.h"
#include "scanner/scan_constants.h"

#include <QCoreApplication>
#include <QHash>
#include <QReadWriteLock>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velmo {

namespace {

QStringList readOnce(const ThreadReader &read, const QString &chatGUID, const QDateTime &upTo)
{
    try {
        return read(chatGUID, upTo, threadContextLimit);
    } catch (const std::exception &error) {
        qCWarning(lcScanner) << "thread history read failed:" << error.what();
    } catch (...) {
        qCWarning(lcScanner) << "thread history read failed";
    }
    return {};
}

// The lanes read on threads of their own: a scan's other short tasks (a
// page, a chat's details) never queue behind a page of context reads.
// The threads must not outlive the application object, which goes long
// before statics like this one: its quit (a post routine) closes the lanes,
// waiting for reads under way and ending the threads, and reads after that
// go on the caller's thread alone.
class Lanes
{
public:
    Lanes()
    {
        m_pool.setObjectName(QStringLiteral("velmo.scan-lanes"));
        m_pool.setMaxThreadCount(threadContextLanes);
        // First needed once the application is closing down, after its
        // post routines: closed from the start.
        m_closed = QCoreApplication::closingDown();
        qAddPostRoutine(&Lanes::closeAtQuit);
    }

    // Calls read with each lane's positions, on the lanes' threads and the
    // caller's; false, having called nothing, once the lanes are closed.
    template<typename Read>
    bool map(std::vector<std::vector<qsizetype>> &positionsByLane, Read read)
    {
        const QReadLocker open(&m_lock);
        if (m_closed)
            return false;
        QtConcurrent::blockingMap(&m_pool, positionsByLane, std::move(read));
        return true;
    }

    void endIdleThreads()
    {
        const QReadLocker open(&m_lock);
        if (!m_closed)
            m_pool.waitForDone();
    }

private:
    static void closeAtQuit();

    QReadWriteLock m_lock;
    bool m_closed = false;
    QThreadPool m_pool;
};
Q_GLOBAL_STATIC(Lanes, laneThreads)

void Lanes::closeAtQuit()
{
    Lanes *closing = laneThreads();
    {
        const QWriteLocker close(&closing->m_lock);
        closing->m_closed = true;
    }
    // Ends the threads as well as waiting for them.
    closing->m_pool.waitForDone();
}

} // namespace

ThreadReader threadReader(const ChatDatabase &database, int lanes)
{
    // One connection per lane for all the reads of this reader: a page of
    // units visits many chats, and a connection of their own would start
    // each cold.
    return threadReader(std::make_shared<ChatThreadReader>(database.path(), lanes));
}

ThreadReader threadReader(std::shared_ptr<ChatThreadReader> reader)
{
    return [reader = std::move(reader)](const QString &chatGUID, const QDateTime &upTo, int limit) {
        return reader->fetchThread(chatGUID, upTo, limit);
    };
}

QList<UnitWithContext> readThreadContext(const QList<ThreadUnit> &units, const ThreadReader &read,
                                         const QDateTime &upTo, int lanes)
{
    // A busy chat can hold a hundred units of one page; reading it once per
    // unit would cost a hundred identical reads.
    QStringList chats;
    QHash<QString, qsizetype> positionOf;
    for (const ThreadUnit &unit : units) {
        if (const std::optional<QString> chat = unit.chatGUID(); chat && !positionOf.contains(*chat)) {
            positionOf.insert(*chat, chats.size());
            chats.append(*chat);
        }
    }

    // Each read fills its own slot, so lanes on other threads share nothing.
    std::vector<QStringList> lines(chats.size());
    const auto readAt = [&](qsizetype position) { lines[position] = readOnce(read, chats.at(position), upTo); };
    if (lanes > 1 && chats.size() > 1) {
        std::vector<std::vector<qsizetype>> positionsByLane(lanes);
        for (qsizetype position = 0; position < chats.size(); ++position)
            positionsByLane[ChatThreadReader::laneOf(chats.at(position), lanes)].push_back(position);
        std::erase_if(positionsByLane, [](const std::vector<qsizetype> &positions) { return positions.empty(); });
        // The caller's thread reads a lane too, so a full pool slows the
        // reads down but never stalls them.
        const auto readLane = [&](const std::vector<qsizetype> &positions) {
            for (const qsizetype position : positions)
                readAt(position);
        };
        if (!laneThreads()->map(positionsByLane, readLane)) {
            for (const std::vector<qsizetype> &positions : positionsByLane)
                readLane(positions);
        }
    } else {
        for (qsizetype position = 0; position < chats.size(); ++position)
            readAt(position);
    }

    QList<UnitWithContext> paired;
    paired.reserve(units.size());
    for (const ThreadUnit &unit : units) {
        const std::optional<QString> chat = unit.chatGUID();
        paired.append(UnitWithContext{unit, chat ? lines[positionOf.value(*chat)] : QStringList()});
    }
    return paired;
}

namespace {

// A chat the reader keeps is given as kept, without checking the file: the
// units of a page ask again for most chats an earlier page read, and
// checking the file on each of those costs more than the lines themselves.
// The group of reads refreshes the reader once at its start instead, and
// reads the chats new to the reader without checking again.
ThreadReader keptFirst(const std::shared_ptr<ChatThreadReader> &reader)
{
    return [reader](const QString &chatGUID, const QDateTime &upTo, int limit) {
        if (std::optional<QStringList> kept = reader->keptThread(chatGUID, upTo, limit))
            return *std::move(kept);
        return reader->fetchThreadSinceRefresh(chatGUID, upTo, limit);
    };
}

// prereadThreadContext, with beforeGroup (when given) called before each
// group of pages' contexts is read, and onFirstPage, once the first is read,
// with whether the pages are more than one and the read-ahead goes on.
void prereadPages(const ChatDatabase &database, qint64 afterRowID, const QDateTime &since, int pages,
                  const ThreadReader &read, const std::function<void()> &beforeGroup, const QDateTime &upTo,
                  const std::atomic_bool &stop, int lanes, const std::function<void(bool)> &onFirstPage,
                  const PageRead &onPage)
{
    const ThreadReader untilStopped = [&](const QString &chatGUID, const QDateTime &bound, int limit) {
        return stop ? QStringList() : read(chatGUID, bound, limit);
    };
    // A group's contexts are read on a thread of its own while this one
    // reads the next pages: neither the lanes nor the pages wait for the
    // other. One group at a time, in order.
    std::thread group;
    const auto groupRead = qScopeGuard([&group] {
        if (group.joinable())
            group.join();
    });
    const auto readGroup = [&](QList<ThreadUnit> units) {
        if (group.joinable())
            group.join();
        const auto readUnits = [&, units = std::move(units)] {
            if (beforeGroup)
                beforeGroup();
            readThreadContext(units, untilStopped, upTo, lanes);
        };
        try {
            group = std::thread(readUnits);
        } catch (const std::system_error &) {
            readUnits();
        }
    };
    // A few pages' chats go over the lanes together: a page's own are too
    // few to keep every lane busy until the slowest ends.
    constexpr int pagesReadAtOnce = 3;
    QList<ThreadUnit> pending;
    for (int page = 0; page < pages && !stop; ++page) {
        ChatDatabase::MessagePage ahead;
        try {
            ahead = database.fetchMessages(afterRowID, since, pageSize, true);
        } catch (const std::exception &error) {
            qCDebug(lcScanner) << "reading ahead stopped:" << error.what();
            break;
        }
        if (onPage)
            onPage(afterRowID, ahead);
        pending += groupIntoThreadUnits(ahead.messages, threadWindowSeconds);
        if (page == 0 && onFirstPage)
            onFirstPage(ahead.rowsYielded == pageSize && !stop);
        if (page % pagesReadAtOnce == pagesReadAtOnce - 1)
            readGroup(std::exchange(pending, {}));
        if (ahead.rowsYielded < pageSize)
            break;
        afterRowID = ahead.lastRowID;
    }
    if (!pending.isEmpty())
        readGroup(std::move(pending));
}

} // namespace

QList<UnitWithContext> readThreadContext(const QList<ThreadUnit> &units, const std::shared_ptr<ChatThreadReader> &reader,
                                         const QDateTime &upTo, int lanes)
{
    reader->refresh();
    return readThreadContext(units, keptFirst(reader), upTo, lanes);
}

void prereadThreadContext(const ChatDatabase &database, qint64 afterRowID, const QDateTime &since, int pages,
                          const ThreadReader &read, const QDateTime &upTo, const std::atomic_bool &stop,
                          int lanes, const std::function<void()> &onLongBacklog, const PageRead &onPage)
{
    const auto onFirstPage = [&onLongBacklog](bool longBacklog) {
        if (longBacklog && onLongBacklog)
            onLongBacklog();
    };
    prereadPages(database, afterRowID, since, pages, read, {}, upTo, stop, lanes, onFirstPage, onPage);
}

void prereadThreadContext(const ChatDatabase &database, qint64 afterRowID, const QDateTime &since, int pages,
                          const std::shared_ptr<ChatThreadReader> &reader, const QDateTime &upTo,
                          const std::atomic_bool &stop, int lanes, const PageRead &onPage)
{
    // A long backlog visits most chats of the file: their histories are
    // cheaper gone through in one pass than one chat at a time.
    const auto decided = qScopeGuard([&reader] { reader->noFileHistory(); });
    const auto onFirstPage = [&reader](bool longBacklog) {
        if (longBacklog)
            reader->goThroughFileHistory();
        else
            reader->noFileHistory();
    };
    prereadPages(database, afterRowID, since, pages, keptFirst(reader), [&reader] { reader->refresh(); }, upTo, stop,
                 lanes, onFirstPage, onPage);
}

void endIdleLanes()
{
    if (laneThreads.exists())
        laneThreads->endIdleThreads();
}

QCoro::Task<QList<UnitWithContext>> attachThreadContext(QList<ThreadUnit> units, ThreadReader read)
{
    const QDateTime upTo = Clock::current().now();
    co_return co_await QtConcurrent::run(
        [units = std::move(units), read = std::move(read), upTo] { return readThreadContext(units, read, upTo); });
}

QCoro::Task<QList<UnitWithContext>> attachThreadContext(QList<ThreadUnit> units, ChatDatabase database)
{
    co_return co_await attachThreadContext(std::move(units), threadReader(database));
}

} // namespace velmo
