#include "mac/messages/chat_thread_read_p.h"

#include "foundation/time/clock.h"
#include "mac/messages/message_body.h"
#include "mac/messages/sqlite_statement.h"

#include <QLocale>

#include <algorithm>

namespace velmo {

namespace {

// The whole-chat statement: sorts every message of the chat by date. Kept
// for files whose join table has no message dates, or whose join dates do
// not match the messages'.
constexpr char threadMessagesQuery[] =
    "SELECT m.text, m.attributedBody, m.date, m.is_from_me, h.id AS handle\n"
    "FROM chat_message_join cmj\n"
    "JOIN message m ON m.ROWID = cmj.message_id\n"
    "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE cmj.chat_id IN (SELECT ROWID FROM chat WHERE guid = ?1)\n"
    "  AND m.is_system_message = 0 AND m.item_type = 0 AND m.associated_message_type = 0\n"
    "  AND m.date <= ?2\n"
    "ORDER BY m.date DESC\n"
    "LIMIT ?3;";

// The same rows read newest first along the join table's (chat, date) index,
// so only the window is visited. The Messages app keeps the join's date equal
// to the message's; the statement returns both so a row of the window where
// they differ sends the read back to the whole-chat statement (a join date
// set earlier than its message's, on a row outside the window, is not seen).
// Equal dates keep the whole-chat statement's order: lowest message id first.
constexpr char threadWindowQuery[] =
    "SELECT m.text, m.attributedBody, m.date, m.is_from_me, h.id AS handle, cmj.message_date\n"
    "FROM chat_message_join cmj\n"
    "JOIN message m ON m.ROWID = cmj.message_id\n"
    "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE cmj.chat_id = (SELECT ROWID FROM chat WHERE guid = ?1)\n"
    "  AND m.is_system_message = 0 AND m.item_type = 0 AND m.associated_message_type = 0\n"
    "  AND m.date <= ?2\n"
    "ORDER BY cmj.message_date DESC, cmj.message_id ASC\n"
    "LIMIT ?3;";

constexpr char chatNameAndStyleQuery[] = "SELECT display_name, style FROM chat WHERE guid = ?1";

constexpr char chatParticipantsQuery[] =
    "SELECT DISTINCT h.id FROM handle h\n"
    "JOIN chat_handle_join chj ON chj.handle_id = h.ROWID\n"
    "JOIN chat c ON c.ROWID = chj.chat_id WHERE c.guid = ?1;";

constexpr int groupChatStyle = 43;
const auto lineBreakMark = QStringLiteral(" \u23CE ");

struct ThreadMsg
{
    QDateTime date;
    bool isFromMe = false;
    std::optional<QString> handle;
    QString text;
};

enum class Outcome { Read, NotPrepared, StepFailed, NotUsable };

struct MessagesRead
{
    QList<ThreadMsg> messages; // newest first
    Outcome outcome = Outcome::Read;
};

// Steps a thread statement. With checkJoinDates, a row whose join date is not
// its message's date makes the read not usable.
MessagesRead readMessages(sqlite3 *db, const char *sql, const QString &chatGUID, const QDateTime &upTo, int limit,
                          bool checkJoinDates)
{
    MessagesRead read;
    SqliteStatement query(db, sql);
    if (!query.isPrepared()) {
        read.outcome = checkJoinDates ? Outcome::NotUsable : Outcome::NotPrepared;
        return read;
    }
    query.bind(1, chatGUID);
    query.bind(2, upTo);
    query.bindLimit(3, limit);
    while (query.next()) {
        if (checkJoinDates && query.int64(5) != query.int64(2)) {
            read.outcome = Outcome::NotUsable;
            return read;
        }
        const QString body = readableBody(query, 0, 1);
        if (body.isEmpty())
            continue;
        read.messages.append(ThreadMsg{query.date(2), query.int64(3) == 1, query.text(4), body});
    }
    if (query.failure())
        read.outcome = Outcome::StepFailed;
    return read;
}

QString threadHeader(const ChatDescription &chat, const QString &chatGUID)
{
    const QString members = chat.participants.isEmpty() ? chatGUID : chat.participants.join(QStringLiteral(", "));
    if (!chat.isGroup)
        return QStringLiteral("=== DM with ") + members + QStringLiteral(" ===");
    QString header = QStringLiteral("=== Group ");
    if (chat.displayName && !chat.displayName->isEmpty())
        header += QLatin1Char('"') + *chat.displayName + QStringLiteral("\" ");
    return header + QLatin1Char('(') + members + QStringLiteral(") ===");
}

QStringList threadLines(const QString &header, const QList<ThreadMsg> &messages)
{
    const QLocale posix = QLocale::c();
    const QTimeZone zone = Clock::current().timeZone();

    QStringList lines{header};
    QString previousDay;
    for (const ThreadMsg &message : messages) {
        const QDateTime local = message.date.toTimeZone(zone);
        const QString day = posix.toString(local, QStringLiteral("ddd MMM d yyyy"));
        if (day != previousDay)
            lines.append(QStringLiteral("-- ") + day + QStringLiteral(" --"));
        previousDay = day;

        const QString who = message.isFromMe ? QStringLiteral("me") : message.handle.value_or(QStringLiteral("unknown"));
        QString text = message.text;
        text.replace(QLatin1Char('\n'), lineBreakMark).replace(QLatin1Char('\r'), lineBreakMark);
        lines.append(QLatin1Char('[') + posix.toString(local, QStringLiteral("HH:mm")) + QStringLiteral("] ") + who
                     + QStringLiteral(": ") + text);
    }
    return lines;
}

} // namespace

QString readableBody(const SqliteStatement &row, int textColumn, int archiveColumn)
{
    const QString body = messageBody(row.text(textColumn).value_or(QString()), row.blob(archiveColumn));
    return isReactionBody(body) ? QString() : body;
}

ChatDescription describeChat(sqlite3 *db, const QString &chatGUID)
{
    ChatDescription chat;
    {
        SqliteStatement query(db, chatNameAndStyleQuery);
        if (query.isPrepared()) {
            query.bind(1, chatGUID);
            if (query.next()) {
                chat.displayName = query.text(0);
                chat.isGroup = query.int64(1) == groupChatStyle;
            }
        }
    }
    SqliteStatement query(db, chatParticipantsQuery);
    if (query.isPrepared()) {
        query.bind(1, chatGUID);
        while (query.next()) {
            if (const std::optional<QString> handle = query.text(0))
                chat.participants.append(*handle);
        }
    }
    return chat;
}

ChatThreadRead readChatThread(sqlite3 *db, const QString &chatGUID, const QDateTime &upTo, int limit)
{
    MessagesRead read = readMessages(db, threadWindowQuery, chatGUID, upTo, limit, true);
    if (read.outcome == Outcome::NotUsable)
        read = readMessages(db, threadMessagesQuery, chatGUID, upTo, limit, false);
    if (read.outcome == Outcome::NotPrepared)
        return {{}, ChatThreadRead::Failure::NotPrepared};
    if (read.outcome == Outcome::StepFailed)
        return {{}, ChatThreadRead::Failure::StepFailed};
    if (read.messages.isEmpty())
        return {};
    std::reverse(read.messages.begin(), read.messages.end());
    return {threadLines(threadHeader(describeChat(db, chatGUID), chatGUID), read.messages)};
}

} // namespace velmo
