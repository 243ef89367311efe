#pragma once

#include "mac/messages/sqlite_statement.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace velmo {

// Reads the conversations of many chats through one read-only connection,
// opened as ChatDatabase opens its own, so the reads share one page cache
// instead of each starting cold. Each read answers what
// ChatDatabase::fetchThread answers. A failed read, or a file moved or deleted
// since the open, drops the connection and the next read opens afresh; a
// file that cannot be opened gives empty reads, logged once. Reads block and
// run one at a time.
class ChatThreadReader
{
public:
    explicit ChatThreadReader(QString path);
    ChatThreadReader(const ChatThreadReader &) = delete;
    ChatThreadReader &operator=(const ChatThreadReader &) = delete;

    QStringList fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit);

private:
    // The open connection, opening it when there is none; null when the file
    // cannot be opened.
    sqlite3 *connection();

    const QString m_path;
    QMutex m_mutex;
    SqliteConnection m_db;
    bool m_toldUnavailable = false;
};

} // namespace velmo
