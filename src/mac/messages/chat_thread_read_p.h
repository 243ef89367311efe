#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;

namespace velmo {

class SqliteStatement;

// The body of a message row, or an empty text when the row is to be skipped.
QString readableBody(const SqliteStatement &row, int textColumn, int archiveColumn);

// A chat's stored name, style and participants.
struct ChatDescription
{
    std::optional<QString> displayName;
    bool isGroup = false;
    QStringList participants;
};

// An unknown chat or a statement that does not prepare leaves the parts empty.
ChatDescription describeChat(sqlite3 *db, const QString &chatGUID);

struct ChatThreadRead
{
    // The header and message lines; empty when nothing is readable.
    QStringList lines;
    // Why nothing could be read; the connection may be unusable. A failed step
    // is logged where it fails, a statement that does not prepare is not.
    enum class Failure { None, NotPrepared, StepFailed };
    Failure failure = Failure::None;
};

// The newest messages of a chat at or before upTo, at most limit, rendered as
// ChatDatabase::fetchThread describes, read on an open connection.
ChatThreadRead readChatThread(sqlite3 *db, const QString &chatGUID, const QDateTime &upTo, int limit);

} // namespace velmo
