#include "mac/messages/chat_thread_reader.h"

#include "foundation/time/clock.h"
#include "mac/logging_p.h"
#include "mac/messages/chat_thread_read_p.h"
#include "mac/messages/row_spans_p.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTimeZone>
#include <QWaitCondition>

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
// A lane reads each chat's newest messages once, so apart from the upper
// levels of the b-trees its pages are seldom read again: half a megabyte
// keeps those, where SQLite's default of two would allocate and fill pages
// read once, on a dozen connections.
constexpr char laneCacheSize[] = "PRAGMA cache_size = -512;";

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
    // As described for the window's header.
    std::optional<ChatDescription> description;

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
    explicit Lane(ChatThreadReader &reader)
        : m_reader(reader)
    {
    }

    // Without checkFile, an open connection is used as it stands.
    QStringList fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit, bool checkFile);
    std::optional<QStringList> keptThread(const QString &chatGUID, const QDateTime &upTo, int limit);
    std::optional<ChatDatabase::ChatInfo> keptChatInfo(const QString &chatGUID);
    void refresh();
    std::optional<ChatDatabase::ChatInfo> chatInfo(const QString &chatGUID);

    // The parts of a pass over the file's history (see FileHistory).
    // How often the data was seen to change or the connection dropped; none
    // when the file cannot be opened.
    std::optional<quint64> dataGeneration();
    FileOutline fileOutline();
    HistoryDatesOfRows historyDatesOfJoinRows(qint64 first, qint64 last);
    // Once a pass is read: frees the connection's page cache, or closes it
    // (it opens again at its next read).
    void releaseConnection(bool keepOpen);

private:
    // The open connection, opening it when there is none; null when the file
    // cannot be opened. Forgets the known chats when the data changed.
    sqlite3 *connection();
    // Drops an open connection whose file moved, and forgets the known
    // chats when the data changed.
    void checkConnection();
    void forgetChangedData();
    // Closes the connection and forgets the known chats.
    void drop();
    ChatHistoryDates historyDates(const QString &chatGUID);

    ChatThreadReader &m_reader;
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
    quint64 m_generation = 0;
};

// Every chat's history dates from one pass over the file, read in parts at
// once, one part per lane of its own. The pass stands while the first lane's
// connection sees no change since just before the pass: a change there is
// any commit that the parts may have missed.
class ChatThreadReader::FileHistory
{
public:
    FileHistory(ChatThreadReader &reader, int lanes)
    {
        for (int lane = 0; lane < lanes; ++lane)
            m_lanes.push_back(std::make_unique<Lane>(reader));
    }

    // Reads the pass now; from then on the chats take their dates from it.
    void start()
    {
        {
            const QMutexLocker lock(&m_decisionMutex);
            m_started = true;
            m_expected = false;
            m_decided.wakeAll();
        }
        const QMutexLocker lock(&m_mutex);
        refresh();
    }
    bool isStarted() const { return m_started; }

    // Until start() or withdraw(), a read waits to know whether a pass comes
    // instead of going through its chat's history alone.
    void expect()
    {
        const QMutexLocker lock(&m_decisionMutex);
        m_expected = !m_started;
    }
    void withdraw()
    {
        const QMutexLocker lock(&m_decisionMutex);
        m_expected = false;
        m_decided.wakeAll();
    }
    void waitIfExpected()
    {
        if (!m_expected)
            return;
        QMutexLocker lock(&m_decisionMutex);
        while (m_expected)
            m_decided.wait(&m_decisionMutex);
    }

    // A chat's dates from the pass, read anew when the data changed (a chat
    // asked for while the pass is read waits for it); a failure when the
    // pass cannot be read; none when the file has no pass to give (no join
    // rows to go through).
    std::optional<ChatHistoryDates> datesOf(const QString &chatGUID);

private:
    // Reads the pass again when the file's data is not the last pass's.
    ChatThreadRead::Failure refresh();
    ChatThreadRead::Failure readPass();

    std::atomic_bool m_started = false;
    std::vector<std::unique_ptr<Lane>> m_lanes;

    QMutex m_decisionMutex;
    QWaitCondition m_decided;
    std::atomic_bool m_expected = false;

    QMutex m_mutex;
    std::optional<quint64> m_generation;
    std::optional<QHash<QString, ChatHistoryDates>> m_dates;
};

std::optional<ChatHistoryDates> ChatThreadReader::FileHistory::datesOf(const QString &chatGUID)
{
    // Its lone read would go over rows the pass is reading anyway, while
    // the pass needs every core it can get.
    const QMutexLocker lock(&m_mutex);
    if (const ChatThreadRead::Failure failure = refresh(); failure != ChatThreadRead::Failure::None)
        return ChatHistoryDates{std::nullopt, false, failure};
    if (!m_dates)
        return std::nullopt;
    return m_dates->value(chatGUID);
}

ChatThreadRead::Failure ChatThreadReader::FileHistory::refresh()
{
    const std::optional<quint64> generation = m_lanes.front()->dataGeneration();
    if (!generation) {
        m_generation.reset();
        return ChatThreadRead::Failure::StepFailed;
    }
    if (generation == m_generation)
        return ChatThreadRead::Failure::None;
    m_generation = generation;
    const ChatThreadRead::Failure failure = readPass();
    // Read again at the next ask, as a single chat's history would be.
    if (failure != ChatThreadRead::Failure::None)
        m_generation.reset();
    return failure;
}

ChatThreadRead::Failure ChatThreadReader::FileHistory::readPass()
{
    m_dates.reset();
    const FileOutline outline = m_lanes.front()->fileOutline();
    if (outline.failure != ChatThreadRead::Failure::None)
        return outline.failure;
    if (!outline.joinRows)
        return ChatThreadRead::Failure::None;
    const auto [firstRow, lastRow] = *outline.joinRows;

    // A pool could be full of the very lanes waiting for this pass.
    std::vector<HistoryDatesOfRows> read(m_lanes.size());
    readRowSpansAtOnce(firstRow, lastRow, qint64(m_lanes.size()), [&](qint64 part, qint64 first, qint64 last) {
        read[part] = m_lanes[part]->historyDatesOfJoinRows(first, last);
    });
    // Until the data changes only the first lane is asked again, and only
    // for the data's generation: the pages the pass went through are of no
    // further use.
    for (size_t lane = 0; lane < m_lanes.size(); ++lane)
        m_lanes[lane]->releaseConnection(lane == 0);

    QHash<qint64, ChatHistoryDates> byRowID;
    for (const HistoryDatesOfRows &part : read) {
        if (part.failure != ChatThreadRead::Failure::None)
            return part.failure;
        for (auto chat = part.byChatRowID.cbegin(); chat != part.byChatRowID.cend(); ++chat)
            mergeHistoryDates(byRowID[chat.key()], chat.value());
    }
    QHash<QString, ChatHistoryDates> dates;
    dates.reserve(byRowID.size());
    for (auto chat = byRowID.cbegin(); chat != byRowID.cend(); ++chat) {
        if (const auto guid = outline.guidOf.constFind(chat.key()); guid != outline.guidOf.cend())
            dates.insert(*guid, chat.value());
    }
    m_dates = std::move(dates);
    return ChatThreadRead::Failure::None;
}

ChatThreadReader::ChatThreadReader(QString path, int lanes)
    : m_path(std::move(path))
    , m_fileHistory(std::make_unique<FileHistory>(*this, std::max(lanes, 1)))
{
    for (int lane = 0; lane < std::max(lanes, 1); ++lane)
        m_lanes.push_back(std::make_unique<Lane>(*this));
}

ChatThreadReader::~ChatThreadReader() = default;

int ChatThreadReader::laneOf(const QString &chatGUID, int lanes)
{
    return lanes > 1 ? int(qHash(chatGUID, size_t(0)) % size_t(lanes)) : 0;
}

QStringList ChatThreadReader::fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit)
{
    return m_lanes[laneOf(chatGUID, lanes())]->fetchThread(chatGUID, upTo, limit, true);
}

QStringList ChatThreadReader::fetchThreadSinceRefresh(const QString &chatGUID, const QDateTime &upTo, int limit)
{
    return m_lanes[laneOf(chatGUID, lanes())]->fetchThread(chatGUID, upTo, limit, false);
}

std::optional<QStringList> ChatThreadReader::keptThread(const QString &chatGUID, const QDateTime &upTo, int limit)
{
    return m_lanes[laneOf(chatGUID, lanes())]->keptThread(chatGUID, upTo, limit);
}

std::optional<ChatDatabase::ChatInfo> ChatThreadReader::keptChatInfo(const QString &chatGUID)
{
    return m_lanes[laneOf(chatGUID, lanes())]->keptChatInfo(chatGUID);
}

void ChatThreadReader::refresh()
{
    for (const std::unique_ptr<Lane> &lane : m_lanes)
        lane->refresh();
}

std::optional<ChatDatabase::ChatInfo> ChatThreadReader::chatInfo(const QString &chatGUID)
{
    return m_lanes[laneOf(chatGUID, lanes())]->chatInfo(chatGUID);
}

std::optional<ChatDatabase::ChatInfo> ChatThreadReader::Lane::chatInfo(const QString &chatGUID)
{
    const QMutexLocker lock(&m_mutex);
    if (!connection())
        return std::nullopt;
    ChatDescription chat = describeChat(*m_statements, chatGUID);
    m_statements->resetAll();
    return chatInfoOf(std::move(chat));
}

std::optional<QStringList> ChatThreadReader::Lane::keptThread(const QString &chatGUID, const QDateTime &upTo,
                                                              int limit)
{
    const QMutexLocker lock(&m_mutex);
    const auto known = m_chats.constFind(chatGUID);
    if (known == m_chats.cend() || !known->answers(upTo, limit, Clock::current().timeZone()))
        return std::nullopt;
    return known->window->lines;
}

std::optional<ChatDatabase::ChatInfo> ChatThreadReader::Lane::keptChatInfo(const QString &chatGUID)
{
    const QMutexLocker lock(&m_mutex);
    const auto known = m_chats.constFind(chatGUID);
    if (known == m_chats.cend() || !known->description)
        return std::nullopt;
    return chatInfoOf(*known->description);
}

void ChatThreadReader::Lane::refresh()
{
    const QMutexLocker lock(&m_mutex);
    checkConnection();
}

QStringList ChatThreadReader::Lane::fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit,
                                                bool checkFile)
{
    // Waited for outside the lane's lock, which whoever tells may need first.
    m_reader.m_fileHistory->waitIfExpected();
    const QMutexLocker lock(&m_mutex);
    sqlite3 *db = checkFile || !m_db ? connection() : m_db.get();
    if (!db)
        return {};
    const QTimeZone zone = Clock::current().timeZone();
    auto known = m_chats.find(chatGUID);
    if (known != m_chats.end() && known->answers(upTo, limit, zone))
        return known->window->lines;

    if (known == m_chats.end()) {
        ChatHistoryDates history = historyDates(chatGUID);
        if (history.failure != ChatThreadRead::Failure::None) {
            drop();
            return {};
        }
        known = m_chats.insert(chatGUID, KnownChat{std::move(history), std::nullopt, std::nullopt});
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
    known->description = std::move(read.chat);
    return std::move(read.lines);
}

ChatHistoryDates ChatThreadReader::Lane::historyDates(const QString &chatGUID)
{
    FileHistory &file = *m_reader.m_fileHistory;
    if (file.isStarted()) {
        if (std::optional<ChatHistoryDates> dates = file.datesOf(chatGUID))
            return *std::move(dates);
    }
    return readChatHistoryDates(*m_statements, chatGUID);
}

std::optional<quint64> ChatThreadReader::Lane::dataGeneration()
{
    const QMutexLocker lock(&m_mutex);
    if (!connection())
        return std::nullopt;
    return m_generation;
}

void ChatThreadReader::goThroughFileHistory()
{
    m_fileHistory->start();
}

void ChatThreadReader::expectFileHistory()
{
    m_fileHistory->expect();
}

void ChatThreadReader::noFileHistory()
{
    m_fileHistory->withdraw();
}

FileOutline ChatThreadReader::Lane::fileOutline()
{
    const QMutexLocker lock(&m_mutex);
    if (!connection())
        return {{}, std::nullopt, ChatThreadRead::Failure::StepFailed};
    FileOutline outline = readFileOutline(*m_statements);
    m_statements->resetAll();
    if (outline.failure != ChatThreadRead::Failure::None)
        drop();
    return outline;
}

HistoryDatesOfRows ChatThreadReader::Lane::historyDatesOfJoinRows(qint64 first, qint64 last)
{
    const QMutexLocker lock(&m_mutex);
    if (!connection())
        return {{}, ChatThreadRead::Failure::StepFailed};
    HistoryDatesOfRows read = readHistoryDatesOfJoinRows(*m_statements, first, last);
    m_statements->resetAll();
    if (read.failure != ChatThreadRead::Failure::None)
        drop();
    return read;
}

void ChatThreadReader::Lane::releaseConnection(bool keepOpen)
{
    const QMutexLocker lock(&m_mutex);
    if (!keepOpen)
        drop();
    else if (m_db)
        sqlite3_db_release_memory(m_db.get());
}

void ChatThreadReader::Lane::checkConnection()
{
    if (!m_db)
        return;
    // A file deleted or replaced since the open stays readable through the
    // open descriptor; read what the path holds now, as a fresh open would.
    int moved = 0;
    if (sqlite3_file_control(m_db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
        drop();
    else
        forgetChangedData();
}

sqlite3 *ChatThreadReader::Lane::connection()
{
    const QString &path = m_reader.m_path;
    checkConnection();
    if (!m_db) {
        SqliteOpenResult opened = openMessagesDatabase(path);
        if (!opened.db) {
            if (!m_reader.m_toldUnavailable.exchange(true))
                qCWarning(lcMac).noquote() << "Messages database: thread history cannot be read:" << opened.error;
            return nullptr;
        }
        m_db = std::move(opened.db);
        sqlite3_exec(m_db.get(), laneCacheSize, nullptr, nullptr, nullptr);
        m_statements = std::make_unique<ThreadStatements>(m_db.get());
        m_immutable = sqlite3_uri_boolean(sqlite3_db_filename(m_db.get(), "main"), "immutable", 0) != 0;
        m_fileStamp = m_immutable ? fileStamp(path) : QString();
        m_dataVersion = dataVersion(*m_statements).value_or(-1);
    }
    return m_db.get();
}

void ChatThreadReader::Lane::forgetChangedData()
{
    const QString &path = m_reader.m_path;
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
        ++m_generation;
        m_dataVersion = *version;
    }
}

void ChatThreadReader::Lane::drop()
{
    m_statements.reset();
    m_db.reset();
    m_chats.clear();
    ++m_generation;
}

} // namespace velmo
