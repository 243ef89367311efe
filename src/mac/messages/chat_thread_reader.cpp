#include "mac/messages/chat_thread_reader.h"

#include "foundation/time/clock.h"
#include "mac/logging_p.h"
#include "mac/messages/chat_thread_read_p.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTimeZone>

#include <algorithm>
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

// A chat's history dates and its last read.
struct KnownChat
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

} // namespace

class ChatThreadReader::Lane
{
public:
    QStringList fetchThread(const QString &path, std::atomic_bool &toldUnavailable, const QString &chatGUID,
                            const QDateTime &upTo, int limit);
    std::optional<ChatDatabase::ChatInfo> chatInfo(const QString &path, std::atomic_bool &toldUnavailable,
                                                   const QString &chatGUID);

private:
    // The open connection, opening it when there is none; null when the file
    // cannot be opened. Forgets the known chats when the data changed.
    sqlite3 *connection(const QString &path, std::atomic_bool &toldUnavailable);
    void forgetChangedData(const QString &path);
    // Closes the connection and forgets the known chats.
    void drop();

    QMutex m_mutex;
    SqliteConnection m_db;
    // Declared after the connection: finalized before it closes.
    std::unique_ptr<ThreadStatements> m_statements;
    // How the data looked when the known chats were read: SQLite's data
    // version, or for a connection that reads the file as immutable (and so
    // never sees a change) the files' sizes and times.
    bool m_immutable = false;
    qint64 m_dataVersion = -1;
    QString m_fileStamp;
    QHash<QString, KnownChat> m_chats;
};

ChatThreadReader::ChatThreadReader(QString path, int lanes)
    : m_path(std::move(path))
{
    for (int lane = 0; lane < std::max(lanes, 1); ++lane)
        m_lanes.push_back(std::make_unique<Lane>());
}

ChatThreadReader::~ChatThreadReader() = default;

int ChatThreadReader::laneOf(const QString &chatGUID, int lanes)
{
    return lanes > 1 ? int(qHash(chatGUID, size_t(0)) % size_t(lanes)) : 0;
}

QStringList ChatThreadReader::fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit)
{
    return m_lanes[laneOf(chatGUID, lanes())]->fetchThread(m_path, m_toldUnavailable, chatGUID, upTo, limit);
}

std::optional<ChatDatabase::ChatInfo> ChatThreadReader::chatInfo(const QString &chatGUID)
{
    return m_lanes[laneOf(chatGUID, lanes())]->chatInfo(m_path, m_toldUnavailable, chatGUID);
}

std::optional<ChatDatabase::ChatInfo> ChatThreadReader::Lane::chatInfo(const QString &path,
                                                                        std::atomic_bool &toldUnavailable,
                                                                        const QString &chatGUID)
{
    const QMutexLocker lock(&m_mutex);
    if (!connection(path, toldUnavailable))
        return std::nullopt;
    ChatDescription chat = describeChat(*m_statements, chatGUID);
    m_statements->resetAll();
    return chatInfoOf(std::move(chat));
}

QStringList ChatThreadReader::Lane::fetchThread(const QString &path, std::atomic_bool &toldUnavailable,
                                                const QString &chatGUID, const QDateTime &upTo, int limit)
{
    const QMutexLocker lock(&m_mutex);
    sqlite3 *db = connection(path, toldUnavailable);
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
    ChatThreadRead read = readChatThread(*m_statements, chatGUID, upTo, limit, known->history, zone);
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

sqlite3 *ChatThreadReader::Lane::connection(const QString &path, std::atomic_bool &toldUnavailable)
{
    if (m_db) {
        // A file deleted or replaced since the open stays readable through
        // the open descriptor; read what the path holds now, as a fresh open
        // would.
        int moved = 0;
        if (sqlite3_file_control(m_db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
            drop();
        else
            forgetChangedData(path);
    }
    if (!m_db) {
        SqliteOpenResult opened = openMessagesDatabase(path);
        if (!opened.db) {
            if (!toldUnavailable.exchange(true))
                qCWarning(lcMac).noquote() << "Messages database: thread history cannot be read:" << opened.error;
            return nullptr;
        }
        m_db = std::move(opened.db);
        m_statements = std::make_unique<ThreadStatements>(m_db.get());
        m_immutable = sqlite3_uri_boolean(sqlite3_db_filename(m_db.get(), "main"), "immutable", 0) != 0;
        m_fileStamp = m_immutable ? fileStamp(path) : QString();
        m_dataVersion = dataVersion(*m_statements).value_or(-1);
    }
    return m_db.get();
}

void ChatThreadReader::Lane::forgetChangedData(const QString &path)
{
    // An immutable connection goes on reading what it first read: only a
    // fresh open sees the change.
    if (m_immutable) {
        if (fileStamp(path) != m_fileStamp)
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

void ChatThreadReader::Lane::drop()
{
    m_statements.reset();
    m_db.reset();
    m_chats.clear();
}

} // namespace velmo
