#pragma once

#include "mac/messages/sqlite_statement.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmo {

class ThreadStatements;

// Reads the conversations of many chats through one read-only connection,
// opened as ChatDatabase opens its own, so the reads share one page cache
// instead of each starting cold. Each read answers what
// ChatDatabase::fetchThread answers. A failed read, or a file moved or deleted
// since the open, drops the connection and the next read opens afresh; a
// file that cannot be opened gives empty reads, logged once. Reads block and
// run one at a time.
//
// While the file holds the same data, a chat's lines are kept and given again
// for a later read whose window holds the same messages: one scan reads a
// busy chat once, not once per page.
class ChatThreadReader
{
public:
    explicit ChatThreadReader(QString path);
    ~ChatThreadReader();
    ChatThreadReader(const ChatThreadReader &) = delete;
    ChatThreadReader &operator=(const ChatThreadReader &) = delete;

    QStringList fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit);

private:
    // A chat's history dates and its last read.
    struct KnownChat;

    // The open connection, opening it when there is none; null when the file
    // cannot be opened. Forgets the known chats when the data changed.
    sqlite3 *connection();
    void forgetChangedData();
    // Closes the connection and forgets the known chats.
    void drop();

    const QString m_path;
    QMutex m_mutex;
    SqliteConnection m_db;
    // Declared after the connection: finalized before it closes.
    std::unique_ptr<ThreadStatements> m_statements;
    bool m_toldUnavailable = false;
    // How the data looked when the known chats were read: SQLite's data
    // version, or for a connection that reads the file as immutable (and so
    // never sees a change) the files' sizes and times.
    bool m_immutable = false;
    qint64 m_dataVersion = -1;
    QString m_fileStamp;
    QHash<QString, KnownChat> m_chats;
};

} // namespace velmo
