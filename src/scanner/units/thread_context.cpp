#include "scanner/units/thread_context.h"

#include "foundation/time/clock.h"
#include "mac/messages/chat_thread_reader.h"
#include "scanner/logging_p.h"
#include "scanner/scan_constants.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <memory>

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

} // namespace

ThreadReader threadReader(const ChatDatabase &database)
{
    // One connection for all the reads of this reader: a page of units visits
    // many chats, and a connection of their own would start each cold.
    auto shared = std::make_shared<ChatThreadReader>(database.path());
    return [shared](const QString &chatGUID, const QDateTime &upTo, int limit) {
        return shared->fetchThread(chatGUID, upTo, limit);
    };
}

QList<UnitWithContext> readThreadContext(const QList<ThreadUnit> &units, const ThreadReader &read,
                                         const QDateTime &upTo)
{
    // A busy chat can hold a hundred units of one page; reading it once per
    // unit would cost a hundred identical reads.
    QHash<QString, QStringList> linesByChat;
    QList<UnitWithContext> paired;
    paired.reserve(units.size());
    for (const ThreadUnit &unit : units) {
        QStringList context;
        if (const std::optional<QString> chat = unit.chatGUID()) {
            auto known = linesByChat.constFind(*chat);
            if (known == linesByChat.constEnd())
                known = linesByChat.insert(*chat, readOnce(read, *chat, upTo));
            context = *known;
        }
        paired.append(UnitWithContext{unit, std::move(context)});
    }
    return paired;
}

void prereadThreadContext(const ChatDatabase &database, qint64 afterRowID, const QDateTime &since, int pages,
                          const ThreadReader &read, const QDateTime &upTo, const std::atomic_bool &stop)
{
    const ThreadReader untilStopped = [&](const QString &chatGUID, const QDateTime &bound, int limit) {
        return stop ? QStringList() : read(chatGUID, bound, limit);
    };
    for (int page = 0; page < pages && !stop; ++page) {
        ChatDatabase::MessagePage ahead;
        try {
            ahead = database.fetchMessages(afterRowID, since, pageSize, true);
        } catch (const std::exception &error) {
            qCDebug(lcScanner) << "reading ahead stopped:" << error.what();
            return;
        }
        readThreadContext(groupIntoThreadUnits(ahead.messages, threadWindowSeconds), untilStopped, upTo);
        if (ahead.rowsYielded < pageSize)
            return;
        afterRowID = ahead.lastRowID;
    }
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
