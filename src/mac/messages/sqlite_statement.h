#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <sqlite3.h>

#include <memory>
#include <optional>

namespace velmo {

// How the Messages database is read: read-only connections closed when they
// go out of scope, and prepared statements finalized the same way.

struct SqliteConnectionCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteConnectionCloser>;

struct SqliteOpenResult
{
    SqliteConnection db;
    QString error; // set when db is null
};

// Whether path is a regular file, or a symlink to one.
bool isDatabaseFile(const QString &path);

// Read-only, falling back to the immutable URI when the plain open fails,
// with a 2000 ms busy timeout. Anything but a regular file (or a symlink to
// one) fails as a missing file does, before SQLite opens it.
SqliteOpenResult openMessagesDatabase(const QString &path);

// Readies SQLite for connections read on several threads at once: turns off
// its memory statistics, whose one process-wide lock every allocation takes.
// Works only before the process's first connection, and is called at each
// open here; a program that opens SQLite elsewhere first calls it early.
void prepareSqliteForThreads();

// Dates in the Messages database: nanoseconds since 2001-01-01 UTC. Dates
// beyond what 64 bits of nanoseconds hold are clamped.
qint64 nanosecondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromNanoseconds(qint64 nanoseconds);

// A prepared statement, finalized when it goes out of scope.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *db, const char *sql);

    bool isPrepared() const { return m_statement != nullptr; }
    QString errorMessage() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    void bind(int index, qint64 value) { sqlite3_bind_int64(m_statement.get(), index, value); }
    void bindLimit(int index, int value) { sqlite3_bind_int(m_statement.get(), index, value); }
    void bind(int index, const QDateTime &date) { bind(index, nanosecondsSinceReferenceDate(date)); }
    void bind(int index, const QString &text);

    // True at each row; false at the end of the rows and on a failure (a
    // lock that outlived the busy timeout, a read error, a damaged page),
    // which is logged with SQLite's code and kept in failure().
    bool next();
    // SQLite's message for the step that failed; none while no step failed.
    const std::optional<QString> &failure() const { return m_failure; }
    // Ready to run again from its first row, with no values bound; ends the
    // read the statement held open.
    void reset();

    qint64 int64(int column) const { return sqlite3_column_int64(m_statement.get(), column); }
    int int32(int column) const { return sqlite3_column_int(m_statement.get(), column); }
    bool isNull(int column) const { return sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL; }
    QDateTime date(int column) const { return dateFromNanoseconds(int64(column)); }
    std::optional<QString> text(int column) const;
    QByteArrayView blob(int column) const;

private:
    struct Finalizer
    {
        void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
    };

    sqlite3 *m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
    std::optional<QString> m_failure;
};

} // namespace velmo
