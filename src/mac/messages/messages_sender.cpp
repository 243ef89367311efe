/*
 * Sends a reply through the Messages app and then confirms it from the Messages database.
 * sendViaMessages finds the existing direct chat on the thread pool and runs the send script on
 * the external-program pool. It then alternates a wait with look() until the user's newest message
 * to the handle since the start shows as sent or with an error, or the window ends. look() opens
 * its own read-only connection each time, so nothing is kept between polls. The wait is
 * injectable, so the loop can run without a real timer.
 */
#include "mac/messages/messages_sender.h"

#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "mac/messages/sqlite_statement.h"
#include "platform/program_pool.h"
#include "platform/script_runner.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmo {

namespace {

// Part of the contract with the Messages app's schema: keep it as it is.
constexpr char statusQuery[] =
    "SELECT m.is_sent, m.error\n"
    "FROM message m\n"
    "JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE m.is_from_me = 1 AND h.id = ?1 AND m.date > ?2\n"
    "ORDER BY m.date DESC LIMIT 1;";

// Truncates to whole milliseconds: 0.25 gives 250 and 0.0004 gives 0. NaN, infinity and
// non-positive values also give 0, and a confirm window of 0 means no look at all.
std::chrono::milliseconds millisecondsOf(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000));
}

} // namespace

// Only Success yields text; Failed and Unavailable are logged before returning none.
std::optional<QString> runAppleScript(const QString &source)
{
    const ScriptRunner::Outcome outcome = ScriptRunner::instance().run(source);
    if (const auto *success = std::get_if<ScriptRunner::Success>(&outcome))
        return success->output;
    if (const auto *failed = std::get_if<ScriptRunner::Failed>(&outcome))
        debugLog(QStringLiteral("AppleScript failed (%1): %2").arg(QString::number(failed->number), failed->message));
    else if (const auto *missing = std::get_if<ScriptRunner::Unavailable>(&outcome))
        debugLog(QStringLiteral("AppleScript: script runner missing — %1").arg(missing->reason));
    return std::nullopt;
}

// An empty Wait is replaced by waitOnClock, so m_wait can always be called.
MessagesSender::MessagesSender(double confirmWindow, double pollInterval, ChatDatabase chatDB, Wait wait)
    : m_confirmWindow(confirmWindow)
    , m_pollInterval(pollInterval)
    , m_chatDB(std::move(chatDB))
    , m_wait(wait ? std::move(wait) : Wait(&MessagesSender::waitOnClock))
{
}

QString MessagesSender::quoted(const QString &value)
{
    // Backslashes first, so the ones added before quotes stay single.
    QString escaped = value;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    // Example: say "hi" becomes "say \"hi\"".
    return u'"' + escaped + u'"';
}

QString MessagesSender::sendScript(const QString &text, const QString &chatGUID)
{
    return QStringLiteral("tell application \"Messages\"\n    send %1 to chat id %2\nend tell").arg(quoted(text), quoted(chatGUID));
}

// Any open, prepare or step failure, or no matching row, counts as Nothing, so the poll simply
// tries again. A nonzero error column wins over is_sent.
MessagesSender::Look MessagesSender::look(const ChatDatabase &chatDB, const QString &handle, const QDateTime &start)
{
    const SqliteOpenResult connection = openMessagesDatabase(chatDB.path());
    if (!connection.db)
        return {};
    SqliteStatement statement(connection.db.get(), statusQuery);
    if (!statement.isPrepared())
        return {};
    statement.bind(1, handle);
    statement.bind(2, start);
    if (!statement.next())
        return {};
    const qint64 isSent = statement.int64(0);
    const qint64 error = statement.int64(1);
    if (error != 0)
        return {Look::Kind::Error, error};
    if (isSent == 1)
        return {Look::Kind::Sent, 0};
    return {};
}

QCoro::Task<void> MessagesSender::waitOnClock(std::chrono::milliseconds interval)
{
    // The signal awaiter is made before the timer starts, so the timeout cannot fire unobserved;
    // the unique_ptr deletes the timer when the wait ends.
    const std::unique_ptr<ClockTimer> timer(Clock::current().createTimer(nullptr));
    auto fired = qCoro(timer.get(), &ClockTimer::timeout);
    timer->start(interval, false);
    co_await fired;
}

// Awaited futures are named: GCC 12 destroys temporaries of a co_await
// expression twice.
QCoro::Task<AwaySendResult> MessagesSender::sendViaMessages(QString text, QString handle)
{
    // Backdated one second, so a message the database dates up to a second before this reading
    // still passes m.date > start.
    const QDateTime start = Clock::current().now().addSecs(-1);
    // Copied before the first suspension, so the sender need not outlive the send.
    const ChatDatabase chatDB = m_chatDB;
    const Wait wait = m_wait;
    const std::chrono::milliseconds window = millisecondsOf(m_confirmWindow);
    // A poll interval of 0 would look at the database without pause.
    const std::chrono::milliseconds interval = std::max(millisecondsOf(m_pollInterval), minimumPollInterval);

    // Without an existing direct chat the send fails before any script runs.
    auto chatLookup = QtConcurrent::run([chatDB, handle] { return chatDB.directChatGUID(handle); });
    const std::optional<QString> chat = co_await chatLookup;
    if (!chat)
        co_return AwaySendResult::failed(QStringLiteral("no existing 1:1 conversation with %1 — not guessing a service").arg(handle));

    const QString source = sendScript(text, *chat);
    auto scriptRun = QtConcurrent::run(&programPool(), [source] { return runAppleScript(source); });
    const std::optional<QString> result = co_await scriptRun;
    if (!result)
        co_return AwaySendResult::failed(QStringLiteral("AppleScript returned no result"));

    // The window starts once the script returns, and each round waits before looking. A 2 s window
    // with a 0.5 s interval allows about four looks.
    const QDateTime deadline = Clock::current().now().addMSecs(window.count());
    while (Clock::current().now() < deadline) {
        auto waiting = wait(interval);
        co_await waiting;
        auto looking = QtConcurrent::run([chatDB, handle, start] { return look(chatDB, handle, start); });
        const Look found = co_await looking;
        if (found.kind == Look::Kind::Error)
            co_return AwaySendResult::failed(QStringLiteral("Messages reported error %1").arg(found.error));
        if (found.kind == Look::Kind::Sent)
            co_return AwaySendResult::sent();
    }
    // Neither sent nor an error was seen within the window.
    co_return AwaySendResult::unconfirmed();
}

} // namespace velmo
