#include "mac/messages/chat_thread_reader.h"

#include "foundation/time/clock.h"
#include "mac/logging_p.h"
#include "mac/messages/chat_thread_read_p.h"

#include <QFileInfo>
#include <QTimeZone>

#include <optional>

namespace velmo {

namespace {

// The sizes and modification times of the file and its write-ahead log.
QString fileStamp(const QString &path)
{
    QString stamp;
    for (const QString &file : {path, path + QStringLiteral("-wal")}) {
        const QFileInfo info(file);
        stamp += QString::number(info.size()) + QLatin1Char('@')
            + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char(';');
    }
    return stamp;
}

constexpr char dataVersionQuery[] = "PRAGMA data_version;";

std::optional<qint64> dataVersion(ThreadStatements &statements)
{
    SqliteStatement &query = statements.statement(dataVersionQuery);
    if (!query.next())
        return std::nullopt;
    const qint64 version = query.int64(0);
    query.reset();
    return version;
}

} // namespace

struct ChatThreadReader::KnownChat
{
    struct Window
    {
        QDateTime upTo;
        int limit = 0;
        QTimeZone zone;
        QStringList lines;
    };

    ChatHistoryDates history;
    std::optional<Window> window;

    // Whether a read up to upTo holds the same messages as the kept one: the
    // same bound, or both bounds at or after the chat's newest message.
    bool answers(const QDateTime &upTo, int limit, const QTimeZone &zone) const
    {
        if (!window || window->limit != limit || window->zone != zone)
            return false;
        if (window->upTo == upTo)
            return true;
        return history.newest && *history.newest <= nanosecondsSinceReferenceDate(std::min(upTo, window->upTo));
    }
};

ChatThreadReader::ChatThreadReader(QString path)
    : m_path(std::move(path))
{
}

ChatThreadReader::~ChatThreadReader() = default;

QStringList ChatThreadReader::fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit)
{
    const QMutexLocker lock(&m_mutex);
    sqlite3 *db = connection();
    if (!db)
        return {};
    const QTimeZone zone = Clock::current().timeZone();
    auto known = m_chats.find(chatGUID);
    if (known != m_chats.end() && known->answers(upTo, limit, zone))
        return known->window->lines;

    if (known == m_chats.end()) {
        ChatHistoryDates history = readChatHistoryDates(*m_statements, chatGUID);
        if (history.failure != ChatThreadRead::Failure::None) {
            drop();
            return {};
        }
        known = m_chats.insert(chatGUID, KnownChat{std::move(history), std::nullopt});
    }
    ChatThreadRead read = readChatThread(*m_statements, chatGUID, upTo, limit, known->history);
    if (read.failure == ChatThreadRead::Failure::NotPrepared)
        qCWarning(lcMac).noquote() << "Messages database: the thread statement does not prepare:"
                                   << QString::fromUtf8(sqlite3_errmsg(db));
    m_statements->resetAll();
    // A lock or a read error: the next read starts from a fresh open.
    if (read.failure != ChatThreadRead::Failure::None) {
        drop();
        return {};
    }
    known->window = KnownChat::Window{upTo, limit, zone, read.lines};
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
            drop();
        else
            forgetChangedData();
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
        m_statements = std::make_unique<ThreadStatements>(m_db.get());
        m_immutable = sqlite3_uri_boolean(sqlite3_db_filename(m_db.get(), "main"), "immutable", 0) != 0;
        m_fileStamp = m_immutable ? fileStamp(m_path) : QString();
        m_dataVersion = dataVersion(*m_statements).value_or(-1);
    }
    return m_db.get();
}

void ChatThreadReader::forgetChangedData()
{
    // An immutable connection goes on reading what it first read: only a
    // fresh open sees the change.
    if (m_immutable) {
        if (fileStamp(m_path) != m_fileStamp)
            drop();
        return;
    }
    const std::optional<qint64> version = dataVersion(*m_statements);
    if (!version) {
        drop();
    } else if (*version != m_dataVersion) {
        m_chats.clear();
        m_dataVersion = *version;
    }
}

void ChatThreadReader::drop()
{
    m_statements.reset();
    m_db.reset();
    m_chats.clear();
}

} // namespace velmo
