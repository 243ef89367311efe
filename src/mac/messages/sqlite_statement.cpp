#include "mac/messages/sqlite_statement.h"

#include "foundation/strict_json.h"
#include "mac/messages/chat_database.h"

#include <QFile>
#include <QtNumeric>

#include <limits>

namespace velmo {

namespace {

constexpr int busyTimeoutMs = 2000;

} // namespace

SqliteOpenResult openMessagesDatabase(const QString &path)
{
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqliteConnection db(raw);
    if (rc != SQLITE_OK) {
        db.reset();
        raw = nullptr;
        rc = sqlite3_open_v2(ChatDatabase::immutableUri(path).constData(), &raw,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        db.reset(raw);
        if (rc != SQLITE_OK)
            return {nullptr, raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("open failed")};
    }
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    return {std::move(db), QString()};
}

qint64 nanosecondsSinceReferenceDate(const QDateTime &date)
{
    const qint64 msecs = referenceDateEpoch().msecsTo(date);
    qint64 nanoseconds = 0;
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
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) == SQLITE_OK)
        m_statement.reset(raw);
    else
        sqlite3_finalize(raw);
}

void SqliteStatement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(m_statement.get(), index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

std::optional<QString> SqliteStatement::text(int column) const
{
    if (isNull(column))
        return std::nullopt;
    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(m_statement.get(), column));
    if (!chars)
        return std::nullopt;
    return QString::fromUtf8(chars, sqlite3_column_bytes(m_statement.get(), column));
}

QByteArrayView SqliteStatement::blob(int column) const
{
    const void *bytes = sqlite3_column_blob(m_statement.get(), column);
    if (!bytes)
        return {};
    return QByteArrayView(static_cast<const char *>(bytes), sqlite3_column_bytes(m_statement.get(), column));
}

} // namespace velmo
