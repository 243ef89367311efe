#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace velmo {

// Read-only access to the Messages database. A plain value holding the file's
// path: every call opens its own connection and closes it before returning,
// so any thread may use it at the same time. Calls block; run them off the
// main thread. Nothing is ever written to the file.
class ChatDatabase
{
public:
    // One message of a page, its body already decoded.
    struct RawMessage
    {
        qint64 rowID = 0;
        QString guid;
        QString content;
        std::optional<QString> senderHandle;
        std::optional<QString> chatName;
        QDateTime date;
        bool isFromMe = false;
        std::optional<QString> chatGUID;
    };

    // A page of messages. Rows that are skipped (attachments, reactions stored
    // as text, missing guids) still use up the limit, so a page may be empty
    // while later rows exist: continue after lastRowID, not after the last
    // message.
    struct MessagePage
    {
        QList<RawMessage> messages;
        // The ROWID of the last row the query yielded, skipped or not; the
        // after-row id asked for when it yielded none.
        qint64 lastRowID = 0;
        // Rows the query yielded, skipped ones included: below the limit
        // means no later row exists.
        int rowsYielded = 0;
    };

    struct ChatInfo
    {
        bool isGroup = false;
        std::optional<QString> displayName;
        QStringList participants;
    };

    // One inbound sender's messages in an away-mode window.
    struct AwaySender
    {
        QString handle;
        int inboundCount = 0;
        QDateTime newestInbound;
        bool isGroup = false;
        std::optional<QDateTime> lastOutboundAt;
        QString sampleText;
    };

    class DBError : public std::exception
    {
    public:
        enum class Kind { CannotOpen, QueryFailed };

        DBError(Kind kind, QString message);

        Kind kind() const { return m_kind; }
        // The SQLite library's message.
        QString message() const { return m_message; }
        QString errorDescription() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        Kind m_kind;
        QString m_message;
        QByteArray m_what;
    };

    explicit ChatDatabase(QString path);

    // $HOME/Library/Messages/chat.db, worked out once per run.
    static QString defaultPath();
    // The read-only, lock-free URI of the fallback open, with "?", "#" and
    // "%" in the path percent-encoded.
    static QByteArray immutableUri(const QString &path);

    QString path() const { return m_path; }

    // Whether a plain read-only open succeeds (the Full Disk Access probe).
    bool canOpen() const;

    // Messages with a ROWID above afterRowID dated at or after since, ascending
    // by ROWID, at most limit rows read. System messages, non-text items and
    // reactions are left out, and the user's own messages unless asked for.
    // Throws DBError when the file cannot be opened or the query prepared.
    MessagePage fetchMessages(qint64 afterRowID, const QDateTime &since, int limit, bool includeOwnMessages) const;

    // The newest messages of a chat at or before upTo, at most limit, as
    // display lines oldest first after a header line; empty on any failure or
    // when no message is readable. Day lines use Clock's time zone.
    QStringList fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit) const;
    // fetchThread for the chat that holds the message with this guid.
    QStringList fetchThreadForMessage(const QString &messageGUID, const QDateTime &upTo, int limit) const;

    // None only when the file cannot be opened; an unknown chat gives an
    // empty description.
    std::optional<ChatInfo> chatInfo(const QString &chatGUID) const;

    // Guids of the messages the user loved or liked, from reactions with a
    // ROWID above afterRowID or dated at or after since.
    QSet<QString> fetchMyReactedGUIDs(qint64 afterRowID, const QDateTime &since) const;
    qint64 countInboundReactions(const QDateTime &since) const;

    // Inbound senders with messages dated after since, one per handle.
    QList<AwaySender> awaySenders(const QDateTime &since) const;
    // Everyone in the group chats that include handle, handle among them.
    QStringList groupPeers(const QString &handle) const;
    std::optional<QDateTime> firstInboundDate(const QString &handle) const;
    // The most recently active one-to-one chat with handle.
    std::optional<QString> directChatGUID(const QString &handle) const;

private:
    QString m_path;
};

} // namespace velmo
