#include "mac/messages/chat_thread_read_p.h"

#include "foundation/time/clock.h"
#include "mac/messages/message_body.h"
#include "mac/messages/sqlite_statement.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace velmo {

namespace {

// The whole-chat statement: sorts every message of the chat by date. Kept
// for files whose join table has no message dates, or whose join dates do
// not match the messages'. Messages of one date come newest row first, so
// the window keeps the latest of a tie (a unit's own message among them)
// whichever plan the planner's statistics choose.
constexpr char threadMessagesQuery[] =
    "SELECT m.text, m.attributedBody, m.date, m.is_from_me, h.id AS handle\n"
    "FROM chat_message_join cmj\n"
    "JOIN message m ON m.ROWID = cmj.message_id\n"
    "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE cmj.chat_id IN (SELECT ROWID FROM chat WHERE guid = ?1)\n"
    "  AND m.is_system_message = 0 AND m.item_type = 0 AND m.associated_message_type = 0\n"
    "  AND m.date <= ?2\n"
    "ORDER BY m.date DESC, m.ROWID DESC\n"
    "LIMIT ?3;";

// The same rows read newest first along the join table's (chat, date) index,
// so only the window is visited. The Messages app keeps the join's date equal
// to the message's; the statement returns both so a row of the window where
// they differ sends the read back to the whole-chat statement. Only used for a
// chat with no join date earlier than its message's, which the window would
// not reach. Equal dates keep the whole-chat statement's order: newest
// message id first, which the index gives as it is read backwards.
constexpr char threadWindowQuery[] =
    "SELECT m.text, m.attributedBody, m.date, m.is_from_me, h.id AS handle, cmj.message_date\n"
    "FROM chat_message_join cmj\n"
    "JOIN message m ON m.ROWID = cmj.message_id\n"
    "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE cmj.chat_id = (SELECT ROWID FROM chat WHERE guid = ?1)\n"
    "  AND m.is_system_message = 0 AND m.item_type = 0 AND m.associated_message_type = 0\n"
    "  AND m.date <= ?2\n"
    "ORDER BY cmj.message_date DESC, cmj.message_id DESC\n"
    "LIMIT ?3;";

// The rows the thread statements can show, each visited once through the
// join table's chat index.
constexpr char historyDatesQuery[] =
    "SELECT MAX(m.date), MIN(CASE WHEN cmj.message_date >= m.date THEN 1 ELSE 0 END)\n"
    "FROM chat_message_join cmj\n"
    "JOIN message m ON m.ROWID = cmj.message_id\n"
    "WHERE cmj.chat_id = (SELECT ROWID FROM chat WHERE guid = ?1)\n"
    "  AND m.is_system_message = 0 AND m.item_type = 0 AND m.associated_message_type = 0\n"
    "  AND m.date IS NOT NULL;";

// The same for the chats of a range of join rows, read in their stored
// order, which is about the order the messages were stored in: the message
// rows are visited page after page instead of all over the file.
constexpr char rowsHistoryDatesQuery[] =
    "SELECT cmj.chat_id, m.date, cmj.message_date >= m.date\n"
    "FROM chat_message_join cmj NOT INDEXED\n"
    "CROSS JOIN message m ON m.ROWID = cmj.message_id\n"
    "WHERE cmj.ROWID BETWEEN ?1 AND ?2\n"
    "  AND m.is_system_message = 0 AND m.item_type = 0 AND m.associated_message_type = 0\n"
    "  AND m.date IS NOT NULL;";

constexpr char chatGuidsQuery[] = "SELECT ROWID, guid FROM chat;";
// Each bound in a query of its own: SQLite reads a lone MIN or MAX of the
// rowid off the end of the table, but both in one query scan every row.
constexpr char joinRowSpanQuery[] =
    "SELECT (SELECT MIN(ROWID) FROM chat_message_join), (SELECT MAX(ROWID) FROM chat_message_join);";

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

ChatThreadRead failedRead(ChatThreadRead::Failure failure)
{
    ChatThreadRead read;
    read.failure = failure;
    return read;
}

struct MessagesRead
{
    QList<ThreadMsg> messages; // newest first
    Outcome outcome = Outcome::Read;
};

// Steps a thread statement. With checkJoinDates, a row whose join date is not
// its message's date makes the read not usable.
MessagesRead readMessages(ThreadStatements &statements, const char *sql, const QString &chatGUID,
                          const QDateTime &upTo, int limit, bool checkJoinDates)
{
    MessagesRead read;
    SqliteStatement &query = statements.statement(sql);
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

// Two digits, as the C locale's "HH" and "mm" give them.
void appendTwoDigits(QString &out, int value)
{
    out.append(QLatin1Char(char('0' + value / 10)));
    out.append(QLatin1Char(char('0' + value % 10)));
}

// The day line's date as the C locale's "ddd MMM d yyyy" gives it; built by
// hand because the locale's pattern formatting costs more than the read.
QString dayText(const QDate &date)
{
    static constexpr const char *dayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char *monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (date.year() < 1000 || date.year() > 9999)
        return QLocale::c().toString(date, QStringLiteral("ddd MMM d yyyy"));
    QString text = QLatin1StringView(dayNames[date.dayOfWeek() - 1]) + QLatin1Char(' ')
        + QLatin1StringView(monthNames[date.month() - 1]) + QLatin1Char(' ');
    text += QString::number(date.day()) + QLatin1Char(' ') + QString::number(date.year());
    return text;
}

// The wall clock in one zone at a run of instants, read mostly in order.
// Converting each date to the zone looks up its offset and abbreviation
// anew; here the offset is looked up again only when an instant passes the
// zone's next transition or goes back before the last lookup.
class WallClock
{
public:
    explicit WallClock(const QTimeZone &zone)
        : m_zone(zone)
        , m_byOffset(zone.isValid() && zone.hasTransitions())
    {
    }

    struct Reading
    {
        QDate date;
        QTime time;
    };

    Reading at(const QDateTime &instant)
    {
        if (m_byOffset && instant.isValid()) {
            const qint64 msecs = instant.toMSecsSinceEpoch();
            if (msecs < m_from || msecs >= m_until) {
                m_offsetMSecs = qint64(m_zone.offsetFromUtc(instant)) * 1000;
                m_from = msecs;
                const QDateTime next = m_zone.nextTransition(instant).atUtc;
                m_until = next.isValid() ? next.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
            }
            qint64 wall = 0;
            if (!qAddOverflow(msecs, m_offsetMSecs, &wall)) {
                constexpr qint64 day = 24 * 60 * 60 * 1000;
                constexpr qint64 julianDayOf1970 = 2440588;
                const qint64 days = wall / day - (wall % day < 0 ? 1 : 0);
                return {QDate::fromJulianDay(julianDayOf1970 + days),
                        QTime::fromMSecsSinceStartOfDay(int(wall - days * day))};
            }
        }
        const QDateTime local = instant.toTimeZone(m_zone);
        return {local.date(), local.time()};
    }

private:
    const QTimeZone &m_zone;
    const bool m_byOffset;
    qint64 m_offsetMSecs = 0;
    // The offset holds for instants from m_from up to m_until.
    qint64 m_from = std::numeric_limits<qint64>::max();
    qint64 m_until = std::numeric_limits<qint64>::min();
};

QStringList threadLines(const QString &header, const QList<ThreadMsg> &messages, const QTimeZone &zone)
{
    QStringList lines{header};
    lines.reserve(messages.size() * 2 + 1);
    WallClock wallClock(zone);
    QDate previousDay;
    for (const ThreadMsg &message : messages) {
        const WallClock::Reading local = wallClock.at(message.date);
        const QDate day = local.date;
        if (day != previousDay)
            lines.append(QStringLiteral("-- ") + dayText(day) + QStringLiteral(" --"));
        previousDay = day;

        const QString who = message.isFromMe ? QStringLiteral("me") : message.handle.value_or(QStringLiteral("unknown"));
        QString text = message.text;
        text.replace(QLatin1Char('\n'), lineBreakMark).replace(QLatin1Char('\r'), lineBreakMark);
        const QTime time = local.time;
        QString line;
        line.reserve(who.size() + text.size() + 10);
        line.append(QLatin1Char('['));
        if (time.isValid()) {
            appendTwoDigits(line, time.hour());
            line.append(QLatin1Char(':'));
            appendTwoDigits(line, time.minute());
        }
        line.append(QStringLiteral("] ") + who + QStringLiteral(": ") + text);
        lines.append(line);
    }
    return lines;
}

} // namespace

ThreadStatements::ThreadStatements(sqlite3 *db)
    : m_db(db)
{
}

ThreadStatements::~ThreadStatements() = default;

SqliteStatement &ThreadStatements::statement(const char *sql)
{
    for (auto &[text, statement] : m_statements) {
        if (text == sql) {
            statement->reset();
            return *statement;
        }
    }
    m_statements.emplace_back(sql, std::make_unique<SqliteStatement>(m_db, sql));
    return *m_statements.back().second;
}

void ThreadStatements::resetAll()
{
    for (auto &entry : m_statements)
        entry.second->reset();
}

QString readableBody(const SqliteStatement &row, int textColumn, int archiveColumn)
{
    const QString body = messageBody(row.text(textColumn).value_or(QString()), row.blob(archiveColumn));
    return isReactionBody(body) ? QString() : body;
}

ChatDescription describeChat(ThreadStatements &statements, const QString &chatGUID)
{
    ChatDescription chat;
    {
        SqliteStatement &query = statements.statement(chatNameAndStyleQuery);
        if (query.isPrepared()) {
            query.bind(1, chatGUID);
            if (query.next()) {
                chat.displayName = query.text(0);
                chat.isGroup = query.int64(1) == groupChatStyle;
            }
        }
    }
    SqliteStatement &query = statements.statement(chatParticipantsQuery);
    if (query.isPrepared()) {
        query.bind(1, chatGUID);
        while (query.next()) {
            if (const std::optional<QString> handle = query.text(0))
                chat.participants.append(*handle);
        }
    }
    return chat;
}

ChatDatabase::ChatInfo chatInfoOf(ChatDescription chat)
{
    ChatDatabase::ChatInfo info;
    info.isGroup = chat.isGroup;
    info.participants = std::move(chat.participants);
    if (chat.displayName) {
        const QString trimmed = chat.displayName->trimmed();
        if (!trimmed.isEmpty())
            info.displayName = trimmed;
    }
    return info;
}

ChatDescription describeChat(sqlite3 *db, const QString &chatGUID)
{
    ThreadStatements statements(db);
    return describeChat(statements, chatGUID);
}

ChatHistoryDates readChatHistoryDates(ThreadStatements &statements, const QString &chatGUID)
{
    ChatHistoryDates history;
    SqliteStatement &query = statements.statement(historyDatesQuery);
    // A file without join dates cannot be read along them.
    if (!query.isPrepared())
        return history;
    query.bind(1, chatGUID);
    if (query.next() && !query.isNull(0)) {
        history.newest = query.int64(0);
        history.joinDatesCover = query.int64(1) == 1;
    }
    if (query.failure())
        history = {std::nullopt, false, ChatThreadRead::Failure::StepFailed};
    return history;
}

FileOutline readFileOutline(ThreadStatements &statements)
{
    FileOutline outline;
    SqliteStatement &guids = statements.statement(chatGuidsQuery);
    if (!guids.isPrepared())
        return outline;
    while (guids.next()) {
        if (const std::optional<QString> guid = guids.text(1))
            outline.guidOf.insert(guids.int64(0), *guid);
    }
    const FileOutline failed{{}, std::nullopt, ChatThreadRead::Failure::StepFailed};
    if (guids.failure())
        return failed;
    SqliteStatement &span = statements.statement(joinRowSpanQuery);
    if (!span.isPrepared())
        return outline;
    if (!span.next())
        return span.failure() ? failed : outline;
    if (!span.isNull(0))
        outline.joinRows = std::pair{span.int64(0), span.int64(1)};
    return outline;
}

void mergeHistoryDates(ChatHistoryDates &into, const ChatHistoryDates &more)
{
    if (!more.newest)
        return;
    into.joinDatesCover = into.newest ? into.joinDatesCover && more.joinDatesCover : more.joinDatesCover;
    into.newest = into.newest ? std::max(*into.newest, *more.newest) : more.newest;
}

HistoryDatesOfRows readHistoryDatesOfJoinRows(ThreadStatements &statements, qint64 first, qint64 last)
{
    HistoryDatesOfRows read;
    SqliteStatement &query = statements.statement(rowsHistoryDatesQuery);
    // A file without join dates cannot be read along them.
    if (!query.isPrepared())
        return read;
    query.bind(1, first);
    query.bind(2, last);
    while (query.next()) {
        // A missing join date covers nothing.
        mergeHistoryDates(read.byChatRowID[query.int64(0)], {query.int64(1), query.int64(2) == 1});
    }
    if (query.failure())
        return {{}, ChatThreadRead::Failure::StepFailed};
    return read;
}

ChatThreadRead readChatThread(sqlite3 *db, const QString &chatGUID, const QDateTime &upTo, int limit)
{
    ThreadStatements statements(db);
    const ChatHistoryDates history = readChatHistoryDates(statements, chatGUID);
    if (history.failure != ChatThreadRead::Failure::None)
        return failedRead(history.failure);
    return readChatThread(statements, chatGUID, upTo, limit, history, Clock::current().timeZone());
}

ChatThreadRead readChatThread(ThreadStatements &statements, const QString &chatGUID, const QDateTime &upTo,
                              int limit, const ChatHistoryDates &history, const QTimeZone &zone)
{
    MessagesRead read;
    read.outcome = Outcome::NotUsable;
    if (history.joinDatesCover)
        read = readMessages(statements, threadWindowQuery, chatGUID, upTo, limit, true);
    if (read.outcome == Outcome::NotUsable)
        read = readMessages(statements, threadMessagesQuery, chatGUID, upTo, limit, false);
    if (read.outcome == Outcome::NotPrepared)
        return failedRead(ChatThreadRead::Failure::NotPrepared);
    if (read.outcome == Outcome::StepFailed)
        return failedRead(ChatThreadRead::Failure::StepFailed);
    if (read.messages.isEmpty())
        return {};
    std::reverse(read.messages.begin(), read.messages.end());
    ChatDescription chat = describeChat(statements, chatGUID);
    QStringList lines = threadLines(threadHeader(chat, chatGUID), read.messages, zone);
    return {std::move(lines), ChatThreadRead::Failure::None, std::move(chat)};
}

} // namespace velmo
