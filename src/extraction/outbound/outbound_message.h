#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// One unit of the user's own consecutive sent messages in a chat, as the
// scan hands it to the ledgers.
struct OutboundMessage
{
    // The guid of the unit's last message.
    QString guid;
    // The unit's message texts joined by line feeds.
    QString text;
    // The other party's handle, from the unit's first message.
    std::optional<QString> recipientHandle;
    // The date of the unit's last message.
    QDateTime date;

    bool operator==(const OutboundMessage &) const = default;
};

// A sent-message unit as the AI capture takes it: with the chat's recent
// lines, which the judge shows the model as the thread.
struct OutboundCaptureEntry
{
    OutboundMessage message;
    QStringList context;

    bool operator==(const OutboundCaptureEntry &) const = default;
};

} // namespace velmo
