#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace velmo::test {

// A Messages database in a temporary folder, in WAL mode with the tables the
// reader uses, their defaults and join indexes. The fixture keeps its own
// connection open for its lifetime, as the Messages app does.
class ChatDbFixture
{
public:
    enum class ChatStyle { Group = 43, Direct = 45 };
    // The real file requires a message guid; Nullable allows NULL guids.
    enum class GuidColumn { Required, Nullable };

    struct Chat
    {
        QString guid = {};
        ChatStyle style = ChatStyle::Direct;
        QList<qint64> members = {}; // handle ROWIDs
        std::optional<QString> displayName = {};
        std::optional<QString> chatIdentifier = {};
        std::optional<QString> roomName = {};
    };

    struct Message
    {
        QDateTime date = {};
        qint64 chat = 0; // chat ROWID; 0 joins no chat
        qint64 handle = 0; // handle ROWID; 0 for none
        bool fromMe = false;
        std::optional<QString> text = {}; // NULL when none
        std::optional<QByteArray> attributedBody = {};
        std::optional<QString> guid = {}; // a fresh unique guid when none
        bool nullGuid = false;
        int associatedMessageType = 0;
        std::optional<QString> associatedMessageGuid = {};
        bool systemMessage = false;
        int itemType = 0;
    };

    explicit ChatDbFixture(GuidColumn guids = GuidColumn::Required);
    ~ChatDbFixture();
    ChatDbFixture(const ChatDbFixture &) = delete;
    ChatDbFixture &operator=(const ChatDbFixture &) = delete;

    QString path() const { return m_path; }

    qint64 addHandle(const QString &id, const QString &service = QStringLiteral("iMessage"));
    qint64 addChat(const Chat &chat);
    qint64 addMessage(const Message &message);
    // The guid given to the message with this ROWID.
    QString messageGuid(qint64 rowID) const;

    // Runs SQL on the fixture's connection (schema damage, locks, pragmas).
    void execute(const QString &sql);
    // Wrap many inserts in one transaction.
    void beginBulk() { execute(QStringLiteral("BEGIN")); }
    void commitBulk() { execute(QStringLiteral("COMMIT")); }

    // An attributed body archived the way the Messages app writes it.
    static QByteArray archive(const QString &text);
    // A date as the database stores it: nanoseconds since 2001-01-01 UTC.
    static qint64 storedDate(const QDateTime &date);

private:
    sqlite3_stmt *prepare(const char *sql);
    void stepAndReset(sqlite3_stmt *statement);

    QTemporaryDir m_dir;
    QString m_path;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insertMessage = nullptr;
    sqlite3_stmt *m_joinMessage = nullptr;
    qint64 m_nextGuid = 1;
};

} // namespace velmo::test
