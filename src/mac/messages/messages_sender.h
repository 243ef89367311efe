#pragma once

#include "mac/messages/away_message_sending.h"
#include "mac/messages/chat_database.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

// Runs an AppleScript source through the installed script runner: the
// script's result, or none when it did not compile or reported an error. A
// reported error, or the lack of any runner, is written to the debug log.
std::optional<QString> runAppleScript(const QString &source);

// Sends a reply by asking the Messages app to send it into the existing
// one-to-one conversation with the handle, then looks in the Messages
// database until the message shows as sent, shows an error, or the
// confirmation window runs out. Keeps nothing between sends. The script runs
// on the external-program pool.
class MessagesSender final : public AwayMessageSending
{
public:
    // Waits the given time; the default waits on a timer of Clock::current().
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // What one look at the database found.
    struct Look
    {
        enum class Kind { Nothing, Sent, Error };
        Kind kind = Kind::Nothing;
        qint64 error = 0;
        bool operator==(const Look &) const = default;
    };

    // Looks are at least this far apart, whatever the poll interval says.
    static constexpr std::chrono::milliseconds minimumPollInterval{100};

    // Windows and intervals are in seconds; pollInterval must be finite and
    // not negative.
    MessagesSender(double confirmWindow, double pollInterval, ChatDatabase chatDB, Wait wait = {});

    double confirmWindow() const { return m_confirmWindow; }
    double pollInterval() const { return m_pollInterval; }
    const ChatDatabase &chatDB() const { return m_chatDB; }

    QCoro::Task<AwaySendResult> sendViaMessages(QString text, QString handle) override;

    // The script that sends text into the chat with this guid.
    static QString sendScript(const QString &text, const QString &chatGUID);
    // An AppleScript string literal holding value.
    static QString quoted(const QString &value);
    // The user's newest own message to handle dated after start.
    static Look look(const ChatDatabase &chatDB, const QString &handle, const QDateTime &start);
    static QCoro::Task<void> waitOnClock(std::chrono::milliseconds interval);

private:
    double m_confirmWindow;
    double m_pollInterval;
    ChatDatabase m_chatDB;
    Wait m_wait;
};

} // namespace velmo
