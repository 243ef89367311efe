#pragma once

#include "mac/messages/chat_database.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace velmo {

// What one away cycle carries from its reads to its decisions.
struct AwayCycle
{
    QUuid userId;
    QString windowId;
    QString awayMessage;
    QString awayEscalation;
    bool unknownSendersLive = false;
    QList<ChatDatabase::AwaySender> senders;
    // Keys of senders only a reply-worthy verdict made actionable.
    QSet<QString> replyWorthyOnly;
};

} // namespace velmo
