#include "scanner/units/thread_unit.h"

#include <QtNumeric>

#include <algorithm>

namespace velmo {

namespace {

const std::optional<QString> &chatKey(const ChatDatabase::RawMessage &message)
{
    return message.chatName ? message.chatName : message.senderHandle;
}

bool sameRun(const ChatDatabase::RawMessage &previous, const ChatDatabase::RawMessage &next)
{
    return next.isFromMe == previous.isFromMe && next.senderHandle == previous.senderHandle
        && chatKey(next) == chatKey(previous);
}

// Milliseconds since the epoch; none for an invalid date, which never joins.
std::optional<qint64> instant(const QDateTime &date)
{
    return date.isValid() ? std::optional(date.toMSecsSinceEpoch()) : std::nullopt;
}

} // namespace

QString ThreadUnit::text() const
{
    qsizetype length = std::max<qsizetype>(0, messages.size() - 1);
    for (const ChatDatabase::RawMessage &message : messages)
        length += message.content.size();
    QString joined;
    joined.reserve(length);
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
    qint64 highest = 0;
    for (const ChatDatabase::RawMessage &message : messages)
        highest = std::max(highest, message.rowID);
    return highest;
}

QList<ThreadUnit> groupIntoThreadUnits(const QList<ChatDatabase::RawMessage> &messages, double windowSeconds)
{
    // Dates carry milliseconds, so the window is compared in them. A negative
    // or NaN window lets nothing join.
    const qint64 windowMs = windowSeconds >= 0 ? qint64(std::min(windowSeconds, 1e12) * 1000.0) : -1;
    QList<ThreadUnit> units;
    units.reserve(messages.size());
    // A unit is a run of neighbours in the input, so it is copied out in one
    // piece when the next message fails to join it.
    const auto closeRun = [&](qsizetype begin, qsizetype end) {
        units.append(ThreadUnit{QList<ChatDatabase::RawMessage>(messages.cbegin() + begin, messages.cbegin() + end)});
    };
    qsizetype runStart = 0;
    std::optional<qint64> lastInstant;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatDatabase::RawMessage &message = messages.at(i);
        const std::optional<qint64> at = instant(message.date);
        qint64 gap = -1;
        const bool joins = i > 0 && at && lastInstant && !qSubOverflow(*at, *lastInstant, &gap) && gap >= 0
            && gap <= windowMs && sameRun(messages.at(i - 1), message);
        if (!joins && i > 0) {
            closeRun(runStart, i);
            runStart = i;
        }
        lastInstant = at;
    }
    if (!messages.isEmpty())
        closeRun(runStart, messages.size());
    units.squeeze();
    return units;
}

} // namespace velmo
