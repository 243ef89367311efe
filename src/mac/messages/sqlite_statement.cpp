/*
 * Opens the Messages database read-only and wraps prepared statements for reading it.
 * openMessagesDatabase first tries a plain read-only open. When that fails, or the connection
 * cannot reach the write-ahead log, it reopens through ChatDatabase's immutable URI, then sets a
 * busy timeout. SqliteStatement owns its prepared statement and records and logs step failures. It
 * decodes text columns with one replacement character per invalid UTF-8 sequence. Dates convert
 * between QDateTime and nanoseconds since the reference date.
 */
#include "mac/messages/sqlite_statement.h"

#include "foundation/text/strict_json.h"
#include "mac/logging_p.h"
#include "mac/messages/chat_database.h"
#include "mac/messages/message_body.h"

#include <QFile>
#include <QFileInfo>
#include <QtNumeric>

#include <atomic>
#include <limits>
#include <mutex>

namespace velmo {

namespace {

// Each connection waits up to 2 s on a locked database before a step fails as busy.
constexpr int busyTimeoutMs = 2000;

// Whether a connection that opened cannot read its write-ahead log: in a
// folder it may not write to, SQLite can neither make nor map the shared
// index, and only the first statement finds out.
bool cannotReadTheLog(sqlite3 *db)
{
    // A trivial read makes SQLite reach the log and its shared index.
    if (sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK)
        return false;
    const int code = sqlite3_extended_errcode(db);
    // The low byte of an extended code is its primary code, so every READONLY and CANTOPEN variant
    // matches; the shared-memory I/O errors must match exactly.
    switch (code & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return code == SQLITE_IOERR_SHMOPEN || code == SQLITE_IOERR_SHMSIZE || code == SQLITE_IOERR_SHMMAP;
    }
}

} // namespace

bool isDatabaseFile(const QString &path)
{
    // Follows symlinks; a named pipe, socket or device is no file here, and
    // opening one could wait for a writer that never comes.
    return QFileInfo(path).isFile();
}

void prepareSqliteForThreads()
{
    // call_once makes the attempt happen once per process, whichever thread opens first.
    static std::once_flag once;
    std::call_once(once, [] {
        // Refused once SQLite is in use; the statistics then stay on.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

SqliteOpenResult openMessagesDatabase(const QString &path)
{
    prepareSqliteForThreads();
    if (!isDatabaseFile(path))
        return {nullptr, QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN))};
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqliteConnection db(raw);
    if (rc == SQLITE_OK && cannotReadTheLog(db.get())) {
        // The info line is written at most once per process, across threads.
        static std::atomic_flag told;
        if (!told.test_and_set())
            qCInfo(lcMac) << "Messages database: the write-ahead log cannot be read here; reading without it:"
                          << sqlite3_errmsg(db.get());
        // Treated as a failed open, so the immutable retry below runs.
        rc = SQLITE_CANTOPEN;
    }
    if (rc != SQLITE_OK) {
        db.reset();
        raw = nullptr;
        // The first connection is closed before the immutable reopen.
        rc = sqlite3_open_v2(ChatDatabase::immutableUri(path).constData(), &raw,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        db.reset(raw);
        // raw may be null when SQLite could not allocate a handle, hence the fallback text.
        if (rc != SQLITE_OK)
            return {nullptr, raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("open failed")};
    }
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    return {std::move(db), QString()};
}

qint64 nanosecondsSinceReferenceDate(const QDateTime &date)
{
    const qint64 msecs = msecsSinceReferenceDate(date);
    qint64 nanoseconds = 0;
    // Saturates instead of wrapping: a date more than about 292 years from the reference date
    // clamps to the qint64 limit with the sign of msecs.
    if (qMulOverflow(msecs, qint64(1'000'000), &nanoseconds))
        return msecs < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return nanoseconds;
}

QDateTime dateFromNanoseconds(qint64 nanoseconds)
{
    return dateFromReferenceSeconds(static_cast<double>(nanoseconds) / 1e9);
}

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql)
    : m_db(db)
{
    sqlite3_stmt *raw = nullptr;
    // On failure raw may still hold a statement, so it is finalized; finalizing null does nothing.
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) == SQLITE_OK)
        m_statement.reset(raw);
    else
        sqlite3_finalize(raw);
}

bool SqliteStatement::next()
{
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement.get());
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE ends the rows quietly; any other code is kept as the failure and logged with its
    // extended code. Both cases return false.
    if (rc != SQLITE_DONE) {
        m_failure = errorMessage();
        qCWarning(lcMac).nospace().noquote() << "Messages database read failed: " << *m_failure
                                             << " (SQLite code " << sqlite3_extended_errcode(m_db) << ")";
    }
    return false;
}

void SqliteStatement::reset()
{
    // Clears the recorded failure even when no statement was prepared.
    m_failure.reset();
    if (!m_statement)
        return;
    sqlite3_reset(m_statement.get());
    sqlite3_clear_bindings(m_statement.get());
}

void SqliteStatement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is destroyed on return.
    sqlite3_bind_text(m_statement.get(), index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

std::optional<QString> SqliteStatement::text(int column) const
{
    if (isNull(column))
        return std::nullopt;
    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(m_statement.get(), column));
    if (!chars)
        return std::nullopt;
    const QByteArrayView bytes(chars, sqlite3_column_bytes(m_statement.get(), column));
    // Valid UTF-8 takes Qt's decoder; otherwise decodeUtf8 puts one U+FFFD per bad sequence.
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : decodeUtf8(bytes);
}

QByteArrayView SqliteStatement::blob(int column) const
{
    const void *bytes = sqlite3_column_blob(m_statement.get(), column);
    // SQLite gives null for an empty blob too, so null and empty both come back as an empty view.
    // The view is valid only until the next step or reset.
    if (!bytes)
        return {};
    return QByteArrayView(static_cast<const char *>(bytes), sqlite3_column_bytes(m_statement.get(), column));
}

} // namespace velmo
