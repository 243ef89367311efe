/*
 * Builds a throwaway Messages database for tests: the constructor opens one SQLite connection in a
 * temporary folder, switches it to WAL, creates the tables and prepares the two statements that
 * every message insert reuses. Handles, chats and messages then go in through the add methods,
 * which return the new ROWIDs so a test can link chats to handles and messages to chats. Any
 * SQLite failure ends the test run at once through qFatal rather than returning an error. The
 * static helpers build stored values: an attributed-body blob around a text, and a date in the
 * database's nanosecond form.
 */
#include "chat_db_fixture.h"

#include <QFile>
#include <QTimeZone>

#include <sqlite3.h>

namespace velmo::test {

namespace {

// The columns the reader and the sender use, with the real file's defaults;
// the Messages app's tables carry many more.
const char *schema(ChatDbFixture::GuidColumn guids)
{
    // The two variants differ only in whether guid carries NOT NULL, so a Nullable fixture can
    // hold messages with no guid.
    if (guids == ChatDbFixture::GuidColumn::Nullable) {
        return "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE, text TEXT,"
               " handle_id INTEGER DEFAULT 0, date INTEGER, is_from_me INTEGER DEFAULT 0,"
               " is_system_message INTEGER DEFAULT 0, item_type INTEGER DEFAULT 0,"
               " associated_message_guid TEXT DEFAULT NULL, associated_message_type INTEGER DEFAULT 0,"
               " attributedBody BLOB, is_sent INTEGER DEFAULT 0, error INTEGER DEFAULT 0);";
    }
    return "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,"
           " handle_id INTEGER DEFAULT 0, date INTEGER, is_from_me INTEGER DEFAULT 0,"
           " is_system_message INTEGER DEFAULT 0, item_type INTEGER DEFAULT 0,"
           " associated_message_guid TEXT DEFAULT NULL, associated_message_type INTEGER DEFAULT 0,"
           " attributedBody BLOB, is_sent INTEGER DEFAULT 0, error INTEGER DEFAULT 0);";
}

// Several statements in one string; only sqlite3_exec (through execute) runs them all, since a
// prepared statement would take just the first.
constexpr char otherTables[] =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL,"
    " service TEXT NOT NULL, UNIQUE (id, service));"
    "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER,"
    " chat_identifier TEXT, room_name TEXT, display_name TEXT);"
    "CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,"
    " message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0,"
    " PRIMARY KEY (chat_id, message_id));"
    "CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,"
    " handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE (chat_id, handle_id));"
    "CREATE INDEX chat_message_join_idx_message_id ON chat_message_join (message_id);"
    "CREATE INDEX chat_message_join_idx_chat_date ON chat_message_join (chat_id, message_date, message_id);"
    "CREATE INDEX chat_handle_join_idx_handle_id ON chat_handle_join (handle_id);"
    "CREATE INDEX message_idx_handle ON message (handle_id, date);";

// qFatal does not return, which is why callers may treat a failed step as unreachable.
[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    qFatal("chat.db fixture: %s: %s", what, db ? sqlite3_errmsg(db) : "no connection");
}

// An empty optional binds SQL NULL. SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is
// destroyed when this function returns.
void bindText(sqlite3_stmt *statement, int index, const std::optional<QString> &text)
{
    if (!text) {
        sqlite3_bind_null(statement, index);
        return;
    }
    const QByteArray utf8 = text->toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// The archive's integer encoding: one signed byte, or a tag and a
// little-endian 16- or 32-bit number.
void appendArchiveInteger(QByteArray &out, qsizetype value)
{
    // Worked example: 300 is above 0x7F but within 0x7FFF, so it is written as 0x81, 0x2C, 0x01
    // (low byte first); 5 is written as the single byte 0x05.
    if (value < 0x80) {
        out.append(char(value));
    } else if (value <= 0x7FFF) {
        out.append(char(0x81));
        out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
    } else {
        out.append(char(0x82));
        for (int shift = 0; shift < 32; shift += 8)
            out.append(char((value >> shift) & 0xFF));
    }
}

void appendBytes(QByteArray &out, std::initializer_list<unsigned char> bytes)
{
    for (const unsigned char byte : bytes)
        out.append(char(byte));
}

// A class name as the archive introduces it: length byte, name, NUL.
void appendClassName(QByteArray &out, const char *name)
{
    // The length byte counts the name's bytes only, not the trailing NUL.
    const QByteArray bytes(name);
    out.append(char(bytes.size())).append(bytes).append('\0');
}

} // namespace

// m_path is built from m_dir in the initializer list, which works because m_dir is declared first
// and so exists already.
ChatDbFixture::ChatDbFixture(GuidColumn guids)
    : m_path(m_dir.filePath(QStringLiteral("chat.db")))
{
    if (!m_dir.isValid())
        qFatal("chat.db fixture: cannot create a temporary folder");
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK)
        fail(m_db, "open");
    execute(QStringLiteral("PRAGMA journal_mode=WAL;"));
    execute(QString::fromLatin1(schema(guids)));
    execute(QString::fromLatin1(otherTables));

    // Prepared only after the tables exist, since preparing against a missing table fails. Both
    // statements live for the fixture's lifetime and are reset after every use.
    m_insertMessage = prepare(
        "INSERT INTO message (guid, text, attributedBody, date, handle_id, is_from_me, is_system_message, item_type,"
        " associated_message_type, associated_message_guid) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    m_joinMessage = prepare("INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3)");
}

// Statements are finalized before the connection is closed so that the close has nothing left
// pending.
ChatDbFixture::~ChatDbFixture()
{
    sqlite3_finalize(m_insertMessage);
    sqlite3_finalize(m_joinMessage);
    sqlite3_close_v2(m_db);
}

sqlite3_stmt *ChatDbFixture::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
        fail(m_db, sql);
    return statement;
}

// Clearing the bindings means each next use starts with every parameter NULL, so a parameter a
// caller leaves unbound cannot carry over the previous row's value.
void ChatDbFixture::stepAndReset(sqlite3_stmt *statement)
{
    if (sqlite3_step(statement) != SQLITE_DONE)
        fail(m_db, sqlite3_sql(statement));
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

void ChatDbFixture::execute(const QString &sql)
{
    char *error = nullptr;
    // sqlite3_exec runs every statement in the string in turn and stops at the first error, whose
    // message must be released with sqlite3_free.
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QByteArray message = QByteArray(error ? error : "unknown error");
        sqlite3_free(error);
        qFatal("chat.db fixture: %s: %s", qPrintable(sql), message.constData());
    }
}

// A second handle with the same id and service breaks the UNIQUE (id, service) constraint and ends
// the run.
qint64 ChatDbFixture::addHandle(const QString &id, const QString &service)
{
    sqlite3_stmt *statement = prepare("INSERT INTO handle (id, service) VALUES (?1, ?2)");
    bindText(statement, 1, id);
    bindText(statement, 2, service);
    stepAndReset(statement);
    sqlite3_finalize(statement);
    return sqlite3_last_insert_rowid(m_db);
}

qint64 ChatDbFixture::addChat(const Chat &chat)
{
    sqlite3_stmt *statement = prepare(
        "INSERT INTO chat (guid, style, display_name, chat_identifier, room_name) VALUES (?1, ?2, ?3, ?4, ?5)");
    bindText(statement, 1, chat.guid);
    sqlite3_bind_int(statement, 2, int(chat.style));
    bindText(statement, 3, chat.displayName);
    bindText(statement, 4, chat.chatIdentifier);
    bindText(statement, 5, chat.roomName);
    stepAndReset(statement);
    sqlite3_finalize(statement);
    // Read before the member inserts, which would otherwise replace the last inserted ROWID with a
    // join row's.
    const qint64 chatID = sqlite3_last_insert_rowid(m_db);

    sqlite3_stmt *member = prepare("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)");
    for (const qint64 handle : chat.members) {
        sqlite3_bind_int64(member, 1, chatID);
        sqlite3_bind_int64(member, 2, handle);
        stepAndReset(member);
    }
    sqlite3_finalize(member);
    return chatID;
}

qint64 ChatDbFixture::addMessage(const Message &message)
{
    // nullGuid wins over a given guid; without either, a counter yields "fixture-message-1",
    // "fixture-message-2" and so on, unique within this fixture.
    std::optional<QString> guid = message.guid;
    if (message.nullGuid)
        guid.reset();
    else if (!guid)
        guid = QStringLiteral("fixture-message-%1").arg(m_nextGuid++);
    // The same stored date goes into the message row and its chat join row, which the chat/date
    // index orders by.
    const qint64 date = storedDate(message.date);

    bindText(m_insertMessage, 1, guid);
    bindText(m_insertMessage, 2, message.text);
    // When there is no body, parameter 3 stays unbound and, thanks to stepAndReset clearing
    // bindings, is stored as NULL.
    if (message.attributedBody)
        sqlite3_bind_blob(m_insertMessage, 3, message.attributedBody->constData(),
                          int(message.attributedBody->size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(m_insertMessage, 4, date);
    sqlite3_bind_int64(m_insertMessage, 5, message.handle);
    sqlite3_bind_int(m_insertMessage, 6, message.fromMe ? 1 : 0);
    sqlite3_bind_int(m_insertMessage, 7, message.systemMessage ? 1 : 0);
    sqlite3_bind_int(m_insertMessage, 8, message.itemType);
    sqlite3_bind_int(m_insertMessage, 9, message.associatedMessageType);
    bindText(m_insertMessage, 10, message.associatedMessageGuid);
    stepAndReset(m_insertMessage);
    // Taken before the join insert for the same reason as in addChat.
    const qint64 rowID = sqlite3_last_insert_rowid(m_db);

    // Chat ROWIDs start at 1, so 0 can mean that the message belongs to no chat.
    if (message.chat != 0) {
        sqlite3_bind_int64(m_joinMessage, 1, message.chat);
        sqlite3_bind_int64(m_joinMessage, 2, rowID);
        sqlite3_bind_int64(m_joinMessage, 3, date);
        stepAndReset(m_joinMessage);
    }
    return rowID;
}

QString ChatDbFixture::messageGuid(qint64 rowID) const
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(m_db, "SELECT guid FROM message WHERE ROWID = ?1", -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, rowID);
    QString guid;
    // Yields an empty string both when no row has this ROWID and when the row's guid is NULL.
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        guid = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return guid;
}

// The text is stored once as UTF-8, preceded by its byte count. The attribute run then gives the
// length again as QString::size, in UTF-16 units, so the two counts differ for non-ASCII text such
// as "é" (2 bytes, 1 unit).
QByteArray ChatDbFixture::archive(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    appendBytes(out, {0x04, 0x0B});
    out.append("streamtyped");
    appendBytes(out, {0x81, 0xE8, 0x03, 0x84, 0x01, 0x40, 0x84, 0x84, 0x84});
    appendClassName(out, "NSAttributedString");
    appendBytes(out, {0x84, 0x84});
    appendClassName(out, "NSObject");
    appendBytes(out, {0x85, 0x92, 0x84, 0x84, 0x84, 0x08});
    out.append("NSString");
    appendBytes(out, {0x01, 0x94, 0x84, 0x01, 0x2B});
    appendArchiveInteger(out, utf8.size());
    out.append(utf8);
    // The attribute run that covers the whole string.
    appendBytes(out, {0x86, 0x84, 0x02});
    out.append("iI");
    appendBytes(out, {0x01});
    appendArchiveInteger(out, text.size());
    appendBytes(out, {0x92, 0x84, 0x84, 0x84});
    appendClassName(out, "NSDictionary");
    appendBytes(out, {0x94, 0x84, 0x01, 0x69, 0x01, 0x92, 0x84, 0x96, 0x96, 0x1D});
    out.append("__kIMMessagePartAttributeName");
    appendBytes(out, {0x86, 0x92, 0x84, 0x84, 0x84});
    appendClassName(out, "NSNumber");
    appendBytes(out, {0x84, 0x84});
    appendClassName(out, "NSValue");
    appendBytes(out, {0x94, 0x84, 0x01, 0x2A, 0x84, 0x99, 0x99, 0x00, 0x86, 0x86, 0x86});
    return out;
}

qint64 ChatDbFixture::storedDate(const QDateTime &date)
{
    // Example: 2001-01-01 00:00:01 UTC is 1000 ms after the reference, stored as 1,000,000,000;
    // earlier dates come out negative.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference.msecsTo(date) * 1'000'000;
}

} // namespace velmo::test
