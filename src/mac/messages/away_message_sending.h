#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace velmo {

// The outcome of one reply sent on the user's behalf.
struct AwaySendResult
{
    enum class Kind {
        Sent,        // the Messages database shows the message as sent
        Unconfirmed, // sent off, but neither success nor error showed in time
        Failed,      // nothing was sent, or Messages reported an error
        Blocked,     // held back before sending; recorded under its own status
    };

    Kind kind = Kind::Unconfirmed;
    QString reason; // Failed and Blocked only

    static AwaySendResult sent() { return {Kind::Sent, {}}; }
    static AwaySendResult unconfirmed() { return {Kind::Unconfirmed, {}}; }
    static AwaySendResult failed(QString reason) { return {Kind::Failed, std::move(reason)}; }
    static AwaySendResult blocked(QString reason) { return {Kind::Blocked, std::move(reason)}; }

    bool operator==(const AwaySendResult &) const = default;
};

// How away mode sends a reply, so another sender can stand in for Messages.
class AwayMessageSending
{
public:
    virtual ~AwayMessageSending() = default;

    // Never throws.
    virtual QCoro::Task<AwaySendResult> sendViaMessages(QString text, QString handle) = 0;
};

} // namespace velmo
