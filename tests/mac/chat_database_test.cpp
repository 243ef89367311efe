/*
 * Tests ChatDatabase and ChatThreadReader against a throwaway Messages-style SQLite file that
 * ChatDbFixture builds row by row for each test. Each test writes handles, chats and messages
 * through the fixture, sometimes damages the schema or the file with raw SQL or raw bytes, and
 * then checks what a reader opened on the fixture's path returns. Results from a freshly built
 * ChatDatabase are the baseline that the shared ChatThreadReader must match, through its kept
 * chats, its refresh and its whole-file pass. Thread lines follow the test clock's time zone,
 * which some tests set before reading.
 */
#include "mac/messages/chat_database.h"
#include "mac/messages/chat_thread_reader.h"

#include "chat_db_fixture.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

using namespace velmo;
using Fixture = test::ChatDbFixture;

// Each private slot is one QtTest case; a slot with a _data twin runs once for each row that the
// twin adds.
class ChatDatabaseTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void fetchMessagesReadsBothDirectionsOrInboundOnly_data();
    void fetchMessagesReadsBothDirectionsOrInboundOnly();
    void fetchMessagesFillsEveryField();
    void fetchMessagesSkipsMissingGuids();
    void skippedRowsStillAdvanceTheCursor();
    void fetchMessagesClampsDatesOutsideTheStoredRange();
    void unreadableFilesGiveEmptyResults_data();
    void unreadableFilesGiveEmptyResults();
    void missingTablesGiveEmptyResults();
    void lockedDatabaseFailsAfterTheBusyTimeout();
    void aDamagedPageFailsTheReadInsteadOfEndingIt();
    void aLogThatCannotBeMappedIsReadAroundImmutably();
    void cutOffTextDecodesToOneReplacementPerSequence();
    void immutableUriEscapesThePath_data();
    void immutableUriEscapesThePath();

    void threadHeaders_data();
    void threadHeaders();
    void threadLinesShowDaysTimesAndLineBreaks();
    void threadDayLinesNameEveryMonthAndWeekday();
    void threadTimesFollowTheZoneThroughItsChanges();
    void threadTakesTheNewestUpToTheDate();
    void threadWithoutReadableMessagesIsEmpty();
    void threadForMessageFindsItsChat();
    void threadWithJoinDatesThatDoNotMatchReadsTheWholeChat_data();
    void threadWithJoinDatesThatDoNotMatchReadsTheWholeChat();
    void sharedConnectionReadsWhatSeparateReadsRead();
    void sharedConnectionSeesTheFileGoAway_data();
    void sharedConnectionSeesTheFileGoAway();
    void sharedConnectionRereadsWhatAKeptChatCannotAnswer();
    void fileHistoryIsReadAgainAfterAChange();
    void keptChatsStandUntilARefreshSeesAChange();
    void readsSinceARefreshTakeTheFileAsItFound();

    void chatInfoDescribesTheChat_data();
    void chatInfoDescribesTheChat();
    void myReactedGuidsTakeTheLastPathPiece();
    void myReactedGuidsCoverAWideRowSpan();
    void countsInboundReactions();
    void awaySendersSummariseTheWindow();
    void groupPeersAndFirstInboundDate();
    void directChatIsTheMostRecentOneToOneChat();

protected:
    // setUp and tearDown bracket every slot, so each test starts on a new fixture file and no rows
    // or schema damage carry over to the next test.
    void setUp() override;
    void tearDown() override;

private:
    // Alice, Bob and Carol; a named group, an unnamed group and a DM with Alice.
    struct World
    {
        // Row ids the fixture returned for the three handles, used below as message senders and
        // chat members.
        qint64 alice = 0, bob = 0, carol = 0;
        // Row ids of the three chats, passed as the chat of each added message.
        qint64 namedGroup = 0, unnamedGroup = 0, aliceDM = 0;
    };
    // Adds the three handles and three chats to the current fixture; a test that replaces
    // m_fixture has to call it again on the new one.
    World buildWorld();
    // Builds a new ChatDatabase on the fixture's path at every call, so each use is an independent
    // read; the shared-reader tests compare against it as the separate result.
    ChatDatabase database() const { return ChatDatabase(m_fixture->path()); }

    std::unique_ptr<Fixture> m_fixture;
};

namespace {

// Fixture messages are dated from here on.
QDateTime at(int day, int hour, int minute = 0)
{
    // Every fixture date is a UTC instant in January 2026, so at(10, 9) is 09:00 UTC on the 10th,
    // a Saturday, as the thread tests' day lines show.
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute), QTimeZone::utc());
}

// Reduces a page to its message texts in row order, so whole pages compare as plain string lists.
QStringList contents(const QList<ChatDatabase::RawMessage> &messages)
{
    QStringList out;
    for (const ChatDatabase::RawMessage &message : messages)
        out.append(message.content);
    return out;
}

} // namespace

void ChatDatabaseTest::setUp()
{
    // A new fixture for every test, so a dropped table or an overwritten page never leaks into the
    // next one.
    m_fixture = std::make_unique<Fixture>();
}

void ChatDatabaseTest::tearDown()
{
    // Releasing the fixture here closes it before the next setUp builds another.
    m_fixture.reset();
}

ChatDatabaseTest::World ChatDatabaseTest::buildWorld()
{
    World w;
    w.alice = m_fixture->addHandle(QStringLiteral("+15550001111"));
    w.bob = m_fixture->addHandle(QStringLiteral("bob@example.com"));
    // Carol's handle is registered with the SMS service; Alice and Bob use the fixture's default.
    w.carol = m_fixture->addHandle(QStringLiteral("+15550003333"), QStringLiteral("SMS"));
    // The named group carries a display name and a room name, the unnamed group a null display
    // name, and the DM has Alice as its only member.
    w.namedGroup = m_fixture->addChat({.guid = QStringLiteral("iMessage;+;chat-trip"),
                                       .style = Fixture::ChatStyle::Group,
                                       .members = {w.alice, w.bob},
                                       .displayName = QStringLiteral("Weekend Trip"),
                                       .chatIdentifier = QStringLiteral("chat-trip"),
                                       .roomName = QStringLiteral("chat-trip")});
    w.unnamedGroup = m_fixture->addChat({.guid = QStringLiteral("iMessage;+;chat-plain"),
                                         .style = Fixture::ChatStyle::Group,
                                         .members = {w.alice, w.carol},
                                         .displayName = QString(),
                                         .chatIdentifier = QStringLiteral("chat-plain")});
    w.aliceDM = m_fixture->addChat({.guid = QStringLiteral("iMessage;-;+15550001111"),
                                    .style = Fixture::ChatStyle::Direct,
                                    .members = {w.alice},
                                    .chatIdentifier = QStringLiteral("+15550001111")});
    return w;
}

void ChatDatabaseTest::fetchMessagesReadsBothDirectionsOrInboundOnly_data()
{
    // includeOwn is passed as fetchMessages' last argument; expected lists the texts that survive,
    // in row order.
    QTest::addColumn<bool>("includeOwn");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("own messages included")
        << true
        << QStringList{QStringLiteral("can you book the cabin?"), QStringLiteral("on it"),
                       QStringLiteral("archived words"), QStringLiteral("lunch tomorrow?")};
    // Leaving out own messages removes only "on it"; the reaction sent by me is dropped in both
    // rows anyway.
    QTest::newRow("inbound only") << false
                                  << QStringList{QStringLiteral("can you book the cabin?"),
                                                 QStringLiteral("archived words"), QStringLiteral("lunch tomorrow?")};
}

void ChatDatabaseTest::fetchMessagesReadsBothDirectionsOrInboundOnly()
{
    QFETCH(bool, includeOwn);
    QFETCH(QStringList, expected);

    // Each message below exercises one filter, and only four of them appear in the own-messages
    // row.
    const World w = buildWorld();
    // Day 1 is before the day-5 lower bound passed below, so this row is left out by date alone.
    m_fixture->addMessage({.date = at(1, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("too old")});
    // first is the lowest row that counts; passing first - 1 as the cursor starts the read exactly
    // at it, because only rows above the cursor are taken.
    const qint64 first = m_fixture->addMessage(
        {.date = at(10, 9), .chat = w.namedGroup, .handle = w.alice, .text = QStringLiteral("can you book the cabin?")});
    m_fixture->addMessage({.date = at(10, 9, 1), .chat = w.namedGroup, .fromMe = true, .text = QStringLiteral("on it")});
    // No text column, only an archived body: the expected lists show its words read out of the
    // archive.
    m_fixture->addMessage({.date = at(10, 9, 2),
                           .chat = w.namedGroup,
                           .handle = w.bob,
                           .attributedBody = Fixture::archive(QStringLiteral("archived words"))});
    // A tapback written as quoted text is dropped even though it carries no associated type.
    m_fixture->addMessage({.date = at(10, 9, 3),
                           .chat = w.namedGroup,
                           .handle = w.bob,
                           .text = QStringLiteral("Loved \u201Ccan you book the cabin?\u201D")});
    // Text that is only the object replacement character is dropped, even with associated type 0.
    m_fixture->addMessage({.date = at(10, 9, 4),
                           .chat = w.namedGroup,
                           .handle = w.bob,
                           .text = QStringLiteral("\uFFFC"),
                           .associatedMessageType = 0});
    // A typed reaction from me, dropped whichever way includeOwn is set.
    m_fixture->addMessage({.date = at(10, 9, 5),
                           .chat = w.namedGroup,
                           .fromMe = true,
                           .text = QStringLiteral("tapback"),
                           .associatedMessageType = 2000,
                           .associatedMessageGuid = QStringLiteral("p:0/x")});
    // System messages are left out.
    m_fixture->addMessage({.date = at(10, 9, 6), .chat = w.namedGroup, .text = QStringLiteral("renamed the chat"),
                           .systemMessage = true});
    // So are rows with a non-zero item type.
    m_fixture->addMessage({.date = at(10, 9, 7), .chat = w.namedGroup, .text = QStringLiteral("group event"),
                           .itemType = 1});
    // Empty text plus an attributed body the reader cannot turn into words: this row is absent
    // from both expected lists.
    m_fixture->addMessage({.date = at(10, 9, 8), .chat = w.aliceDM, .handle = w.alice, .text = QString(),
                           .attributedBody = QByteArray("NSString\x2B\x09short")});
    // Leading spaces and the trailing newline are trimmed, giving "lunch tomorrow?".
    m_fixture->addMessage({.date = at(10, 10), .chat = w.aliceDM, .handle = w.alice,
                           .text = QStringLiteral("  lunch tomorrow?\n")});

    // A limit of 500 is far above the rows present, so one page holds everything.
    const ChatDatabase::MessagePage page = database().fetchMessages(first - 1, at(5, 0), 500, includeOwn);

    QCOMPARE(contents(page.messages), expected);
    // Rows come back in ascending row id order.
    for (qsizetype i = 1; i < page.messages.size(); ++i)
        QVERIFY(page.messages[i - 1].rowID < page.messages[i].rowID);
    // isFromMe is set only on the one outbound message that survives.
    for (const ChatDatabase::RawMessage &message : page.messages)
        QCOMPARE(message.isFromMe, message.content == QStringLiteral("on it"));
}

void ChatDatabaseTest::fetchMessagesFillsEveryField()
{
    const World w = buildWorld();
    const qint64 named = m_fixture->addMessage(
        {.date = at(10, 9, 30), .chat = w.namedGroup, .handle = w.bob, .text = QStringLiteral("hi all"),
         .guid = QStringLiteral("GUID-1")});
    m_fixture->addMessage({.date = at(10, 9, 31), .chat = w.unnamedGroup, .handle = w.carol,
                           .text = QStringLiteral("no name")});
    // A message with neither a chat nor a handle still comes back, with its optional fields empty.
    m_fixture->addMessage({.date = at(10, 9, 32), .text = QStringLiteral("no chat, no handle")});
    // Both earlier name sources are nulled here, so the room name set next has to supply the chat
    // name.
    m_fixture->execute(QStringLiteral("UPDATE chat SET display_name = NULL, chat_identifier = NULL WHERE ROWID = %1").arg(w.unnamedGroup));
    m_fixture->execute(QStringLiteral("UPDATE chat SET room_name = 'room-7' WHERE ROWID = %1").arg(w.unnamedGroup));

    // Cursor 0 and a day-1 bound take all three rows.
    const QList<ChatDatabase::RawMessage> messages = database().fetchMessages(0, at(1, 0), 500, true).messages;

    // Three rows, in insertion order: the named-group message, the unnamed-group message, then the
    // loose one.
    QCOMPARE(messages.size(), 3);
    const ChatDatabase::RawMessage &first = messages[0];
    QCOMPARE(first.rowID, named);
    QCOMPARE(first.guid, QStringLiteral("GUID-1"));
    QCOMPARE(first.content, QStringLiteral("hi all"));
    QCOMPARE(first.senderHandle, std::optional(QStringLiteral("bob@example.com")));
    QCOMPARE(first.chatName, std::optional(QStringLiteral("Weekend Trip")));
    QCOMPARE(first.date, at(10, 9, 30));
    QCOMPARE(first.isFromMe, false);
    QCOMPARE(first.chatGUID, std::optional(QStringLiteral("iMessage;+;chat-trip")));

    // With display name and identifier NULL the room name names the chat.
    QCOMPARE(messages[1].chatName, std::optional(QStringLiteral("room-7")));
    QVERIFY(!messages[2].senderHandle);
    QVERIFY(!messages[2].chatName);
    QVERIFY(!messages[2].chatGUID);
}

void ChatDatabaseTest::fetchMessagesSkipsMissingGuids()
{
    // Replaces the setUp fixture with one whose guid column accepts NULL, so a row without a guid
    // can be stored at all.
    m_fixture = std::make_unique<Fixture>(Fixture::GuidColumn::Nullable);
    m_fixture->addMessage({.date = at(10, 9), .text = QStringLiteral("null guid"), .nullGuid = true});
    // An empty guid is skipped just like a NULL one; only "kept" survives.
    m_fixture->addMessage({.date = at(10, 9), .text = QStringLiteral("empty guid"), .guid = QStringLiteral("")});
    m_fixture->addMessage({.date = at(10, 9), .text = QStringLiteral("kept")});

    QCOMPARE(contents(database().fetchMessages(0, at(1, 0), 500, true).messages),
             QStringList{QStringLiteral("kept")});
}

void ChatDatabaseTest::skippedRowsStillAdvanceTheCursor()
{
    const World w = buildWorld();
    // The inserts go in one bulk transaction.
    m_fixture->beginBulk();
    qint64 lastReaction = 0;
    // All 500 rows are text tapbacks, which fetchMessages drops, and 500 is also the page limit
    // used below.
    for (int i = 0; i < 500; ++i) {
        lastReaction = m_fixture->addMessage({.date = at(10, 9), .chat = w.aliceDM, .handle = w.alice,
                                              .text = QStringLiteral("Liked \u201Cmessage %1\u201D").arg(i)});
    }
    const qint64 real = m_fixture->addMessage(
        {.date = at(10, 10), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("the real one")});
    m_fixture->commitBulk();

    const ChatDatabase db = database();
    // The page has no messages, yet lastRowID and rowsYielded account for all 500 rows read, so a
    // caller that moves its cursor by lastRowID gets past the run instead of stalling on it.
    const ChatDatabase::MessagePage skipped = db.fetchMessages(0, at(1, 0), 500, true);
    QVERIFY(skipped.messages.isEmpty());
    QCOMPARE(skipped.lastRowID, lastReaction);
    QCOMPARE(skipped.rowsYielded, 500);

    // Resuming from lastRowID reaches the next real row.
    const ChatDatabase::MessagePage next = db.fetchMessages(skipped.lastRowID, at(1, 0), 500, true);
    QCOMPARE(contents(next.messages), QStringList{QStringLiteral("the real one")});
    QCOMPARE(next.lastRowID, real);
    QCOMPARE(next.rowsYielded, 1);

    // At the end no rows remain: lastRowID stays at the cursor passed in and rowsYielded is 0,
    // which is the end signal; an empty message list alone is not, as the first page showed.
    const ChatDatabase::MessagePage end = db.fetchMessages(next.lastRowID, at(1, 0), 500, true);
    QVERIFY(end.messages.isEmpty());
    QCOMPARE(end.lastRowID, real);
    QCOMPARE(end.rowsYielded, 0);
}

void ChatDatabaseTest::fetchMessagesClampsDatesOutsideTheStoredRange()
{
    m_fixture->addMessage({.date = at(10, 9), .text = QStringLiteral("hello")});
    const ChatDatabase db = database();

    // Years -90000 and 90000 lie far outside the stored range; both must be clamped rather than
    // overflow or throw.
    const QDateTime farPast(QDate(-90000, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime farFuture(QDate(90000, 1, 1), QTime(0, 0), QTimeZone::utc());
    // The far past as lower bound takes the message, the far future takes none, and fetchThread
    // with the far-future bound returns an empty list for an unknown chat.
    QCOMPARE(contents(db.fetchMessages(0, farPast, 500, true).messages), QStringList{QStringLiteral("hello")});
    QVERIFY(db.fetchMessages(0, farFuture, 500, true).messages.isEmpty());
    QCOMPARE(db.fetchThread(QStringLiteral("none"), farFuture, 25), QStringList());
}

void ChatDatabaseTest::unreadableFilesGiveEmptyResults_data()
{
    // opens is the expected canOpen(); error is the exact DBError text, checked through both
    // errorDescription() and what().
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("shape");       // what else stands at the path
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("error");

    const QString cannotOpen = QStringLiteral("Could not open chat.db (unable to open database file). Check "
                                              "that the Messages database exists and that your user may read "
                                              "it and its folder \u2014 see \u201CThe Messages database\u201D "
                                              "in Velmo's README.");
    // With no file, opening fails and the read reports SQLite's "unable to open database file"
    // inside the guidance text.
    QTest::newRow("missing file") << QByteArray() << QString() << false << cannotOpen;
    // 4096 filler bytes pass canOpen; the failure shows only at the first query, with SQLite's own
    // message after the chat.db prefix.
    QTest::newRow("not a database") << QByteArray(4096, 'x') << QString() << true
                                    << QStringLiteral("chat.db query failed: file is not a database");
    // Opening a named pipe would wait for a writer: refused at once instead.
    QTest::newRow("named pipe") << QByteArray() << QStringLiteral("fifo") << false << cannotOpen;
    // A symlink that leads to a pipe is refused the same way.
    QTest::newRow("symlink to a named pipe") << QByteArray() << QStringLiteral("fifoLink") << false << cannotOpen;
    // A directory standing at the path fails to open too.
    QTest::newRow("folder") << QByteArray() << QStringLiteral("folder") << false << cannotOpen;
}

void ChatDatabaseTest::unreadableFilesGiveEmptyResults()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, shape);
    QFETCH(bool, opens);
    QFETCH(QString, error);

    // Each row works in its own temporary directory, away from the fixture's file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chat.db"));
    // An empty content column writes no regular file, which leaves the path free for the shape
    // below.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    if (shape == QStringLiteral("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (shape == QStringLiteral("fifoLink")) {
        // The pipe gets another name and the database path becomes a link to it.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link(pipe, path));
    }
    if (shape == QStringLiteral("folder"))
        QVERIFY(QDir().mkpath(path));
    const ChatDatabase db(path);

    // fetchMessages must throw DBError for every shape, while every other read quietly returns an
    // empty or absent result.
    QCOMPARE(db.canOpen(), opens);
    try {
        db.fetchMessages(0, at(1, 0), 500, true);
        QFAIL("fetchMessages did not throw");
    } catch (const ChatDatabase::DBError &e) {
        QCOMPARE(e.errorDescription(), error);
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    QVERIFY(db.fetchThread(QStringLiteral("chat"), at(20, 0), 25).isEmpty());
    QVERIFY(db.fetchThreadForMessage(QStringLiteral("msg"), at(20, 0), 12).isEmpty());
    // chatInfo gives a value exactly when the file opens, even for the non-database file.
    QCOMPARE(db.chatInfo(QStringLiteral("chat")).has_value(), opens);
    QVERIFY(db.fetchMyReactedGUIDs(0, at(1, 0)).isEmpty());
    QCOMPARE(db.countInboundReactions(at(1, 0)), 0);
    QVERIFY(db.awaySenders(at(1, 0)).isEmpty());
    QVERIFY(db.groupPeers(QStringLiteral("+15550001111")).isEmpty());
    QVERIFY(!db.firstInboundDate(QStringLiteral("+15550001111")));
    QVERIFY(!db.directChatGUID(QStringLiteral("+15550001111")));
    // For the missing-file row nothing may stand at the path afterwards: probing and reading must
    // not create a database file.
    QVERIFY(!QFile::exists(path) || !content.isEmpty() || !shape.isEmpty()); // nothing was created
}

void ChatDatabaseTest::missingTablesGiveEmptyResults()
{
    const World w = buildWorld();
    m_fixture->addMessage({.date = at(10, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("hi")});
    // Dropping the join table breaks every read that links messages to chats.
    m_fixture->execute(QStringLiteral("DROP TABLE chat_message_join"));
    const ChatDatabase db = database();

    try {
        db.fetchMessages(0, at(1, 0), 500, true);
        QFAIL("fetchMessages did not throw");
    } catch (const ChatDatabase::DBError &e) {
        // The kind is QueryFailed, and message() holds SQLite's text without the "chat.db query
        // failed:" prefix that errorDescription carries elsewhere.
        QCOMPARE(e.kind(), ChatDatabase::DBError::Kind::QueryFailed);
        QCOMPARE(e.message(), QStringLiteral("no such table: chat_message_join"));
    }
    QVERIFY(db.fetchThread(QStringLiteral("iMessage;-;+15550001111"), at(20, 0), 25).isEmpty());
    QVERIFY(db.awaySenders(at(1, 0)).isEmpty());
    QVERIFY(!db.directChatGUID(QStringLiteral("+15550001111")));

    // The chat's own tables still describe it.
    const std::optional<ChatDatabase::ChatInfo> info = db.chatInfo(QStringLiteral("iMessage;+;chat-trip"));
    QVERIFY(info);
    QCOMPARE(info->displayName, std::optional(QStringLiteral("Weekend Trip")));
    // The two participants come from chat_handle_join, which is still present here.
    QCOMPARE(info->participants.size(), 2);

    // With the membership table gone as well, chatInfo still returns the chat with its group flag
    // and an empty participant list.
    m_fixture->execute(QStringLiteral("DROP TABLE chat_handle_join"));
    const std::optional<ChatDatabase::ChatInfo> nameOnly = db.chatInfo(QStringLiteral("iMessage;+;chat-trip"));
    QVERIFY(nameOnly);
    QVERIFY(nameOnly->isGroup);
    QVERIFY(nameOnly->participants.isEmpty());
}

void ChatDatabaseTest::lockedDatabaseFailsAfterTheBusyTimeout()
{
    // This row is committed before the lock is taken, yet the reader must still fail instead of
    // reading it.
    m_fixture->addMessage({.date = at(10, 9), .text = QStringLiteral("hello")});
    // An exclusive lock held by the writer keeps every reader out.
    m_fixture->execute(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"));
    // Written inside the open exclusive transaction, so the lock is still held while the reader
    // tries.
    m_fixture->addMessage({.date = at(10, 10), .text = QStringLiteral("being written")});

    try {
        // A fresh ChatDatabase gives up after its busy timeout and throws with SQLite's locked
        // message.
        database().fetchMessages(0, at(1, 0), 500, true);
        QFAIL("fetchMessages did not throw");
    } catch (const ChatDatabase::DBError &e) {
        QCOMPARE(e.errorDescription(), QStringLiteral("chat.db query failed: database is locked"));
    }
    // Ends the transaction and restores normal locking so the fixture can be used and dropped in
    // tearDown; it runs only when the checks above have not already ended the test.
    m_fixture->execute(QStringLiteral("COMMIT; PRAGMA locking_mode=NORMAL;"));
}

void ChatDatabaseTest::aDamagedPageFailsTheReadInsteadOfEndingIt()
{
    // 3000 messages of text repeated eight times spread the message table over many leaf pages.
    m_fixture->beginBulk();
    for (int i = 0; i < 3000; ++i)
        m_fixture->addMessage({.date = at(10, 9), .text = QStringLiteral("message %1 ").arg(i).repeated(8)});
    m_fixture->commitBulk();
    // Copies the log's pages into the main file and empties the log, so the bytes overwritten
    // below are the ones a reader has to use.
    m_fixture->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));

    // A leaf page of the message table in the middle of the file.
    sqlite3 *db = nullptr;
    // A separate read-only handle lists the message table's leaf pages through SQLite's dbstat
    // virtual table.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_fixture->path()).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt *leaves = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db,
                                "SELECT pageno FROM dbstat WHERE name = 'message' AND pagetype = 'leaf' ORDER BY path",
                                -1, &leaves, nullptr),
             SQLITE_OK);
    QList<qint64> pages;
    while (sqlite3_step(leaves) == SQLITE_ROW)
        pages.append(sqlite3_column_int64(leaves, 0));
    sqlite3_finalize(leaves);
    // Reads the page size so that a page number can be turned into a byte offset.
    const int pageSize = [db] {
        sqlite3_stmt *size = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &size, nullptr);
        sqlite3_step(size);
        const int bytes = sqlite3_column_int(size, 0);
        sqlite3_finalize(size);
        return bytes;
    }();
    sqlite3_close_v2(db);
    // More than ten leaves keeps the chosen middle page well away from both ends of the table.
    QVERIFY(pages.size() > 10);
    {
        QFile file(m_fixture->path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Page numbers count from 1, so page n starts at (n - 1) * pageSize; with 4096-byte pages,
        // page 7 would start at byte 24576.
        QVERIFY(file.seek((pages.at(pages.size() / 2) - 1) * pageSize));
        // Fills the whole page with one repeated byte, so it no longer parses as a leaf of the
        // table.
        file.write(QByteArray(pageSize, '\x55'));
    }

    // Besides throwing, the reader must log exactly this warning, naming SQLite code 11.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^Messages database read failed: database disk image is malformed \\(SQLite code 11\\)$")));
    try {
        // The 5000 limit exceeds the 3000 rows, so the read has to cross the damaged page;
        // stopping there as if the table had ended would return a short page instead of throwing.
        database().fetchMessages(0, at(1, 0), 5000, true);
        QFAIL("fetchMessages did not throw");
    } catch (const ChatDatabase::DBError &e) {
        QCOMPARE(e.kind(), ChatDatabase::DBError::Kind::QueryFailed);
        QCOMPARE(e.errorDescription(), QStringLiteral("chat.db query failed: database disk image is malformed"));
    }
}

void ChatDatabaseTest::aLogThatCannotBeMappedIsReadAroundImmutably()
{
    m_fixture->addMessage({.date = at(10, 9), .text = QStringLiteral("hello")});
    // Checkpointing first means the copied main file alone holds the row.
    m_fixture->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // A copy whose shared-memory index cannot be made, as in a folder the
    // user may not write to (a dangling link stands in for the folder's
    // permissions, which do not hold back root).
    QTemporaryDir copy;
    const QString path = copy.filePath(QStringLiteral("chat.db"));
    QVERIFY(QFile::copy(m_fixture->path(), path));
    // The -shm name becomes a link into a folder that does not exist, so the shared-memory index
    // cannot be created next to the copy.
    QVERIFY(QFile::link(copy.filePath(QStringLiteral("missing/index")), path + QStringLiteral("-shm")));

    const ChatDatabase db(path);
    // The read still returns the row, and awaySenders completes with an empty result instead of
    // failing.
    QCOMPARE(contents(db.fetchMessages(0, at(1, 0), 500, true).messages), QStringList{QStringLiteral("hello")});
    QCOMPARE(db.awaySenders(at(1, 0)).size(), 0);
}

void ChatDatabaseTest::cutOffTextDecodesToOneReplacementPerSequence()
{
    const qint64 row = m_fixture->addMessage({.date = at(10, 9), .text = QStringLiteral("x")});
    // Replaces the text with stored bytes that end in an unfinished sequence; the CAST stores them
    // as text unchecked.
    m_fixture->execute(QStringLiteral("UPDATE message SET text = CAST(X'43616665E282' AS TEXT) WHERE ROWID = %1").arg(row));
    // The trailing partial sequence must decode to a single U+FFFD, not one replacement per byte.
    QCOMPARE(contents(database().fetchMessages(0, at(1, 0), 500, true).messages),
             QStringList{QStringLiteral("Cafe\uFFFD")});
}

void ChatDatabaseTest::immutableUriEscapesThePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("uri");

    // A plain path only gains the file: prefix and the ?immutable=1 suffix.
    QTest::newRow("plain") << QStringLiteral("/home/me/Library/Messages/chat.db")
                           << QByteArray("file:/home/me/Library/Messages/chat.db?immutable=1");
    // "?", "#" and "%" would end the path or start an escape in a URI, so they become %3F, %23 and
    // %25.
    QTest::newRow("query, fragment and percent") << QStringLiteral("/tmp/a?b#c%d/chat.db")
                                                 << QByteArray("file:/tmp/a%3Fb%23c%25d/chat.db?immutable=1");
    // Non-ASCII characters are written as their raw UTF-8 bytes rather than percent-escaped.
    QTest::newRow("non-ASCII stays UTF-8") << QStringLiteral("/home/zo\u00EB/chat.db")
                                           << QByteArray("file:/home/zo\xC3\xAB/chat.db?immutable=1");
}

void ChatDatabaseTest::immutableUriEscapesThePath()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, uri);

    // immutableUri is static and returns bytes, compared byte for byte.
    QCOMPARE(ChatDatabase::immutableUri(path), uri);
}

void ChatDatabaseTest::threadHeaders_data()
{
    QTest::addColumn<QString>("chatGUID");
    QTest::addColumn<QString>("header");

    // A named group quotes its display name before the participant list, here Alice then Bob.
    QTest::newRow("named group") << QStringLiteral("iMessage;+;chat-trip")
                                 << QStringLiteral("=== Group \"Weekend Trip\" (+15550001111, bob@example.com) ===");
    QTest::newRow("unnamed group") << QStringLiteral("iMessage;+;chat-plain")
                                   << QStringLiteral("=== Group (+15550001111, +15550003333) ===");
    // A one-to-one chat names its single participant.
    QTest::newRow("one-to-one") << QStringLiteral("iMessage;-;+15550001111")
                                << QStringLiteral("=== DM with +15550001111 ===");
    // A chat with no participant rows falls back to its GUID in the DM header.
    QTest::newRow("no participant rows") << QStringLiteral("iMessage;-;lonely")
                                         << QStringLiteral("=== DM with iMessage;-;lonely ===");
    // The header keeps the name's spaces exactly, whereas chatInfo trims them (see its
    // name-trimmed row).
    QTest::newRow("name kept as stored") << QStringLiteral("iMessage;+;chat-spaced")
                                         << QStringLiteral("=== Group \" Book Club \" (bob@example.com) ===");
}

void ChatDatabaseTest::threadHeaders()
{
    QFETCH(QString, chatGUID);
    QFETCH(QString, header);

    const World w = buildWorld();
    // lonely is added with only a GUID and no members; its header reads as a DM.
    const qint64 lonely = m_fixture->addChat({.guid = QStringLiteral("iMessage;-;lonely")});
    const qint64 spaced = m_fixture->addChat({.guid = QStringLiteral("iMessage;+;chat-spaced"),
                                              .style = Fixture::ChatStyle::Group,
                                              .members = {w.bob},
                                              .displayName = QStringLiteral(" Book Club ")});
    // One outbound message in each chat gives every thread a body after its header.
    for (const qint64 chat : {w.namedGroup, w.unnamedGroup, w.aliceDM, lonely, spaced})
        m_fixture->addMessage({.date = at(10, 9), .chat = chat, .fromMe = true, .text = QStringLiteral("hi")});

    const QStringList lines = database().fetchThread(chatGUID, at(20, 0), 25);

    QCOMPARE(lines.value(0), header);
    // All five threads share the same body: one day line, then a 09:00 line matching the message's
    // UTC time.
    QCOMPARE(lines.mid(1), (QStringList{QStringLiteral("-- Sat Jan 10 2026 --"), QStringLiteral("[09:00] me: hi")}));
}

void ChatDatabaseTest::threadLinesShowDaysTimesAndLineBreaks()
{
    // Los Angeles is eight hours behind UTC in January, so times and days shift back.
    clock().setTimeZone(QTimeZone("America/Los_Angeles"));
    const World w = buildWorld();
    // 2026-01-11 06:30 UTC is still the evening of the 10th in Los Angeles.
    m_fixture->addMessage({.date = at(11, 6, 30), .chat = w.namedGroup, .handle = w.alice,
                           .text = QStringLiteral("line one\nline two\r\nthree")});
    // 07:05 UTC on the 11th is 23:05 on the 10th locally, still under the first day line.
    m_fixture->addMessage({.date = at(11, 7, 5), .chat = w.namedGroup, .fromMe = true,
                           .text = QStringLiteral("ok")});
    // No handle and not from me, so the sender reads as unknown; 17:45 UTC is 09:45 on the 11th
    // and opens a second day line.
    m_fixture->addMessage({.date = at(11, 17, 45), .chat = w.namedGroup, .text = QStringLiteral("from nobody")});

    // The day-20 bound and limit 25 take all three messages.
    const QStringList lines = database().fetchThread(QStringLiteral("iMessage;+;chat-trip"), at(20, 0), 25);

    // Each "\n" and each "\r" becomes " ⏎ ", so the "\r\n" pair gives two marks with two spaces
    // between them.
    const QStringList expected{
        QStringLiteral("=== Group \"Weekend Trip\" (+15550001111, bob@example.com) ==="),
        QStringLiteral("-- Sat Jan 10 2026 --"),
        QStringLiteral("[22:30] +15550001111: line one \u23CE line two \u23CE  \u23CE three"),
        QStringLiteral("[23:05] me: ok"),
        QStringLiteral("-- Sun Jan 11 2026 --"),
        QStringLiteral("[09:45] unknown: from nobody"),
    };
    QCOMPARE(lines, expected);
}

// One window across both of Los Angeles' clock changes in 2026, with
// messages on each side of them and at the very instants.
void ChatDatabaseTest::threadTimesFollowTheZoneThroughItsChanges()
{
    // Los Angeles changes its clocks twice in 2026, once in March and once in November.
    clock().setTimeZone(QTimeZone("America/Los_Angeles"));
    const World w = buildWorld();
    const auto utc = [](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone::utc());
    };
    // The March change falls at 10:00 UTC and the November one at 09:00 UTC; rows sit one minute
    // before, at, and just after each.
    const QList<QDateTime> dates{utc(3, 8, 9, 59),  utc(3, 8, 10, 0),  utc(3, 8, 10, 1), utc(11, 1, 8, 30),
                                 utc(11, 1, 8, 59), utc(11, 1, 9, 0), utc(11, 1, 9, 30), utc(11, 2, 7, 59)};
    for (const QDateTime &date : dates)
        m_fixture->addMessage({.date = date, .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("x")});

    // The December bound and limit 25 take all eight rows.
    const QStringList lines = database().fetchThread(QStringLiteral("iMessage;-;+15550001111"), utc(12, 1, 0, 0), 25);

    // In March 01:59 jumps straight to 03:00; in November 01:59 is followed by 01:00 and 01:30
    // again under a single day line, and the last row, 07:59 UTC on the 2nd, still reads as 23:59
    // on the 1st.
    const QStringList expected{
        QStringLiteral("-- Sun Mar 8 2026 --"), QStringLiteral("[01:59] +15550001111: x"),
        QStringLiteral("[03:00] +15550001111: x"), QStringLiteral("[03:01] +15550001111: x"),
        QStringLiteral("-- Sun Nov 1 2026 --"), QStringLiteral("[01:30] +15550001111: x"),
        QStringLiteral("[01:59] +15550001111: x"), QStringLiteral("[01:00] +15550001111: x"),
        QStringLiteral("[01:30] +15550001111: x"), QStringLiteral("[23:59] +15550001111: x"),
    };
    // mid(1) skips the DM header.
    QCOMPARE(lines.mid(1), expected);
}

// The day lines read as the C locale writes "ddd MMM d yyyy", for every
// month and weekday.
void ChatDatabaseTest::threadDayLinesNameEveryMonthAndWeekday()
{
    const World w = buildWorld();
    QStringList expected;
    for (int month = 1; month <= 12; ++month) {
        // Month m gives day m + 3 at hour m and minute 7, so every date is valid and the weekdays
        // vary.
        const QDateTime date(QDate(2026, month, month + 3), QTime(month, 7), QTimeZone::utc());
        m_fixture->addMessage({.date = date, .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("x")});
        // The expected lines use the C locale, so English names are expected whatever the
        // machine's locale, and times are the UTC times the rows were stored with.
        expected << QStringLiteral("-- ") + QLocale::c().toString(date.date(), QStringLiteral("ddd MMM d yyyy"))
                + QStringLiteral(" --")
                 << QLocale::c().toString(date.time(), QStringLiteral("[HH:mm]")) + QStringLiteral(" +15550001111: x");
    }

    // Bounded at the start of 2027, so all twelve rows are read.
    const QStringList lines = database().fetchThread(QStringLiteral("iMessage;-;+15550001111"),
                                                     QDateTime(QDate(2027, 1, 1), QTime(0, 0), QTimeZone::utc()), 25);

    QCOMPARE(lines.mid(1), expected);
}

void ChatDatabaseTest::threadTakesTheNewestUpToTheDate()
{
    const World w = buildWorld();
    // m0 to m5 at 09:00 to 09:05.
    for (int minute = 0; minute < 6; ++minute) {
        m_fixture->addMessage({.date = at(10, 9, minute), .chat = w.aliceDM, .handle = w.alice,
                               .text = QStringLiteral("m%1").arg(minute)});
    }
    // A text reaction sharing 09:03 with m3, added after it.
    m_fixture->addMessage({.date = at(10, 9, 3), .chat = w.aliceDM, .handle = w.alice,
                           .text = QStringLiteral("Laughed at \u201Cm2\u201D")});

    // Bound 09:04 with limit 3: the newest three rows up to and including 09:04 are m4, the
    // reaction and m3; m5 lies past the bound, and the reaction is dropped from the lines.
    const QStringList lines = database().fetchThread(QStringLiteral("iMessage;-;+15550001111"), at(10, 9, 4), 3);

    // The reaction used up one of the three rows.
    QCOMPARE(lines.mid(2), (QStringList{QStringLiteral("[09:03] +15550001111: m3"),
                                        QStringLiteral("[09:04] +15550001111: m4")}));
}

void ChatDatabaseTest::threadWithoutReadableMessagesIsEmpty()
{
    const World w = buildWorld();
    // Three rows, each of a kind the thread drops: the object replacement character alone, a
    // quoted tapback and a typed reaction.
    m_fixture->addMessage({.date = at(10, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("\uFFFC")});
    m_fixture->addMessage({.date = at(10, 9), .chat = w.aliceDM, .fromMe = true,
                           .text = QStringLiteral("Loved \u201Cphoto\u201D")});
    m_fixture->addMessage({.date = at(10, 9), .chat = w.aliceDM, .fromMe = true, .text = QStringLiteral("reaction"),
                           .associatedMessageType = 2001});

    const ChatDatabase db = database();
    // With nothing readable even the header is left out, so the result is empty, as for an unknown
    // chat.
    QCOMPARE(db.fetchThread(QStringLiteral("iMessage;-;+15550001111"), at(20, 0), 25), QStringList());
    QCOMPARE(db.fetchThread(QStringLiteral("no such chat"), at(20, 0), 25), QStringList());
}

void ChatDatabaseTest::threadForMessageFindsItsChat()
{
    const World w = buildWorld();
    m_fixture->addMessage({.date = at(10, 9), .chat = w.unnamedGroup, .handle = w.carol,
                           .text = QStringLiteral("first")});
    m_fixture->addMessage({.date = at(10, 10), .chat = w.unnamedGroup, .handle = w.alice,
                           .text = QStringLiteral("second"), .guid = QStringLiteral("MSG-2")});
    // A message with a GUID but no chat.
    m_fixture->addMessage({.date = at(10, 11), .handle = w.alice, .text = QStringLiteral("in no chat"),
                           .guid = QStringLiteral("MSG-LOOSE")});
    const ChatDatabase db = database();

    // Looking a thread up by message GUID gives the same lines as reading its chat directly.
    const QStringList lines = db.fetchThreadForMessage(QStringLiteral("MSG-2"), at(20, 0), 12);
    QCOMPARE(lines, db.fetchThread(QStringLiteral("iMessage;+;chat-plain"), at(20, 0), 12));
    // Four lines: the header, one day line, then first and second.
    QCOMPARE(lines.size(), 4);
    // A message with no chat, and an unknown GUID, both give nothing.
    QVERIFY(db.fetchThreadForMessage(QStringLiteral("MSG-LOOSE"), at(20, 0), 12).isEmpty());
    QVERIFY(db.fetchThreadForMessage(QStringLiteral("unknown"), at(20, 0), 12).isEmpty());
}

void ChatDatabaseTest::threadWithJoinDatesThatDoNotMatchReadsTheWholeChat_data()
{
    QTest::addColumn<QString>("damage");

    // Each row damages the join table's dates in a different way, after an intact read has been
    // taken.
    QTest::newRow("join dates never set") << QStringLiteral("UPDATE chat_message_join SET message_date = 0;");
    // Moves one row's join date far ahead of its message's own date.
    QTest::newRow("one join date later") << QStringLiteral(
        "UPDATE chat_message_join SET message_date = message_date + 86400000000000 WHERE message_id = 3;");
    // The newest message's join row sorts behind every other of the chat.
    QTest::newRow("newest join date earlier") << QStringLiteral(
        "UPDATE chat_message_join SET message_date = 0 WHERE message_id = (SELECT ROWID FROM message WHERE text = 'm5');");
    // The index goes first because SQLite refuses to drop a column an index still uses.
    QTest::newRow("no join date column")
        << QStringLiteral("DROP INDEX chat_message_join_idx_chat_date;"
                          " ALTER TABLE chat_message_join DROP COLUMN message_date;");
}

// The window along the join table's dates is only taken where those dates
// are the messages' own; otherwise the lines are the whole chat's newest.
void ChatDatabaseTest::threadWithJoinDatesThatDoNotMatchReadsTheWholeChat()
{
    QFETCH(QString, damage);

    const World w = buildWorld();
    for (int minute = 0; minute < 6; ++minute) {
        m_fixture->addMessage({.date = at(10, 9, minute), .chat = w.aliceDM, .handle = w.alice,
                               .text = QStringLiteral("m%1").arg(minute)});
    }
    const QString chat = QStringLiteral("iMessage;-;+15550001111");
    // Limit 4 on the intact file gives m2 to m5 after the header and day line.
    const QStringList intact = database().fetchThread(chat, at(20, 0), 4);
    QCOMPARE(intact.mid(2), (QStringList{QStringLiteral("[09:02] +15550001111: m2"),
                                         QStringLiteral("[09:03] +15550001111: m3"),
                                         QStringLiteral("[09:04] +15550001111: m4"),
                                         QStringLiteral("[09:05] +15550001111: m5")}));

    m_fixture->execute(damage);

    // After the damage, a fresh ChatDatabase, a default ChatThreadReader and one that has made its
    // pass over the file all still give the intact lines.
    QCOMPARE(database().fetchThread(chat, at(20, 0), 4), intact);
    ChatThreadReader shared(m_fixture->path());
    QCOMPARE(shared.fetchThread(chat, at(20, 0), 4), intact);
    ChatThreadReader wholeFile(m_fixture->path(), 2);
    wholeFile.goThroughFileHistory();
    QCOMPARE(wholeFile.fetchThread(chat, at(20, 0), 4), intact);
}

// Reads through one connection or through lanes, of several chats and of one
// chat twice, give the separate reads' lines and chat details.
void ChatDatabaseTest::sharedConnectionReadsWhatSeparateReadsRead()
{
    const World w = buildWorld();
    // 40 messages: the chat is chosen by i % 3, the day (10 to 13) by i % 4, the minute is i,
    // Carol sends every fifth and every seventh is from me; the day-12 09:30 bound leaves some
    // out.
    for (int i = 0; i < 40; ++i) {
        const qint64 chat = i % 3 == 0 ? w.namedGroup : i % 3 == 1 ? w.unnamedGroup : w.aliceDM;
        m_fixture->addMessage({.date = at(10 + i % 4, 9, i), .chat = chat, .handle = i % 5 ? w.alice : w.carol,
                               .fromMe = i % 7 == 0, .text = QStringLiteral("note %1").arg(i)});
    }
    // The list includes an unknown chat and repeats the first, so the second read of it may be
    // answered from what the readers kept.
    const QStringList chats{QStringLiteral("iMessage;+;chat-trip"), QStringLiteral("iMessage;+;chat-plain"),
                            QStringLiteral("iMessage;-;+15550001111"), QStringLiteral("no such chat"),
                            QStringLiteral("iMessage;+;chat-trip")};

    // Three readers: the default one, one built with 3 as its second argument, and another of
    // those after goThroughFileHistory.
    ChatThreadReader shared(m_fixture->path());
    ChatThreadReader inLanes(m_fixture->path(), 3);
    ChatThreadReader wholeFile(m_fixture->path(), 3);
    wholeFile.goThroughFileHistory();
    for (const QString &chat : chats) {
        const QStringList separate = database().fetchThread(chat, at(12, 9, 30), 10);
        QCOMPARE(shared.fetchThread(chat, at(12, 9, 30), 10), separate);
        QCOMPARE(inLanes.fetchThread(chat, at(12, 9, 30), 10), separate);
        QCOMPARE(wholeFile.fetchThread(chat, at(12, 9, 30), 10), separate);
        // Every real chat must yield more than a header and a day line, so the comparisons are
        // never between empty threads.
        QVERIFY(chat == u"no such chat" || separate.size() > 2);

        const std::optional<ChatDatabase::ChatInfo> info = database().chatInfo(chat);
        const std::optional<ChatDatabase::ChatInfo> sharedInfo = shared.chatInfo(chat);
        // chatInfo yields a value even for the unknown chat, so both sides must have one.
        QVERIFY(info && sharedInfo);
        QCOMPARE(sharedInfo->displayName, info->displayName);
        QCOMPARE(sharedInfo->isGroup, info->isGroup);
        QCOMPARE(sharedInfo->participants, info->participants);
    }
}

void ChatDatabaseTest::sharedConnectionSeesTheFileGoAway_data()
{
    QTest::addColumn<bool>("wholeFile");
    QTest::newRow("chat by chat") << false;
    QTest::newRow("after a pass over the file") << true;
}

// A file deleted between two reads reads as a fresh open would: no file, no
// lines, and one warning however many reads follow.
void ChatDatabaseTest::sharedConnectionSeesTheFileGoAway()
{
    QFETCH(bool, wholeFile);
    const World w = buildWorld();
    m_fixture->addMessage({.date = at(10, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("one")});
    m_fixture->addMessage({.date = at(10, 9), .chat = w.namedGroup, .handle = w.bob, .text = QStringLiteral("two")});
    // Built with 2 as its second argument; in one data row it also goes through the file history
    // first.
    ChatThreadReader shared(m_fixture->path(), 2);
    if (wholeFile)
        shared.goThroughFileHistory();
    // Header, day line and one message.
    QCOMPARE(shared.fetchThread(QStringLiteral("iMessage;-;+15550001111"), at(20, 0), 25).size(), 3);

    // The file disappears between two reads.
    QVERIFY(QFile::remove(m_fixture->path()));

    // The first matching warning is expected, and failOnWarning turns any second one into a
    // failure, so the two reads after deletion warn exactly once.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("thread history cannot be read")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("thread history cannot be read")));
    // Neither a chat never read nor the chat read before returns any lines.
    QVERIFY(shared.fetchThread(QStringLiteral("iMessage;+;chat-trip"), at(20, 0), 25).isEmpty());
    QVERIFY(shared.fetchThread(QStringLiteral("iMessage;-;+15550001111"), at(20, 0), 25).isEmpty());
}

// A chat read once is given again only while the file and the messages up to
// the bound are the same: a bound before its newest message, a message added,
// a new time zone or limit each read afresh.
void ChatDatabaseTest::sharedConnectionRereadsWhatAKeptChatCannotAnswer()
{
    const World w = buildWorld();
    for (int minute = 0; minute < 6; ++minute) {
        m_fixture->addMessage({.date = at(10, 9, minute), .chat = w.aliceDM, .handle = w.alice,
                               .text = QStringLiteral("m%1").arg(minute)});
    }
    m_fixture->addMessage({.date = at(12, 8), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("later")});
    const QString chat = QStringLiteral("iMessage;-;+15550001111");
    ChatThreadReader shared(m_fixture->path());
    // The baseline from a fresh ChatDatabase, joined into one string for comparison.
    const auto separately = [&](const QDateTime &upTo, int limit) {
        return database().fetchThread(chat, upTo, limit).join(u'\n');
    };
    const auto throughShared = [&](const QDateTime &upTo, int limit) {
        return shared.fetchThread(chat, upTo, limit).join(u'\n');
    };

    // The day-11 bound leaves out "later", which is dated the 12th.
    QCOMPARE(throughShared(at(11, 0), 4), separately(at(11, 0), 4));
    QVERIFY(!separately(at(11, 0), 4).contains(QStringLiteral("later")));
    // Moving the bound past "later" means the kept day-11 answer cannot serve.
    QCOMPARE(throughShared(at(13, 0), 4), separately(at(13, 0), 4));
    QVERIFY(separately(at(13, 0), 4).contains(QStringLiteral("later")));
    // A day-14 bound gives what day 13 gave.
    QCOMPARE(throughShared(at(14, 0), 4), separately(at(14, 0), 4));
    // Going back to day 11 must drop "later" again instead of reusing the wider window.
    QCOMPARE(throughShared(at(11, 0), 4), separately(at(11, 0), 4));
    // A smaller limit is read afresh.
    QCOMPARE(throughShared(at(14, 0), 3), separately(at(14, 0), 3));

    // A message added to the file after the chat was kept must show up in the next read.
    m_fixture->addMessage({.date = at(12, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("new")});
    QCOMPARE(throughShared(at(14, 0), 3), separately(at(14, 0), 3));
    QVERIFY(separately(at(14, 0), 3).contains(QStringLiteral("new")));

    // Tokyo is nine hours ahead of UTC, so the 09:00 UTC message reads as 18:00, and lines kept in
    // the old zone must not be returned.
    clock().setTimeZone(QTimeZone("Asia/Tokyo"));
    QCOMPARE(throughShared(at(14, 0), 3), separately(at(14, 0), 3));
    QVERIFY(separately(at(14, 0), 3).contains(QStringLiteral("[18:00] +15550001111: new")));
}

// A kept chat, and the details its header was made from, are given without a
// look at the file, for the window it was read for, until a refresh sees the
// data change or the file go.
// A group's reads take the file as its refresh found it: a chat new to the
// reader is read on the lane's connection without another look at the file,
// so a change since the refresh waits for the next one.
void ChatDatabaseTest::readsSinceARefreshTakeTheFileAsItFound()
{
    const World w = buildWorld();
    m_fixture->addMessage({.date = at(10, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("one")});
    m_fixture->addMessage({.date = at(10, 9), .chat = w.namedGroup, .handle = w.bob, .text = QStringLiteral("two")});
    const QString chat = QStringLiteral("iMessage;-;+15550001111");
    const QString group = QStringLiteral("iMessage;+;chat-trip");
    // fetchThreadSinceRefresh works from the state taken by the last refresh call.
    ChatThreadReader shared(m_fixture->path(), 1);
    shared.refresh();
    // The first read after the refresh matches a separate read.
    const QStringList read = shared.fetchThreadSinceRefresh(chat, at(20, 0), 25);
    QCOMPARE(read, database().fetchThread(chat, at(20, 0), 25));

    // Added after the refresh, so it stays invisible to since-refresh reads until the next
    // refresh.
    m_fixture->addMessage({.date = at(11, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("new")});
    // The group, never read before, is read now and matches a separate read; its own messages are
    // unchanged since the refresh.
    QCOMPARE(shared.fetchThreadSinceRefresh(group, at(20, 0), 25), database().fetchThread(group, at(20, 0), 25));
    // The kept chat stays as first read, without "new".
    QCOMPARE(shared.fetchThreadSinceRefresh(chat, at(20, 0), 25), read);
    shared.refresh();
    const QStringList fresh = shared.fetchThreadSinceRefresh(chat, at(20, 0), 25);
    QCOMPARE(fresh, database().fetchThread(chat, at(20, 0), 25));
    // Two more lines: a day line for the 11th and the new message.
    QCOMPARE(fresh.size(), read.size() + 2);
}

void ChatDatabaseTest::keptChatsStandUntilARefreshSeesAChange()
{
    const World w = buildWorld();
    m_fixture->addMessage({.date = at(10, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("one")});
    m_fixture->addMessage({.date = at(10, 9), .chat = w.namedGroup, .handle = w.bob, .text = QStringLiteral("two")});
    const QString chat = QStringLiteral("iMessage;-;+15550001111");
    const QString group = QStringLiteral("iMessage;+;chat-trip");
    ChatThreadReader shared(m_fixture->path(), 2);
    // Nothing is kept before the first read.
    QVERIFY(!shared.keptThread(chat, at(20, 0), 25));
    QVERIFY(!shared.keptChatInfo(group));
    const QStringList read = shared.fetchThread(chat, at(20, 0), 25);
    QCOMPARE(read.size(), 3);
    QVERIFY(shared.fetchThread(group, at(20, 0), 25).size() > 2);
    // Reading a thread also keeps the chat details its header came from, and they match a separate
    // chatInfo.
    for (const QString &described : {chat, group}) {
        const std::optional<ChatDatabase::ChatInfo> kept = shared.keptChatInfo(described);
        const std::optional<ChatDatabase::ChatInfo> separate = database().chatInfo(described);
        QVERIFY(kept && separate);
        QCOMPARE(kept->displayName, separate->displayName);
        QCOMPARE(kept->isGroup, separate->isGroup);
        QCOMPARE(kept->participants, separate->participants);
    }
    // A later bound with no messages in between, and the same limit, is answered from what was
    // kept.
    QCOMPARE(shared.keptThread(chat, at(21, 0), 25), read);
    // A bound before the chat's newest message at 09:00 on the 10th finds nothing kept, and so
    // does a different limit.
    QVERIFY(!shared.keptThread(chat, at(10, 8), 25));
    QVERIFY(!shared.keptThread(chat, at(20, 0), 24));
    QVERIFY(shared.keptThread(group, at(20, 0), 25));

    // keptThread does not look at the file, so the added message leaves the kept lines in place.
    m_fixture->addMessage({.date = at(11, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("new")});
    QCOMPARE(shared.keptThread(chat, at(20, 0), 25), read);
    // refresh sees the change and drops the kept chat; the next fetch reads it again and keeps the
    // new lines.
    shared.refresh();
    QVERIFY(!shared.keptThread(chat, at(20, 0), 25));
    QCOMPARE(shared.fetchThread(chat, at(20, 0), 25), database().fetchThread(chat, at(20, 0), 25));
    QVERIFY(shared.keptThread(chat, at(20, 0), 25));

    // Deleting the file and refreshing drops every kept chat and chat info, with the one expected
    // warning.
    QVERIFY(QFile::remove(m_fixture->path()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("thread history cannot be read")));
    shared.refresh();
    QVERIFY(!shared.keptThread(chat, at(20, 0), 25));
    QVERIFY(!shared.keptChatInfo(group));
    QVERIFY(shared.fetchThread(chat, at(20, 0), 25).isEmpty());
}

// A message stored after the pass over the file, whose join date puts it
// behind the chat's others, is read as a separate read reads it: the pass is
// gone through again, not trusted with the old data.
void ChatDatabaseTest::fileHistoryIsReadAgainAfterAChange()
{
    const World w = buildWorld();
    for (int minute = 0; minute < 6; ++minute) {
        m_fixture->addMessage({.date = at(10, 9, minute), .chat = w.aliceDM, .handle = w.alice,
                               .text = QStringLiteral("m%1").arg(minute)});
    }
    const QString chat = QStringLiteral("iMessage;-;+15550001111");
    ChatThreadReader wholeFile(m_fixture->path(), 2);
    // The pass over the file is taken before the change below.
    wholeFile.goThroughFileHistory();
    QCOMPARE(wholeFile.fetchThread(chat, at(20, 0), 4), database().fetchThread(chat, at(20, 0), 4));

    // Newest by date at 09:30, but its join date is set to 0 so that the join table sorts it
    // behind the others.
    m_fixture->addMessage({.date = at(10, 9, 30), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("late")});
    m_fixture->execute(QStringLiteral(
        "UPDATE chat_message_join SET message_date = 0 WHERE message_id = (SELECT ROWID FROM message WHERE text = 'late');"));

    const QStringList separate = database().fetchThread(chat, at(20, 0), 4);
    QVERIFY(separate.join(u'\n').contains(QStringLiteral("late")));
    // The reader must go through the file again instead of answering from its earlier pass.
    QCOMPARE(wholeFile.fetchThread(chat, at(20, 0), 4), separate);
}

void ChatDatabaseTest::chatInfoDescribesTheChat_data()
{
    QTest::addColumn<QString>("chatGUID");
    QTest::addColumn<bool>("isGroup");
    QTest::addColumn<QString>("displayName"); // null: none
    QTest::addColumn<QStringList>("participants");

    // Participants are listed sorted, matching the sorting done before the comparison.
    QTest::newRow("named group") << QStringLiteral("iMessage;+;chat-trip") << true << QStringLiteral("Weekend Trip")
                                 << QStringList{QStringLiteral("+15550001111"), QStringLiteral("bob@example.com")};
    QTest::newRow("empty name") << QStringLiteral("iMessage;+;chat-plain") << true << QString()
                                << QStringList{QStringLiteral("+15550001111"), QStringLiteral("+15550003333")};
    // A name of only whitespace counts as no name.
    QTest::newRow("blank name") << QStringLiteral("iMessage;+;blank") << true << QString() << QStringList();
    // Surrounding whitespace, newline included, is trimmed from the name.
    QTest::newRow("name trimmed") << QStringLiteral("iMessage;+;padded") << true << QStringLiteral("Book Club")
                                  << QStringList();
    QTest::newRow("one-to-one") << QStringLiteral("iMessage;-;+15550001111") << false << QString()
                                << QStringList{QStringLiteral("+15550001111")};
    // An unknown GUID still gives a value: not a group, no name, no participants.
    QTest::newRow("unknown chat") << QStringLiteral("nothing") << false << QString() << QStringList();
}

void ChatDatabaseTest::chatInfoDescribesTheChat()
{
    QFETCH(QString, chatGUID);
    QFETCH(bool, isGroup);
    QFETCH(QString, displayName);
    QFETCH(QStringList, participants);

    buildWorld();
    // Two extra memberless chats for the whitespace cases.
    m_fixture->addChat({.guid = QStringLiteral("iMessage;+;blank"), .style = Fixture::ChatStyle::Group,
                        .displayName = QStringLiteral(" \n\t ")});
    m_fixture->addChat({.guid = QStringLiteral("iMessage;+;padded"), .style = Fixture::ChatStyle::Group,
                        .displayName = QStringLiteral("\n Book Club  ")});

    const std::optional<ChatDatabase::ChatInfo> info = database().chatInfo(chatGUID);

    QVERIFY(info);
    QCOMPARE(info->isGroup, isGroup);
    // A null displayName in the data row means nullopt is expected.
    QCOMPARE(info->displayName, displayName.isNull() ? std::nullopt : std::optional(displayName));
    // Participants are sorted before comparing, since their order is not checked.
    QStringList sorted = info->participants;
    sorted.sort();
    QCOMPARE(sorted, participants);
}

void ChatDatabaseTest::myReactedGuidsTakeTheLastPathPiece()
{
    const auto reaction = [this](const QDateTime &date, bool fromMe, int type, std::optional<QString> target) {
        return m_fixture->addMessage({.date = date, .fromMe = fromMe, .text = QStringLiteral("reaction"),
                                      .associatedMessageType = type, .associatedMessageGuid = target});
    };
    // old is the cursor; its own row sits at the cursor and before the date bound, so it is not
    // returned.
    const qint64 old = reaction(at(2, 9), true, 2000, QStringLiteral("p:0/OLD"));
    // Before the date bound but after the cursor: returned, so a row qualifies through either the
    // cursor or the date.
    reaction(at(3, 9), true, 2001, QStringLiteral("p:0/ROW-AFTER-CURSOR"));
    // Targets are cut after their last "/": "p:0/ABC" gives ABC.
    reaction(at(10, 9), true, 2000, QStringLiteral("p:0/ABC"));
    // A target with no slash, "bp:DEF", stays whole.
    reaction(at(10, 9), true, 2001, QStringLiteral("bp:DEF"));
    // With nothing but slashes the whole string is kept, as the expected set shows.
    reaction(at(10, 9), true, 2000, QStringLiteral("///"));
    // A trailing slash is passed over, giving GHI.
    reaction(at(10, 9), true, 2000, QStringLiteral("p:1/GHI/"));
    // Empty and NULL targets are skipped.
    reaction(at(10, 9), true, 2000, QStringLiteral(""));
    reaction(at(10, 9), true, 2000, std::nullopt);
    // Type 2002 is absent from the expected set.
    reaction(at(10, 9), true, 2002, QStringLiteral("p:0/DISLIKED"));
    // So is a reaction from someone else.
    reaction(at(10, 9), false, 2000, QStringLiteral("p:0/THEIRS"));

    const QSet<QString> targets = database().fetchMyReactedGUIDs(old, at(5, 0));

    QCOMPARE(targets, (QSet<QString>{QStringLiteral("ROW-AFTER-CURSOR"), QStringLiteral("ABC"), QStringLiteral("bp:DEF"),
                                     QStringLiteral("///"), QStringLiteral("GHI")}));
    // Old by row id but inside the date window.
    QVERIFY(database().fetchMyReactedGUIDs(1000, at(2, 0)).contains(QStringLiteral("OLD")));
}

void ChatDatabaseTest::myReactedGuidsCoverAWideRowSpan()
{
    // A look-back reaching before the first row reads every row, in parts
    // at once over a span this wide: a reaction on either side of each
    // part's bounds, and at the ends, is found. Only the first is recent.
    const QList<qint64> rowIDs{1, 116'667, 116'668, 233'334, 233'335, 349'999, 350'000};
    QSet<QString> all;
    for (const qint64 rowID : rowIDs) {
        const QString target = QStringLiteral("TARGET-%1").arg(rowID);
        const qint64 added =
            m_fixture->addMessage({.date = rowID == 1 ? at(10, 9) : at(2, 9), .fromMe = true,
                                   .text = QStringLiteral("reaction"), .associatedMessageType = 2000,
                                   .associatedMessageGuid = QStringLiteral("p:0/") + target});
        // Moves the row to the wanted id; ids ascend, so each new row takes an id above every
        // moved one and the move never collides.
        m_fixture->execute(QStringLiteral("UPDATE message SET ROWID = %1 WHERE ROWID = %2").arg(rowID).arg(added));
        all.insert(target);
    }

    // Cursor 0 and a day-1 bound take all seven; in the second call only the day-10 row 1 passes
    // by date, and rows 116667, 116668 and 233334 are old and at or under the cursor.
    QCOMPARE(database().fetchMyReactedGUIDs(0, at(1, 0)), all);
    // Each part still keeps to the cursor and the look-back.
    QCOMPARE(database().fetchMyReactedGUIDs(233'334, at(5, 0)),
             (QSet<QString>{QStringLiteral("TARGET-1"), QStringLiteral("TARGET-233335"),
                            QStringLiteral("TARGET-349999"), QStringLiteral("TARGET-350000")}));
}

void ChatDatabaseTest::countsInboundReactions()
{
    // In order: before the bound, exactly at it, after it with another type, my own, and a plain
    // message.
    m_fixture->addMessage({.date = at(4, 9), .text = QStringLiteral("r"), .associatedMessageType = 2000});
    m_fixture->addMessage({.date = at(5, 0), .text = QStringLiteral("r"), .associatedMessageType = 2003});
    m_fixture->addMessage({.date = at(6, 9), .text = QStringLiteral("r"), .associatedMessageType = 3001});
    m_fixture->addMessage({.date = at(6, 9), .fromMe = true, .text = QStringLiteral("r"),
                           .associatedMessageType = 2000});
    m_fixture->addMessage({.date = at(6, 9), .text = QStringLiteral("plain")});

    // The day-4 row is before the bound, so the count of 2 takes the row at the bound and the
    // type-3001 row; my own reaction and the plain message are not counted.
    QCOMPARE(database().countInboundReactions(at(5, 0)), 2);
}

void ChatDatabaseTest::awaySendersSummariseTheWindow()
{
    const World w = buildWorld();
    // Dated before the window.
    m_fixture->addMessage({.date = at(9, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("before")});
    // My outbound message sets Alice's lastOutboundAt.
    m_fixture->addMessage({.date = at(10, 8), .chat = w.aliceDM, .fromMe = true, .text = QStringLiteral("mine")});
    m_fixture->addMessage({.date = at(10, 9), .chat = w.aliceDM, .handle = w.alice,
                           .text = QStringLiteral("are you free?")});
    // Archived body only: counted in inboundCount, yet the expected sample holds no words from it.
    m_fixture->addMessage({.date = at(10, 9, 1), .chat = w.aliceDM, .handle = w.alice,
                           .attributedBody = Fixture::archive(QStringLiteral("only archived"))});
    // A typed reaction, left out of the count.
    m_fixture->addMessage({.date = at(10, 9, 2), .chat = w.aliceDM, .handle = w.alice,
                           .text = QStringLiteral("tapback"), .associatedMessageType = 2000});
    // 250 characters sent in a group.
    m_fixture->addMessage({.date = at(10, 10), .chat = w.namedGroup, .handle = w.bob,
                           .text = QString(250, QLatin1Char('b'))});

    QList<ChatDatabase::AwaySender> senders = database().awaySenders(at(10, 0));
    // The order of senders is not fixed, so they are sorted by handle.
    std::sort(senders.begin(), senders.end(), [](const auto &a, const auto &b) { return a.handle < b.handle; });

    QCOMPARE(senders.size(), 2);
    const ChatDatabase::AwaySender &alice = senders[0];
    QCOMPARE(alice.handle, QStringLiteral("+15550001111"));
    // Two inbound rows, "are you free?" and the archived one, with the newest at 09:01.
    QCOMPARE(alice.inboundCount, 2);
    QCOMPARE(alice.newestInbound, at(10, 9, 1));
    QCOMPARE(alice.isGroup, false);
    QCOMPARE(alice.lastOutboundAt, std::optional(at(10, 8)));
    // The sample is the plain text followed by the line-break mark and nothing after it.
    QCOMPARE(alice.sampleText, QStringLiteral("are you free? \u23CE "));

    const ChatDatabase::AwaySender &bob = senders[1];
    QCOMPARE(bob.handle, QStringLiteral("bob@example.com"));
    QCOMPARE(bob.isGroup, true);
    QVERIFY(!bob.lastOutboundAt);
    // Bob's sample is cut to 200 of his 250 characters.
    QCOMPARE(bob.sampleText, QString(200, QLatin1Char('b')));
}

void ChatDatabaseTest::groupPeersAndFirstInboundDate()
{
    const World w = buildWorld();
    const qint64 dave = m_fixture->addHandle(QStringLiteral("dave@example.com"));
    // Dave is only in a chat added without a group style.
    m_fixture->addChat({.guid = QStringLiteral("iMessage;-;dave"), .members = {dave}});
    // From me, though its handle is Alice's: not inbound, so her first inbound date is day 4.
    m_fixture->addMessage({.date = at(3, 9), .chat = w.aliceDM, .handle = w.alice, .fromMe = true,
                           .text = QStringLiteral("I wrote first")});
    m_fixture->addMessage({.date = at(4, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("hi")});
    m_fixture->addMessage({.date = at(6, 9), .chat = w.namedGroup, .handle = w.alice, .text = QStringLiteral("yo")});
    const ChatDatabase db = database();

    // Alice shares the named group with Bob and the unnamed one with Carol, and her own handle is
    // listed too.
    QStringList peers = db.groupPeers(QStringLiteral("+15550001111"));
    peers.sort();
    QCOMPARE(peers, (QStringList{QStringLiteral("+15550001111"), QStringLiteral("+15550003333"),
                                 QStringLiteral("bob@example.com")}));
    QVERIFY(db.groupPeers(QStringLiteral("dave@example.com")).isEmpty());

    QCOMPARE(db.firstInboundDate(QStringLiteral("+15550001111")), std::optional(at(4, 9)));
    QVERIFY(!db.firstInboundDate(QStringLiteral("dave@example.com")));
}

void ChatDatabaseTest::directChatIsTheMostRecentOneToOneChat()
{
    const World w = buildWorld();
    // A second one-to-one chat with Alice, on SMS.
    const qint64 aliceSms = m_fixture->addChat({.guid = QStringLiteral("SMS;-;+15550001111"), .members = {w.alice}});
    m_fixture->addMessage({.date = at(5, 9), .chat = w.aliceDM, .handle = w.alice, .text = QStringLiteral("old")});
    m_fixture->addMessage({.date = at(8, 9), .chat = aliceSms, .handle = w.alice, .text = QStringLiteral("new")});
    m_fixture->addMessage({.date = at(9, 9), .chat = w.namedGroup, .handle = w.bob, .text = QStringLiteral("grp")});
    const ChatDatabase db = database();

    // The SMS chat holds the newer message, day 8 against day 5, so it is the one returned.
    QCOMPARE(db.directChatGUID(QStringLiteral("+15550001111")), std::optional(QStringLiteral("SMS;-;+15550001111")));
    // Bob is only in a group, so he has no direct chat, and an unknown handle has none either.
    QVERIFY(!db.directChatGUID(QStringLiteral("bob@example.com")));
    QVERIFY(!db.directChatGUID(QStringLiteral("nobody")));
}

VELMO_TEST_CLASS(ChatDatabaseTest)
#include "chat_database_test.moc"
