#pragma once

#include "mac/messages/chat_database.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

namespace velmo {

class SqliteStatement;

// The body of a message row, or an empty text when the row is to be skipped.
QString readableBody(const SqliteStatement &row, int textColumn, int archiveColumn);

// The statements of one connection, each prepared at its first use and kept
// for the next: preparing costs more than a short read. Finalized with it.
class ThreadStatements
{
public:
    explicit ThreadStatements(sqlite3 *db);
    ~ThreadStatements();
    ThreadStatements(const ThreadStatements &) = delete;
    ThreadStatements &operator=(const ThreadStatements &) = delete;

    sqlite3 *db() const { return m_db; }
    // The statement of sql, one of the program's constant texts (known by
    // its address), ready to bind and run.
    SqliteStatement &statement(const char *sql);
    // Ends every read the kept statements hold open, so the connection sees
    // later changes and holds back no checkpoint.
    void resetAll();

private:
    sqlite3 *m_db;
    std::vector<std::pair<const char *, std::unique_ptr<SqliteStatement>>> m_statements;
};

// A chat's stored name, style and participants.
struct ChatDescription
{
    std::optional<QString> displayName;
    bool isGroup = false;
    QStringList participants;
};

// An unknown chat or a statement that does not prepare leaves the parts empty.
ChatDescription describeChat(sqlite3 *db, const QString &chatGUID);
ChatDescription describeChat(ThreadStatements &statements, const QString &chatGUID);

// The chat as ChatDatabase::chatInfo tells it: a blank name counts as none.
ChatDatabase::ChatInfo chatInfoOf(ChatDescription chat);

struct ChatThreadRead
{
    // The header and message lines; empty when nothing is readable.
    QStringList lines;
    // Why nothing could be read; the connection may be unusable. A failed step
    // is logged where it fails, a statement that does not prepare is not.
    enum class Failure { None, NotPrepared, StepFailed };
    Failure failure = Failure::None;
    // The chat as described for the header; none without lines.
    std::optional<ChatDescription> chat;
};

// What a chat's whole history tells about reading its newest messages, over
// the rows a thread shows (no system messages, items or reactions).
struct ChatHistoryDates
{
    // The newest message date, in the file's nanoseconds; none without rows.
    std::optional<qint64> newest;
    // Every row's join date is at or after its message's date. Only then can
    // the join table's (chat, date) index give the newest messages: a join
    // date set earlier would put its message behind older ones.
    bool joinDatesCover = false;
    ChatThreadRead::Failure failure = ChatThreadRead::Failure::None;
};

// One pass over the chat's rows, without sorting them.
ChatHistoryDates readChatHistoryDates(ThreadStatements &statements, const QString &chatGUID);

// What a pass over the whole file goes through: the chats' guids by rowid
// and the lowest and highest rowids of the join table (none without rows or
// without the table).
struct FileOutline
{
    QHash<qint64, QString> guidOf;
    std::optional<std::pair<qint64, qint64>> joinRows;
    ChatThreadRead::Failure failure = ChatThreadRead::Failure::None;
};
FileOutline readFileOutline(ThreadStatements &statements);

// What readChatHistoryDates tells, by chat rowid, of the join rows whose
// rowids are first..last: one pass in stored order. A chat's whole history
// is the merge of the passes over all the rows.
struct HistoryDatesOfRows
{
    QHash<qint64, ChatHistoryDates> byChatRowID;
    ChatThreadRead::Failure failure = ChatThreadRead::Failure::None;
};
HistoryDatesOfRows readHistoryDatesOfJoinRows(ThreadStatements &statements, qint64 first, qint64 last);
void mergeHistoryDates(ChatHistoryDates &into, const ChatHistoryDates &more);

// The newest messages of a chat at or before upTo, at most limit, rendered as
// ChatDatabase::fetchThread describes, read on an open connection.
ChatThreadRead readChatThread(sqlite3 *db, const QString &chatGUID, const QDateTime &upTo, int limit);
// readChatThread for a chat whose history dates are known, with the times
// shown in zone.
ChatThreadRead readChatThread(ThreadStatements &statements, const QString &chatGUID, const QDateTime &upTo,
                              int limit, const ChatHistoryDates &history, const QTimeZone &zone);

} // namespace velmo
