/*
 * Implements ChatDatabase's read-only lookups on the Messages SQLite file. Each public method
 * opens its own connection with openMessagesDatabase, prepares one of the fixed statements below,
 * binds its parameters and steps the rows, so calls share nothing but the path. Only fetchMessages
 * throws DBError; the other methods answer empty, zero or none when the file cannot be opened or a
 * statement does not prepare. Message bodies are decoded through readableBody, and chat
 * descriptions and thread text come from the chat_thread_read helpers.
 */
#include "mac/messages/chat_database.h"

#include "foundation/text/strict_json.h"
#include "mac/messages/chat_thread_read_p.h"
#include "mac/messages/message_body.h"
#include "mac/messages/row_spans_p.h"
#include "mac/messages/sqlite_statement.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The statement texts are part of the reader's contract with the Messages
// app's schema; keep them exactly as they are, comments and blanks included.
constexpr char messagePageHead[] =
    "SELECT m.ROWID, m.guid, m.text, m.attributedBody, m.date,\n"
    "       h.id AS sender_handle,\n"
    "       COALESCE(c.display_name, c.chat_identifier, c.room_name) AS chat_name,\n"
    "       c.guid AS chat_guid, m.is_from_me\n"
    "FROM message m\n"
    "LEFT JOIN handle h ON m.handle_id = h.ROWID\n"
    "LEFT JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
    "LEFT JOIN chat c ON c.ROWID = cmj.chat_id\n"
    "WHERE m.is_system_message = 0\n"
    "  AND m.item_type = 0\n"
    "  AND m.associated_message_type = 0   -- exclude tapbacks/reactions (Loved/Laughed/…)\n"
    "  AND m.ROWID > ?1\n"
    "  AND m.date >= ?2\n"
    "  ";
// Spliced between head and tail when own messages are left out; the head ends on a fresh indented
// line so this joins the WHERE clause.
constexpr char messagePageInboundOnly[] = "AND m.is_from_me = 0";
// GROUP BY m.ROWID folds the extra rows a message joined to several chats would give, so each
// message is one row; LIMIT ?3 caps rows read, not messages kept.
constexpr char messagePageTail[] =
    "\n"
    "GROUP BY m.ROWID\n"
    "ORDER BY m.ROWID ASC\n"
    "LIMIT ?3;";

// LIMIT 1 takes a single chat when the message is joined to more than one.
constexpr char chatOfMessageQuery[] =
    "SELECT c.guid FROM message m\n"
    "JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
    "JOIN chat c ON c.ROWID = cmj.chat_id\n"
    "WHERE m.guid = ?1 LIMIT 1;";

// One row per sender handle, for messages strictly after ?1; sample joins the first 200 characters
// of each message, and style 43 is the group style also used by the thread reader.
constexpr char awaySendersQuery[] =
    "SELECT h.id,\n"
    "       COUNT(*)                AS n,\n"
    "       MAX(m.date)             AS newest,\n"
    "       MAX(CASE WHEN c.style = 43 THEN 1 ELSE 0 END) AS grouped,\n"
    "       GROUP_CONCAT(SUBSTR(COALESCE(m.text, ''), 1, 200), ' ⏎ ') AS sample,\n"
    "       -- The user's own newest message in the SAME conversation. Correlated on the chat, not\n"
    "       -- the handle, so a reply sent from any device shows up (chat.db syncs).\n"
    "       (SELECT MAX(m2.date) FROM message m2\n"
    "          JOIN chat_message_join cmj2 ON cmj2.message_id = m2.ROWID\n"
    "         WHERE cmj2.chat_id = c.ROWID AND m2.is_from_me = 1) AS my_last\n"
    "FROM message m\n"
    "JOIN handle h              ON h.ROWID = m.handle_id\n"
    "JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
    "JOIN chat c                ON c.ROWID = cmj.chat_id\n"
    "WHERE m.is_from_me = 0\n"
    "  AND m.date > ?1\n"
    "  AND m.associated_message_type = 0\n"
    "GROUP BY h.id;";

// Joins chat_handle_join to itself, so handle itself comes back among its peers; DISTINCT drops
// handles shared by several group chats.
constexpr char groupPeersQuery[] =
    "SELECT DISTINCT h2.id\n"
    "FROM chat c\n"
    "JOIN chat_handle_join chj  ON chj.chat_id  = c.ROWID\n"
    "JOIN handle h              ON h.ROWID      = chj.handle_id\n"
    "JOIN chat_handle_join chj2 ON chj2.chat_id = c.ROWID\n"
    "JOIN handle h2             ON h2.ROWID     = chj2.handle_id\n"
    "WHERE c.style = 43 AND h.id = ?";

// MIN over no rows gives NULL, which firstInboundDate turns into none.
constexpr char firstInboundQuery[] =
    "SELECT MIN(m.date) FROM message m\n"
    "JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE m.is_from_me = 0 AND h.id = ?";

// The OR keeps a reaction that is either newer than the last seen row or dated inside the window.
constexpr char myReactionsQuery[] =
    "SELECT associated_message_guid FROM message\n"
    "WHERE is_from_me = 1 AND associated_message_type IN (2000, 2001)\n"
    "  AND (ROWID > ?1 OR date >= ?2)";

// The same over a span of rowids: a scan of those rows, which a look-back
// reaching before the first message needs anyway.
constexpr char myReactionsInRowsQuery[] =
    "SELECT associated_message_guid FROM message\n"
    "WHERE ROWID BETWEEN ?3 AND ?4 AND is_from_me = 1 AND associated_message_type IN (2000, 2001)\n"
    "  AND (ROWID > ?1 OR date >= ?2)";

// Each bound in a query of its own: SQLite reads a lone MIN or MAX of the
// rowid off the end of the table, but both in one query scan every row.
constexpr char messageRowSpanQuery[] =
    "SELECT (SELECT MIN(ROWID) FROM message), (SELECT MAX(ROWID) FROM message),\n"
    "       (SELECT date FROM message ORDER BY ROWID LIMIT 1);";

// A whole-table reactions read takes a thread per this many rowids, up to
// maxReactionsParts.
constexpr qint64 rowsPerReactionsPart = 100'000;
// Parts beyond this are merged into the last ones: 1,000,000 rowids give 10 by the ratio, clamped
// to 3.
constexpr qint64 maxReactionsParts = 3;

// Counts every non-zero associated type from others, not only the two read by the reactions
// queries.
constexpr char inboundReactionCountQuery[] =
    "SELECT COUNT(*) FROM message\n"
    "WHERE is_from_me = 0 AND associated_message_type != 0 AND date >= ?1;";

// LEFT JOINs keep a chat with no messages; its MAX(m.date) is NULL, which SQLite sorts last in
// DESC.
constexpr char directChatQuery[] =
    "SELECT c.guid\n"
    "FROM chat c\n"
    "JOIN chat_handle_join j ON j.chat_id = c.ROWID\n"
    "JOIN handle h          ON h.ROWID = j.handle_id\n"
    "LEFT JOIN chat_message_join cmj ON cmj.chat_id = c.ROWID\n"
    "LEFT JOIN message m             ON m.ROWID = cmj.message_id\n"
    "WHERE h.id = ?1 AND c.style = 45\n"
    "GROUP BY c.guid\n"
    "ORDER BY MAX(m.date) DESC\n"
    "LIMIT 1;";

} // namespace

// m_what is declared after m_kind and m_message, so errorDescription sees both set; keeping the
// bytes as a member lets what() return a pointer that lives as long as the exception.
ChatDatabase::DBError::DBError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_what(errorDescription().toUtf8())
{
}

QString ChatDatabase::DBError::errorDescription() const
{
    switch (m_kind) {
    case Kind::CannotOpen:
        return u"Could not open chat.db (%1). Check that the Messages database exists and that your user may "
               "read it and its folder \u2014 see \u201CThe Messages database\u201D in Velmo's README."_s
            .arg(m_message);
    case Kind::QueryFailed:
        return QStringLiteral("chat.db query failed: %1").arg(m_message);
    }
    // Reached only for a Kind value outside the enumerators.
    return m_message;
}

ChatDatabase::ChatDatabase(QString path)
    : m_path(std::move(path))
{
}

QString ChatDatabase::defaultPath()
{
    // A function-local static, built once and thread-safely; a later change of the home folder is
    // not seen.
    static const QString path = QDir::homePath() + QStringLiteral("/Library/Messages/chat.db");
    return path;
}

// Each byte of the file-system encoding is copied, with "?", "#" and "%" written as uppercase hex:
// "a?b" becomes "file:a%3Fb?immutable=1".
QByteArray ChatDatabase::immutableUri(const QString &path)
{
    QByteArray escaped;
    const QByteArray utf8 = QFile::encodeName(path);
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '?' || c == '#' || c == '%')
            escaped += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).toUpper();
        else
            escaped += c;
    }
    return QByteArrayLiteral("file:") + escaped + QByteArrayLiteral("?immutable=1");
}

bool ChatDatabase::canOpen() const
{
    if (!isDatabaseFile(m_path))
        return false;
    prepareSqliteForThreads();
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Closed even when the open failed, since SQLite can hand back a handle on error; closing a
    // null handle does nothing.
    sqlite3_close_v2(raw);
    return rc == SQLITE_OK;
}

ChatDatabase::MessagePage ChatDatabase::fetchMessages(qint64 afterRowID, const QDateTime &since, int limit,
                                                       bool includeOwnMessages) const
{
    const SqliteOpenResult connection = openMessagesDatabase(m_path);
    if (!connection.db)
        throw DBError(DBError::Kind::CannotOpen, connection.error);

    // The page statement is head, optional inbound filter, then tail.
    QByteArray sql = messagePageHead;
    if (!includeOwnMessages)
        sql += messagePageInboundOnly;
    sql += messagePageTail;
    SqliteStatement query(connection.db.get(), sql.constData());
    if (!query.isPrepared())
        throw DBError(DBError::Kind::QueryFailed, query.errorMessage()); // the guards close on the way out

    query.bind(1, afterRowID);
    query.bind(2, since);
    query.bindLimit(3, limit);

    MessagePage page;
    // Starting at afterRowID means a page with no rows tells the caller to resume from the same
    // place.
    page.lastRowID = afterRowID;
    while (query.next()) {
        ++page.rowsYielded;
        // Set before the skip below, so skipped rows still advance the cursor: with limit 3 and
        // rows 10, 11, 12 where 11 is an attachment, the page holds two messages, rowsYielded 3
        // and lastRowID 12.
        page.lastRowID = query.int64(0);
        const QString guid = query.text(1).value_or(QString());
        const QString body = readableBody(query, 2, 3);
        if (body.isEmpty() || guid.isEmpty())
            continue;
        page.messages.append(RawMessage{
            .rowID = page.lastRowID,
            .guid = guid,
            .content = body,
            .senderHandle = query.text(5),
            .chatName = query.text(6),
            .date = query.date(4),
            .isFromMe = query.int64(8) == 1,
            .chatGUID = query.text(7),
        });
    }
    // A damaged page or a read error must not end a scan as if the rows ran
    // out: the scan would finish as a success and every later one stop there.
    if (query.failure())
        throw DBError(DBError::Kind::QueryFailed, *query.failure());
    return page;
}

// Any failure from readChatThread is dropped here; the caller sees only an empty list.
QStringList ChatDatabase::fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit) const
{
    const SqliteOpenResult connection = openMessagesDatabase(m_path);
    if (!connection.db)
        return {};
    return readChatThread(connection.db.get(), chatGUID, upTo, limit).lines;
}

QStringList ChatDatabase::fetchThreadForMessage(const QString &messageGUID, const QDateTime &upTo, int limit) const
{
    const SqliteOpenResult connection = openMessagesDatabase(m_path);
    if (!connection.db)
        return {};

    std::optional<QString> chatGUID;
    {
        SqliteStatement query(connection.db.get(), chatOfMessageQuery);
        if (!query.isPrepared())
            return {};
        query.bind(1, messageGUID);
        if (query.next())
            chatGUID = query.text(0);
    }
    if (!chatGUID)
        return {};
    return fetchThread(*chatGUID, upTo, limit);
}

std::optional<ChatDatabase::ChatInfo> ChatDatabase::chatInfo(const QString &chatGUID) const
{
    const SqliteOpenResult connection = openMessagesDatabase(m_path);
    if (!connection.db)
        return std::nullopt;

    // An unknown chat still yields a description, only empty, so none means the file did not open.
    return chatInfoOf(describeChat(connection.db.get(), chatGUID));
}

namespace {

// What a reactions statement gives on db, over the rowids first..last of
// `rows` when given; none when the statement does not prepare.
std::optional<QSet<QString>> myReactedGUIDs(sqlite3 *db, qint64 afterRowID, const QDateTime &since,
                                            std::optional<std::pair<qint64, qint64>> rows)
{
    // BETWEEN makes ?3 and ?4 inclusive, so adjacent parts must not share a rowid.
    SqliteStatement query(db, rows ? myReactionsInRowsQuery : myReactionsQuery);
    if (!query.isPrepared())
        return std::nullopt;
    query.bind(1, afterRowID);
    query.bind(2, since);
    if (rows) {
        query.bind(3, rows->first);
        query.bind(4, rows->second);
    }

    QSet<QString> targets;
    while (query.next()) {
        const QString value = query.text(0).value_or(QString());
        if (value.isEmpty())
            continue;
        // "p:0/GUID" points at a part of the message; the guid is the last piece.
        const QStringList pieces = value.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // "p:0/GUID" yields "GUID"; a value made only of slashes splits to nothing and is kept
        // whole.
        targets.insert(pieces.isEmpty() ? value : pieces.last());
    }
    return targets;
}

} // namespace

QSet<QString> ChatDatabase::fetchMyReactedGUIDs(qint64 afterRowID, const QDateTime &since) const
{
    const SqliteOpenResult connection = openMessagesDatabase(m_path);
    if (!connection.db)
        return {};
    qint64 firstRow = 0;
    qint64 lastRow = 0;
    bool wholeTable = false;
    {
        SqliteStatement span(connection.db.get(), messageRowSpanQuery);
        // A NULL minimum means the table is empty; wholeTable then stays false and the plain
        // statement runs.
        if (span.isPrepared() && span.next() && !span.isNull(0)) {
            firstRow = span.int64(0);
            lastRow = span.int64(1);
            // The whole table is read only when the first row is dated at or after since, i.e. the
            // look-back reaches before every message, so the date bound rules out nothing.
            wholeTable = !span.isNull(2) && span.int64(2) >= nanosecondsSinceReferenceDate(since);
        }
    }
    // A shorter look-back is left to the statement, on this connection: it
    // can go along an index of the dates where the file has one.
    if (!wholeTable)
        return myReactedGUIDs(connection.db.get(), afterRowID, since, std::nullopt).value_or(QSet<QString>());

    // Otherwise every row is read: the table's parts are read at once, the
    // first on this connection and the others each on a connection and a
    // thread of its own.
    const qint64 parts = std::clamp((lastRow - firstRow) / rowsPerReactionsPart, qint64(1), maxReactionsParts);
    std::vector<std::optional<QSet<QString>>> read(static_cast<size_t>(parts));
    // Each call writes only its own slot of read, so the parts need no locking between them.
    readRowSpansAtOnce(firstRow, lastRow, parts, [&](qint64 part, qint64 first, qint64 last) {
        if (part == 0) {
            read[0] = myReactedGUIDs(connection.db.get(), afterRowID, since, std::pair{first, last});
        } else if (const SqliteOpenResult own = openMessagesDatabase(m_path); own.db) {
            read[part] = myReactedGUIDs(own.db.get(), afterRowID, since, std::pair{first, last});
        }
    });

    QSet<QString> targets;
    for (std::optional<QSet<QString>> &part : read) {
        // As a file that cannot be read at all.
        if (!part)
            return {};
        targets.unite(*part);
    }
    return targets;
}

// Zero also stands for any failure, so it cannot tell an error from no reactions.
qint64 ChatDatabase::countInboundReactions(const QDateTime &since) const
{
    const SqliteOpenResult connection = openMessagesDatabase(m_path);
    if (!connection.db)
        return 0;
    SqliteStatement query(connection.db.get(), inboundReactionCountQuery);
    if (!query.isPrepared())
        return 0;
    query.bind(1, since);
    return query.next() ? query.int64(0) : 0;
}

QList<ChatDatabase::AwaySender> ChatDatabase::awaySenders(const QDateTime &since) const
{
    const SqliteOpenResult connection = openMessagesDatabase(m_path);
    if (!connection.db)
        return {};
    SqliteStatement query(connection.db.get(), awaySendersQuery);
    if (!query.isPrepared())
        return {};
    query.bind(1, since);

    QList<AwaySender> senders;
    while (query.next()) {
        const std::optional<QString> handle = query.text(0);
        // Rows with a NULL handle id are skipped rather than reported under an empty handle.
        if (!handle)
            continue;
        AwaySender sender;
        sender.handle = *handle;
        sender.inboundCount = query.int32(1);
        sender.newestInbound = query.date(2);
        sender.isGroup = query.int64(3) == 1;
        sender.sampleText = query.text(4).value_or(QString());
        // my_last is NULL when the user never wrote in that chat, leaving lastOutboundAt none.
        if (!query.isNull(5))
            sender.lastOutboundAt = query.date(5);
        senders.append(sender);
    }
    return senders;
}

QStringList ChatDatabase::groupPeers(const QString &handle) const
{
    const SqliteOpenResult connection = openMessagesDatabase(m_path);
    if (!connection.db)
        return {};
    SqliteStatement query(connection.db.get(), groupPeersQuery);
    if (!query.isPrepared())
        return {};
    query.bind(1, handle);

    QStringList peers;
    while (query.next()) {
        if (const std::optional<QString> peer = query.text(0))
            peers.append(*peer);
    }
    return peers;
}

std::optional<QDateTime> ChatDatabase::firstInboundDate(const QString &handle) const
{
    const SqliteOpenResult connection = openMessagesDatabase(m_path);
    if (!connection.db)
        return std::nullopt;
    SqliteStatement query(connection.db.get(), firstInboundQuery);
    if (!query.isPrepared())
        return std::nullopt;
    query.bind(1, handle);
    // No inbound message from handle gives a NULL minimum, answered as none.
    if (!query.next() || query.isNull(0))
        return std::nullopt;
    return query.date(0);
}

std::optional<QString> ChatDatabase::directChatGUID(const QString &handle) const
{
    const SqliteOpenResult connection = openMessagesDatabase(m_path);
    if (!connection.db)
        return std::nullopt;
    SqliteStatement query(connection.db.get(), directChatQuery);
    if (!query.isPrepared())
        return std::nullopt;
    query.bind(1, handle);
    // A NULL guid comes back as none, the same as no one-to-one chat.
    return query.next() ? query.text(0) : std::nullopt;
}

} // namespace velmo
