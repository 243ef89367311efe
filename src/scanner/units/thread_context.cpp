#include "scanner/units/thread_context.h"

#include "foundation/time/clock.h"
#include "scanner/logging_p.h"
#include "scanner/scan_constants.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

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
    return [database](const QString &chatGUID, const QDateTime &upTo, int limit) {
        return database.fetchThread(chatGUID, upTo, limit);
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
