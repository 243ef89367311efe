#pragma once

#include "mac/messages/chat_database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// A run of consecutive messages from one sender in one chat and direction:
// what triage sees, the judge reads and the duplicate check keys on. The
// grouping never makes an empty unit; the accessors still answer for one.
struct ThreadUnit
{
    QList<ChatDatabase::RawMessage> messages;

    // The messages' contents joined with line feeds.
    QString text() const;
    // The first message's sender handle and chat guid.
    std::optional<QString> sender() const;
    std::optional<QString> chatGUID() const;
    // Only for a unit with messages.
    const ChatDatabase::RawMessage &lastMessage() const { return messages.constLast(); }
    // The highest row id of its messages; 0 for an empty unit.
    qint64 maxRowID() const;
    // The user wrote its first message.
    bool isOutbound() const { return !messages.isEmpty() && messages.constFirst().isFromMe; }
};

// A unit with its chat's recent history, one line per message, oldest first.
struct UnitWithContext
{
    ThreadUnit unit;
    QStringList context;
};

// Cuts messages, in their given order, into thread units. A message joins the
// last unit when it has the same chat key (chat name, else sender handle),
// the same sender handle and direction, and comes 0 to window seconds after
// that unit's last message; otherwise it starts a unit. One pass, comparing
// each message with the last unit only: a message of another chat or sender
// in between closes a unit for good. Pure; the audit and the outbound replay
// use it as well.
QList<ThreadUnit> groupIntoThreadUnits(const QList<ChatDatabase::RawMessage> &messages, double windowSeconds);

} // namespace velmo
