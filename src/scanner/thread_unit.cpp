/*
 * Splits messages, in the order given, into units of consecutive messages that share a chat key, a
 * sender and a direction and follow one another within a time window. A unit's text is its
 * messages joined by line feeds, and its sender and chat GUID come from its first message.
 */
#include "scanner/thread_unit.h"

#include <algorithm>

namespace velmo {

namespace {

const std::optional<QString> &chatKey(const ChatDatabase::RawMessage &message)
{
    // Without a chat name the sender handle serves as the key, so such messages group by who sent
    // them.
    return message.chatName ? message.chatName : message.senderHandle;
}

bool joins(const ChatDatabase::RawMessage &previous, const ChatDatabase::RawMessage &next, qint64 windowMs)
{
    if (chatKey(next) != chatKey(previous) || next.senderHandle != previous.senderHandle
        || next.isFromMe != previous.isFromMe)
        return false;
    // An invalid date gives no gap, so such a message never joins.
    if (!previous.date.isValid() || !next.date.isValid())
        return false;
    const qint64 gap = previous.date.msecsTo(next.date);
    // The gap must not be negative, so an earlier-dated message starts a new unit; with a
    // 60-second window, 60000 ms joins and 60001 does not.
    return gap >= 0 && gap <= windowMs;
}

} // namespace

QString ThreadUnit::text() const
{
    QString joined;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (i > 0)
            joined += QLatin1Char('\n');
        joined += messages.at(i).content;
    }
    return joined;
}

std::optional<QString> ThreadUnit::sender() const
{
    return messages.isEmpty() ? std::nullopt : messages.constFirst().senderHandle;
}

std::optional<QString> ThreadUnit::chatGUID() const
{
    return messages.isEmpty() ? std::nullopt : messages.constFirst().chatGUID;
}

qint64 ThreadUnit::maxRowID() const
{
    // Starting at zero, an empty unit gives 0.
    qint64 highest = 0;
    for (const ChatDatabase::RawMessage &message : messages)
        highest = std::max(highest, message.rowID);
    return highest;
}

QList<ThreadUnit> groupIntoThreadUnits(const QList<ChatDatabase::RawMessage> &messages, double windowSeconds)
{
    // Dates carry milliseconds, so the window is compared in them.
    // A negative or NaN window lets nothing join.
    const qint64 windowMs = windowSeconds >= 0 ? qint64(std::min(windowSeconds, 1e12) * 1000.0) : -1;
    QList<ThreadUnit> units;
    for (const ChatDatabase::RawMessage &message : messages) {
        // Each message is measured against the unit's last message, so a chain of short gaps can
        // make a unit longer than the window.
        if (!units.isEmpty() && joins(units.constLast().lastMessage(), message, windowMs))
            units.last().messages.append(message);
        else
            units.append(ThreadUnit{{message}});
    }
    return units;
}

} // namespace velmo
