#include "app_state/state/app_state.h"

#include "foundation/time/clock.h"
#include "mac/messages/chat_database.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

namespace velmo {

namespace {

constexpr int threadContextLimit = 12;

} // namespace

QCoro::Task<QStringList> AppState::threadContext(PendingItem item) const
{
    if (!item.sourceId || item.sourceId->isEmpty() || isDemonstration())
        co_return QStringList();

    // Everything the read needs is copied first: the state is not touched
    // after the wait.
    const ChatDatabase database(m_environment.messagesDatabasePath);
    const QString guid = *item.sourceId;
    const QDateTime upTo = Clock::current().now();
    co_return co_await QtConcurrent::run(
        [database, guid, upTo] { return database.fetchThreadForMessage(guid, upTo, threadContextLimit); });
}

} // namespace velmo
