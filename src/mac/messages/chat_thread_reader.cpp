#include "mac/messages/chat_thread_reader.h"

#include "mac/logging_p.h"
#include "mac/messages/chat_thread_read_p.h"

namespace velmo {

ChatThreadReader::ChatThreadReader(QString path)
    : m_path(std::move(path))
{
}

QStringList ChatThreadReader::fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit)
{
    const QMutexLocker lock(&m_mutex);
    sqlite3 *db = connection();
    if (!db)
        return {};
    ChatThreadRead read = readChatThread(db, chatGUID, upTo, limit);
    if (read.failure == ChatThreadRead::Failure::NotPrepared)
        qCWarning(lcMac).noquote() << "Messages database: the thread statement does not prepare:"
                                   << QString::fromUtf8(sqlite3_errmsg(db));
    // A lock or a read error: the next read starts from a fresh open.
    if (read.failure != ChatThreadRead::Failure::None)
        m_db.reset();
    return std::move(read.lines);
}

sqlite3 *ChatThreadReader::connection()
{
    if (m_db) {
        // A file deleted or replaced since the open stays readable through
        // the open descriptor; read what the path holds now, as a fresh open
        // would.
        int moved = 0;
        if (sqlite3_file_control(m_db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
            m_db.reset();
    }
    if (!m_db) {
        SqliteOpenResult opened = openMessagesDatabase(m_path);
        if (!opened.db) {
            if (!m_toldUnavailable)
                qCWarning(lcMac).noquote() << "Messages database: thread history cannot be read:" << opened.error;
            m_toldUnavailable = true;
            return nullptr;
        }
        m_db = std::move(opened.db);
    }
    return m_db.get();
}

} // namespace velmo
