/*
 * Checks how raw messages are grouped into thread units and how each unit gets its chat's recent
 * history as context. Rows built by messagesFrom go through groupIntoThreadUnits and are compared
 * as text through shape. The database tests build a file with the fixture and then read context
 * through attachThreadContext, readThreadContext, a shared ChatThreadReader or direct fetchThread
 * calls, and expect every path to give the same lines. The read-ahead tests drive
 * prereadThreadContext and ReadAheadPages, sometimes from a second thread. They check that pages
 * read ahead match separate reads, pick up rows added later, come back empty once the file is
 * deleted, and are handed out once.
 */
#include "scanner/scan_constants.h"
#include "scanner/units/page_preparation.h"
#include "scanner/units/thread_context.h"
#include "scanner/units/thread_unit.h"

#include "chat_db_fixture.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroTask>

#include <atomic>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;
using Fixture = test::ChatDbFixture;

namespace {

// Fixed base instant in UTC; every test date is an offset from it, so results don't depend on the
// machine's zone.
const QDateTime start(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc());

// "seconds|chat|sender|in or out", "-" for an absent chat name or sender and
// "x" for an invalid date;
// message i gets the content "m<i>".
QList<ChatDatabase::RawMessage> messagesFrom(const QStringList &rows)
{
    QList<ChatDatabase::RawMessage> messages;
    for (const QString &row : rows) {
        const QStringList field = row.split(u'|');
        ChatDatabase::RawMessage message;
        // Row ids count from 1 while the content index counts from 0, so the row shown as "m0" has
        // rowID 1 and guid "g1".
        message.rowID = messages.size() + 1;
        message.guid = u"g"_s + QString::number(message.rowID);
        message.content = u"m"_s + QString::number(messages.size());
        // An invalid QDateTime models a message with no date; the grouping rows expect such a
        // message to sit in a unit of its own.
        message.date = field[0] == u"x" ? QDateTime() : start.addSecs(field[0].toInt());
        // Left unset for "-", so the grouping sees an absent name rather than an empty one; the
        // sender below follows the same rule.
        if (field[1] != u"-")
            message.chatName = field[1];
        if (field[2] != u"-")
            message.senderHandle = field[2];
        // Anything other than "out" counts as incoming.
        message.isFromMe = field[3] == u"out";
        messages.append(message);
    }
    return messages;
}

// Unit texts joined by "|", line feeds inside a unit shown as "+".
QString shape(const QList<ThreadUnit> &units)
{
    QStringList texts;
    for (const ThreadUnit &unit : units)
        texts.append(unit.text().replace(u'\n', u'+'));
    return texts.join(u'|');
}

// Seven chats of one sender each, and `count` notes a minute apart from a
// day before start, dealt to the chats in turn, every fifth the user's.
struct DealtNotes
{
    // Indexed by chat number 0 to 6; handles[c] is the only member of chats[c].
    QList<qint64> handles;
    QList<qint64> chats;
};
DealtNotes dealNotes(Fixture &fixture, int count)
{
    DealtNotes dealt;
    for (int c = 0; c < 7; ++c) {
        dealt.handles.append(fixture.addHandle(u"+1555000%1"_s.arg(c)));
        dealt.chats.append(fixture.addChat({.guid = u"iMessage;-;chat%1"_s.arg(c), .members = {dealt.handles.last()}}));
    }
    // All inserts are committed together at commitBulk, before the database is opened for reading.
    fixture.beginBulk();
    for (int i = 0; i < count; ++i) {
        // Note i is dated i minutes after a day before start and lands in chat i % 7, so
        // neighbouring notes never share a chat; with 7 chats and a step of 5, notes 0 and 35 are
        // both the user's and both in chat 0.
        fixture.addMessage({.date = start.addSecs(-86'400 + 60 * i), .chat = dealt.chats.at(i % 7),
                            .handle = dealt.handles.at(i % 7), .fromMe = i % 5 == 0, .text = u"note %1"_s.arg(i)});
    }
    fixture.commitBulk();
    return dealt;
}

} // namespace

class ThreadUnitTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // Each row gives messagesFrom rows and the expected shape string; the 300 s and 301 s rows
    // expect threadWindowSeconds to be 300 with an inclusive limit.
    void grouping_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("units");

        QTest::newRow("nothing") << QStringList() << QString();
        QTest::newRow("300 s apart joins") << QStringList{u"0|A|al|in"_s, u"300|A|al|in"_s} << u"m0+m1"_s;
        QTest::newRow("301 s apart splits") << QStringList{u"0|A|al|in"_s, u"301|A|al|in"_s} << u"m0|m1"_s;
        // Gaps of 250 s each stay within the window even though the third message comes 500 s
        // after the first, so the window is measured from the unit's latest message.
        QTest::newRow("window from the last message")
            << QStringList{u"0|A|al|in"_s, u"250|A|al|in"_s, u"500|A|al|in"_s} << u"m0+m1+m2"_s;
        // A message from another chat in between ends the unit, so the two A messages do not
        // rejoin.
        QTest::newRow("A then B then A") << QStringList{u"0|A|al|in"_s, u"20|B|al|in"_s, u"40|A|al|in"_s}
                                         << u"m0|m1|m2"_s;
        // Within one chat name, a different sender ends the unit even when the earlier sender
        // speaks again.
        QTest::newRow("group participants in turn")
            << QStringList{u"0|G|al|in"_s, u"10|G|bo|in"_s, u"20|G|al|in"_s} << u"m0|m1|m2"_s;
        QTest::newRow("same participant twice") << QStringList{u"0|G|al|in"_s, u"10|G|al|in"_s} << u"m0+m1"_s;
        // An outgoing message between two incoming ones from the same sender gives three units.
        QTest::newRow("the user's reply splits")
            << QStringList{u"0|-|al|in"_s, u"10|-|al|out"_s, u"20|-|al|in"_s} << u"m0|m1|m2"_s;
        QTest::newRow("no chat name and no sender join")
            << QStringList{u"0|-|-|in"_s, u"10|-|-|in"_s} << u"m0+m1"_s;
        // A message with neither chat name nor sender does not join one that has a chat name.
        QTest::newRow("an absent key differs from a present one")
            << QStringList{u"0|-|-|in"_s, u"10|A|-|in"_s} << u"m0|m1"_s;
        QTest::newRow("same chat name, other sender") << QStringList{u"0|A|al|in"_s, u"10|A|bo|in"_s} << u"m0|m1"_s;
        // Chat names are compared case-sensitively.
        QTest::newRow("names differ only in case")
            << QStringList{u"0|Family|al|in"_s, u"10|family|al|in"_s} << u"m0|m1"_s;
        // With no chat name the sender handle stands in as the key, so it matches a chat named
        // like that sender.
        QTest::newRow("no chat name: the sender is the key")
            << QStringList{u"0|-|al|in"_s, u"10|al|al|in"_s} << u"m0+m1"_s;
        // Stepping back from 100 s to 50 s starts a new unit; from 50 s to 60 s is a forward gap
        // of 10 s and joins.
        QTest::newRow("dated before its predecessor")
            << QStringList{u"100|A|al|in"_s, u"50|A|al|in"_s, u"60|A|al|in"_s} << u"m0|m1+m2"_s;
        // The undated message splits from both neighbours, so the messages at 0 s and 10 s don't
        // join across it.
        QTest::newRow("an undated message stands alone")
            << QStringList{u"0|A|al|in"_s, u"x|A|al|in"_s, u"10|A|al|in"_s} << u"m0|m1|m2"_s;
        // A gap of zero joins.
        QTest::newRow("same instant joins") << QStringList{u"0|A|al|in"_s, u"0|A|al|in"_s} << u"m0+m1"_s;
    }

    void grouping()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, units);
        // Comparing the shape string checks both where units break and the order of messages
        // inside each unit.
        QCOMPARE(shape(groupIntoThreadUnits(messagesFrom(messages), threadWindowSeconds)), units);
    }

    void unitsDeriveFromTheirFirstAndLastMessages()
    {
        QList<ChatDatabase::RawMessage> messages = messagesFrom({u"0|A|al|out"_s, u"5|A|al|out"_s});
        // Only the first message carries a chat guid, and its rowID 9 is above the last one's 4:
        // the unit takes its guid from the first message, and maxRowID is the largest row id
        // rather than the last one's.
        messages[0].chatGUID = u"chat-a"_s;
        messages[0].rowID = 9;
        messages[1].rowID = 4;
        const QList<ThreadUnit> units = groupIntoThreadUnits(messages, threadWindowSeconds);
        QCOMPARE(units.size(), 1);
        const ThreadUnit &unit = units.first();
        // Text joins the messages' contents in order with a line feed.
        QCOMPARE(unit.text(), u"m0\nm1"_s);
        QCOMPARE(unit.sender(), std::optional(u"al"_s));
        QCOMPARE(unit.chatGUID(), std::optional(u"chat-a"_s));
        QCOMPARE(unit.lastMessage().content, u"m1"_s);
        QCOMPARE(unit.maxRowID(), 9);
        QVERIFY(unit.isOutbound());

        // A default unit has no messages; every accessor falls back to an empty, false or zero
        // value.
        const ThreadUnit empty;
        QCOMPARE(empty.text(), QString());
        QVERIFY(!empty.sender());
        QVERIFY(!empty.chatGUID());
        QCOMPARE(empty.maxRowID(), 0);
        QVERIFY(!empty.isOutbound());
    }

    // Over a real database: the chat's 25 newest messages, oldest first, for
    // every unit of that chat; nothing for a unit without a chat guid.
    void contextHoldsTheChatsNewestMessages()
    {
        Fixture fixture;
        const qint64 alice = fixture.addHandle(u"+15550001111"_s);
        const qint64 chat = fixture.addChat({.guid = u"iMessage;-;+15550001111"_s, .members = {alice}});
        // Thirty notes a minute apart; the context keeps the newest 25, which are notes 6 through
        // 30.
        for (int i = 1; i <= 30; ++i)
            fixture.addMessage({.date = start.addSecs(60 * i), .chat = chat, .handle = alice,
                                .text = u"note %1"_s.arg(i)});

        // These raw messages are not stored rows: only chatGUID picks the chat to read, and
        // content becomes the unit's text.
        ChatDatabase::RawMessage inChat;
        inChat.content = u"note 30"_s;
        inChat.chatGUID = u"iMessage;-;+15550001111"_s;
        ChatDatabase::RawMessage noChat;
        noChat.content = u"loose"_s;
        // The two inChat units must get the same lines, and the loose unit sits between them, so
        // the output order must follow the input.
        const QList<ThreadUnit> units{{{inChat}}, {{noChat}}, {{inChat}}};

        // waitFor blocks until the attachThreadContext coroutine finishes and returns its list.
        const QList<UnitWithContext> paired =
            QCoro::waitFor(attachThreadContext(units, ChatDatabase(fixture.path())));

        QCOMPARE(paired.size(), 3);
        const QStringList lines = paired[0].context;
        QCOMPARE(lines.size(), 27); // header, one day line, 25 messages
        QVERIFY(lines[0].startsWith(u"=== DM with"_s));
        // Index 2 holds the oldest kept message: 30 - 25 + 1 gives note 6.
        QVERIFY(lines[2].endsWith(u": note 6"_s));
        QVERIFY(lines[26].endsWith(u": note 30"_s));
        QCOMPARE(paired[0].unit.text(), u"note 30"_s);
        QVERIFY(paired[1].context.isEmpty());
        QCOMPARE(paired[1].unit.text(), u"loose"_s);
        QCOMPARE(paired[2].context, lines);
    }

    // Each row is SQL run after the inserts: none, ANALYZE alone, which gives SQLite's planner
    // statistics, or a change of one join row's date to 0 followed by ANALYZE.
    void aUnitsOwnMessageStaysInItsContextWhenDatesTie_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("along the join dates") << QString();
        QTest::newRow("along the join dates, with statistics") << u"ANALYZE;"_s;
        QTest::newRow("whole chat, with statistics")
            << u"UPDATE chat_message_join SET message_date = 0 WHERE message_id = 1; ANALYZE;"_s;
    }

    // More messages share the chat's newest date than a context holds: the
    // newest rows of the tie are read, so the unit made of them finds its own
    // last message in its context, whatever plan the statistics choose.
    void aUnitsOwnMessageStaysInItsContextWhenDatesTie()
    {
        QFETCH(QString, before);
        Fixture fixture;
        const qint64 alice = fixture.addHandle(u"+15550001111"_s);
        const qint64 other = fixture.addHandle(u"+15550002222"_s);
        const qint64 chat = fixture.addChat({.guid = u"iMessage;-;+15550001111"_s, .members = {alice}});
        const qint64 busy = fixture.addChat({.guid = u"iMessage;-;+15550002222"_s, .members = {other}});
        fixture.beginBulk();
        // One older message, then 40 messages a second apart in another chat, then 40 messages in
        // the chat under test that all share the date 60 s after start, more than the context
        // holds.
        fixture.addMessage({.date = start, .chat = chat, .handle = alice, .text = u"older"_s});
        for (int i = 1; i <= 40; ++i)
            fixture.addMessage({.date = start.addSecs(i), .chat = busy, .handle = other, .text = u"busy %1"_s.arg(i)});
        for (int i = 1; i <= 40; ++i)
            fixture.addMessage({.date = start.addSecs(60), .chat = chat, .handle = alice, .text = u"tied %1"_s.arg(i)});
        fixture.commitBulk();
        // Runs the row's SQL only when it has some.
        if (!before.isEmpty())
            fixture.execute(before);

        const ChatDatabase database(fixture.path());
        QList<ThreadUnit> units;
        // Groups the first page read from row 0 and keeps only the units of the tested chat that
        // have more than one message.
        for (const ThreadUnit &unit :
             groupIntoThreadUnits(database.fetchMessages(0, start.addDays(-1), pageSize, true).messages,
                                  threadWindowSeconds)) {
            if (unit.chatGUID() == u"iMessage;-;+15550001111"_s && unit.messages.size() > 1)
                units.append(unit);
        }
        QCOMPARE(units.size(), 1);
        QCOMPARE(units.constFirst().lastMessage().content, u"tied 40"_s);

        const QDateTime now = clock().now();
        // A reader with 2 as its count that goes through the file history before any read, so this
        // path is checked after that pass.
        const auto reader = std::make_shared<ChatThreadReader>(database.path(), 2);
        reader->goThroughFileHistory();
        // The same lines must come from a plain reader, from the shared reader that went through
        // the history, and from a direct fetchThread call.
        for (const QStringList &context :
             {readThreadContext(units, threadReader(database), now).constFirst().context,
              readThreadContext(units, reader, now, 2).constFirst().context,
              database.fetchThread(u"iMessage;-;+15550001111"_s, now, threadContextLimit)}) {
            // Header and day line plus threadContextLimit messages; ending at tied 40 and starting
            // at tied 16 means the 25 newest of the 40 tied rows were read, since 40 - 25 + 1 =
            // 16.
            QCOMPARE(context.size(), 2 + threadContextLimit);
            QVERIFY(context.constLast().endsWith(u": tied 40"_s));
            QVERIFY(context.at(2).endsWith(u": tied 16"_s));
        }
    }

    // The chats of one page are read through one connection with the lines
    // separate reads give; a file that goes away between two reads leaves
    // the later units without context, with one warning, and the pairing
    // completes.
    void onePagesContextsShareAConnection()
    {
        Fixture fixture;
        QStringList chats;
        for (int c = 0; c < 3; ++c) {
            const qint64 handle = fixture.addHandle(u"+1555000%1"_s.arg(c));
            chats.append(u"iMessage;-;chat%1"_s.arg(c));
            const qint64 chat = fixture.addChat({.guid = chats.last(), .members = {handle}});
            for (int i = 1; i <= 30; ++i)
                fixture.addMessage({.date = start.addSecs(60 * i + c), .chat = chat, .handle = handle,
                                    .text = u"chat %1 note %2"_s.arg(c).arg(i)});
        }
        // A unit needs only a chat guid for its context to be read.
        const auto unitIn = [](const QString &chat) {
            ChatDatabase::RawMessage message;
            message.chatGUID = chat;
            return ThreadUnit{{message}};
        };
        const QList<ThreadUnit> firstTwo{unitIn(chats[0]), unitIn(chats[1])};
        const ChatDatabase database(fixture.path());
        const QDateTime now = clock().now();

        const QList<UnitWithContext> shared = readThreadContext(firstTwo, threadReader(database), now);
        QCOMPARE(shared.size(), 2);
        // Reading both chats through one reader must equal reading each chat on its own.
        QCOMPARE(shared[0].context, database.fetchThread(chats[0], now, threadContextLimit));
        QCOMPARE(shared[1].context, database.fetchThread(chats[1], now, threadContextLimit));
        // Two plus 25 lines: the header, the day line and the 25 newest of 30 notes.
        QCOMPARE(shared[1].context.size(), 27);

        const ThreadReader read = threadReader(database);
        // Wraps a working reader and deletes the database file after each read, so the first chat
        // reads normally and every later read finds no file.
        const ThreadReader removingAfterTheFirst = [&](const QString &chat, const QDateTime &upTo, int limit) {
            const QStringList lines = read(chat, upTo, limit);
            QFile::remove(fixture.path());
            return lines;
        };
        const QRegularExpression unreadable(u"thread history cannot be read"_s);
        // ignoreMessage requires exactly one matching warning and failOnWarning fails the test on
        // any further one, so the two failed units give one warning between them.
        QTest::ignoreMessage(QtWarningMsg, unreadable);
        QTest::failOnWarning(unreadable);
        const QList<UnitWithContext> paired = QCoro::waitFor(
            attachThreadContext({unitIn(chats[0]), unitIn(chats[1]), unitIn(chats[2])}, removingAfterTheFirst));

        QCOMPARE(paired.size(), 3);
        QCOMPARE(paired[0].context, shared[0].context);
        // Once the file is gone, the second and third units get empty contexts and the pairing
        // still returns all three.
        QVERIFY(paired[1].context.isEmpty());
        QVERIFY(paired[2].context.isEmpty());
    }

    // Chats read in lanes, each on its own connection and thread, get the
    // lines one connection gives; a file that goes away leaves every lane's
    // reads empty with one warning between them.
    void contextsReadInLanesMatchOneConnection()
    {
        Fixture fixture;
        QList<ThreadUnit> units;
        fixture.beginBulk();
        for (int c = 0; c < 12; ++c) {
            // Zero-pads c to two digits, so all twelve handles have the same length.
            const qint64 handle = fixture.addHandle(u"+1555010%1"_s.arg(c, 2, 10, QChar(u'0')));
            const QString guid = u"iMessage;-;lane%1"_s.arg(c);
            const qint64 chat = fixture.addChat({.guid = guid, .members = {handle}});
            for (int i = 1; i <= 30; ++i)
                fixture.addMessage({.date = start.addSecs(60 * i + c), .chat = chat, .handle = handle,
                                    .fromMe = i % 4 == 0, .text = u"lane %1 note %2"_s.arg(c).arg(i)});
            ChatDatabase::RawMessage message;
            message.chatGUID = guid;
            units.append(ThreadUnit{{message}});
            // Each chat is appended twice, so every chat has two units that must get the same
            // lines in both modes.
            units.append(ThreadUnit{{message}});
        }
        fixture.commitBulk();
        const ChatDatabase database(fixture.path());
        const QDateTime now = clock().now();

        // The one-connection reading is the reference for the laned one.
        const QList<UnitWithContext> oneLane = readThreadContext(units, threadReader(database), now);
        const ThreadReader laned = threadReader(database, threadContextLanes);
        const QList<UnitWithContext> inLanes = readThreadContext(units, laned, now, threadContextLanes);
        QCOMPARE(inLanes.size(), units.size());
        for (qsizetype i = 0; i < units.size(); ++i) {
            QCOMPARE(inLanes[i].context, oneLane[i].context);
            QCOMPARE(inLanes[i].context.size(), 27);
        }

        // QVERIFY makes sure the file is really gone before the failing reads.
        QVERIFY(QFile::remove(fixture.path()));
        const QRegularExpression unreadable(u"thread history cannot be read"_s);
        QTest::ignoreMessage(QtWarningMsg, unreadable);
        QTest::failOnWarning(unreadable);
        // With a later bound, every pair must come back empty, and the single allowed warning
        // covers all lanes.
        for (const UnitWithContext &pair : readThreadContext(units, laned, now.addSecs(60), threadContextLanes))
            QVERIFY(pair.context.isEmpty());
    }

    // Pages read through the scan's shared reader get what separate reads
    // give: a chat kept from an earlier page stands only while the file is
    // the same at the page's start, so a message that arrives between two
    // pages is in the next one's contexts, and a file gone leaves them empty.
    void pagesThroughTheSharedReaderSeeChangesBetweenThem()
    {
        Fixture fixture;
        QList<ThreadUnit> units;
        QList<qint64> chats;
        QList<qint64> handles;
        fixture.beginBulk();
        for (int c = 0; c < 8; ++c) {
            handles.append(fixture.addHandle(u"+1555020%1"_s.arg(c)));
            const QString guid = u"iMessage;-;page%1"_s.arg(c);
            chats.append(fixture.addChat({.guid = guid, .members = {handles.last()}}));
            for (int i = 1; i <= 30; ++i)
                fixture.addMessage({.date = start.addSecs(60 * i + c), .chat = chats.last(), .handle = handles.last(),
                                    .text = u"page %1 note %2"_s.arg(c).arg(i)});
            ChatDatabase::RawMessage message;
            message.chatGUID = guid;
            units.append(ThreadUnit{{message}});
        }
        fixture.commitBulk();
        const ChatDatabase database(fixture.path());
        // One reader shared across every page read here, with 3 as its count, the same count given
        // to readThreadContext below.
        const auto reader = std::make_shared<ChatThreadReader>(database.path(), 3);
        // Generic lambda: read may be the shared_ptr reader or a ThreadReader from threadReader;
        // it keeps only the contexts, in unit order.
        const auto contexts = [&](const auto &read, const QDateTime &upTo) {
            QList<QStringList> lines;
            for (const UnitWithContext &pair : readThreadContext(units, read, upTo, 3))
                lines.append(pair.context);
            return lines;
        };
        const QDateTime now = clock().now();
        // A second page read at a later bound must match fresh reads at that bound, not repeat the
        // first page's lines.
        QCOMPARE(contexts(reader, now), contexts(threadReader(database), now));
        QCOMPARE(contexts(reader, now.addSecs(60)), contexts(threadReader(database), now.addSecs(60)));

        // Added after the shared reader has already read every chat; dated 30 s past now, it falls
        // inside a bound of now + 60 s.
        fixture.addMessage({.date = now.addSecs(30), .chat = chats.at(5), .handle = handles.at(5),
                            .text = u"just in"_s});
        const QList<QStringList> withNew = contexts(threadReader(database), now.addSecs(60));
        // Chat 5's fresh context must show the new message, which proves it is in range before the
        // shared reader is compared.
        QVERIFY(withNew.at(5).join(u'\n').contains(u"just in"_s));
        QCOMPARE(contexts(reader, now.addSecs(60)), withNew);

        // With the file gone, chats the reader kept from earlier pages give no lines either.
        QVERIFY(QFile::remove(fixture.path()));
        const QRegularExpression unreadable(u"thread history cannot be read"_s);
        QTest::ignoreMessage(QtWarningMsg, unreadable);
        QTest::failOnWarning(unreadable);
        for (const QStringList &lines : contexts(reader, now.addSecs(60)))
            QVERIFY(lines.isEmpty());
    }

    // 40 notes fit in one page; pageSize * 2 + 40 notes span more than two pages.
    void readsBesideTheReadAheadWaitForItsWord_data()
    {
        QTest::addColumn<int>("messages");
        QTest::newRow("one page, no pass") << 40;
        QTest::newRow("long backlog, a pass") << pageSize * 2 + 40;
    }

    // The first page is prepared beside the read-ahead, through a reader told
    // to expect a pass: its reads wait for the read-ahead's word, then give
    // what separate reads give, whether a pass comes or not.
    void readsBesideTheReadAheadWaitForItsWord()
    {
        QFETCH(int, messages);
        Fixture fixture;
        dealNotes(fixture, messages);
        const ChatDatabase database(fixture.path());
        const QDateTime since = start.addDays(-30);
        const QList<ThreadUnit> units =
            groupIntoThreadUnits(database.fetchMessages(0, since, pageSize, true).messages, threadWindowSeconds);

        const auto reader = std::make_shared<ChatThreadReader>(database.path(), 3);
        // The reader is told to expect a pass, so the reads on this thread wait for the read-ahead
        // started below to give its word.
        reader->expectFileHistory();
        // Stays false, so the read-ahead runs to its end.
        std::atomic_bool stop = false;
        const QDateTime now = clock().now();
        // The read-ahead runs on a pool thread from row 0 with the same reader, bound and count as
        // this thread's reads; the empty callback sits where
        // readingAheadLeavesThePagesTheirContext passes goThroughFile.
        QFuture<void> ahead = QtConcurrent::run([&] { prereadThreadContext(database, 0, since, 3, reader, now, stop, 3, {}); });
        const auto contexts = [&](const QList<UnitWithContext> &paired) {
            QList<QStringList> lines;
            for (const UnitWithContext &pair : paired)
                lines.append(pair.context);
            return lines;
        };
        // Read while the read-ahead may still be running.
        const QList<QStringList> beside = contexts(readThreadContext(units, reader, now, 3));
        // Joined before the fresh reads, so both threads are finished with the file.
        ahead.waitForFinished();
        QCOMPARE(beside, contexts(readThreadContext(units, threadReader(database), now)));
        // Guards against both sides being empty, which would let the comparison pass trivially.
        QVERIFY(!beside.isEmpty() && !beside.constFirst().isEmpty());
    }

    // Reading the pages ahead through a scan's reader leaves its pages' own
    // reads with what separate reads give, a message that arrives meanwhile
    // included; a stopped read-ahead reads nothing.
    void readingAheadLeavesThePagesTheirContext()
    {
        Fixture fixture;
        const auto [handles, chats] = dealNotes(fixture, pageSize * 2 + 40);
        const ChatDatabase database(fixture.path());
        const QDateTime since = start.addDays(-30);
        const ChatDatabase::MessagePage first = database.fetchMessages(0, since, pageSize, true);
        const ChatDatabase::MessagePage second = database.fetchMessages(first.lastRowID, since, pageSize, true);
        // The units come from the second page, which the read-ahead from row 0 also covers.
        const QList<ThreadUnit> units = groupIntoThreadUnits(second.messages, threadWindowSeconds);
        // Each note's neighbours sit in other chats, so every note is a unit of its own.
        QVERIFY(units.size() > 7);

        // Two pages and more from the first: the histories are gone through
        // in one pass, once; from the second page on, only one page is left.
        const auto chatReader = std::make_shared<ChatThreadReader>(database.path(), 3);
        const ThreadReader scanReader = threadReader(chatReader);
        std::atomic_bool stop = false;
        // Counts how often the read-ahead asks for the pass through the file history.
        int longBacklogs = 0;
        const auto goThroughFile = [&] {
            ++longBacklogs;
            chatReader->goThroughFileHistory();
        };
        // From row 0 there are pageSize * 2 + 40 rows, more than two pages, so the callback runs
        // once.
        prereadThreadContext(database, 0, since, 3, scanReader, clock().now(), stop, 3, goThroughFile);
        QCOMPARE(longBacklogs, 1);
        // After the second page only 40 rows are left, so no further pass is asked for.
        prereadThreadContext(database, second.lastRowID, since, 2, scanReader, clock().now(), stop, 3, goThroughFile);
        QCOMPARE(longBacklogs, 1);
        const auto contexts = [&](const ThreadReader &read, const QDateTime &upTo) {
            QList<QStringList> lines;
            for (const UnitWithContext &pair : readThreadContext(units, read, upTo))
                lines.append(pair.context);
            return lines;
        };
        // A bound one minute ahead of the clock, used for every read below.
        const QDateTime later = clock().now().addSecs(60);
        QCOMPARE(contexts(scanReader, later), contexts(threadReader(database), later));

        // Dated 30 s before the bound, so it falls inside the reads below.
        fixture.addMessage({.date = later.addSecs(-30), .chat = chats.at(3), .handle = handles.at(3),
                            .text = u"just in"_s});
        const QList<QStringList> withNew = contexts(threadReader(database), later);
        QCOMPARE(contexts(scanReader, later), withNew);
        QStringList lines;
        for (const QStringList &context : withNew)
            lines += context;
        QVERIFY(lines.join(u'\n').contains(u"just in"_s));

        // Set before the call: a stopped read-ahead must return without reading.
        stop = true;
        int reads = 0;
        const ThreadReader counting = [&](const QString &, const QDateTime &, int) {
            ++reads;
            return QStringList();
        };
        // Leaves the trailing arguments at their defaults; any read would raise the count.
        prereadThreadContext(database, first.lastRowID, since, 2, counting, later, stop);
        QCOMPARE(reads, 0);
    }

    // The read-ahead returns with every page's contexts read, the last
    // group's too, whether the pages end in a full group or not.
    void readAheadReadsEveryPageBeforeReturning()
    {
        QFETCH(int, messages);
        Fixture fixture;
        dealNotes(fixture, messages);
        const ChatDatabase database(fixture.path());
        const QDateTime since = start.addDays(-30);
        const auto reader = std::make_shared<ChatThreadReader>(database.path(), 3);
        std::atomic_bool stop = false;
        const QDateTime now = clock().now();

        // The walk below runs only after this call returns, so everything it checks must already
        // be kept.
        prereadThreadContext(database, 0, since, 5, reader, now, stop, 3, {});

        qint64 after = 0;
        // Pages follow one another by lastRowID until a fetch yields no rows.
        for (ChatDatabase::MessagePage page; (page = database.fetchMessages(after, since, pageSize, true)).rowsYielded > 0;
             after = page.lastRowID) {
            for (const ThreadUnit &unit : groupIntoThreadUnits(page.messages, threadWindowSeconds))
                QVERIFY(reader->keptThread(*unit.chatGUID(), now, threadContextLimit));
        }
    }
    // QTest finds this data function by name, so it can come after its test.
    void readAheadReadsEveryPageBeforeReturning_data()
    {
        QTest::addColumn<int>("messages");
        // pageSize + 40 rows make two pages; pageSize * 3 + 40 rows make four.
        QTest::newRow("two pages, one group") << pageSize + 40;
        QTest::newRow("four pages, a group and a part") << pageSize * 3 + 40;
    }

    // A full page the read-ahead read is given to its own preparation once,
    // without reading the file again; the last page, not full, is read
    // afresh, since rows that arrive later would join it.
    void aPageReadAheadIsReadOnce()
    {
        Fixture fixture;
        const qint64 handle = fixture.addHandle(u"+15550001"_s);
        const qint64 chat = fixture.addChat({.guid = u"iMessage;-;+15550001"_s, .members = {handle}});
        fixture.beginBulk();
        // pageSize + 40 notes: one full page, then a last page of 40.
        for (int i = 0; i < pageSize + 40; ++i) {
            fixture.addMessage({.date = start.addSecs(-86'400 + 60 * i), .chat = chat, .handle = handle,
                                .text = u"note %1"_s.arg(i)});
        }
        fixture.commitBulk();
        const ChatDatabase database(fixture.path());
        const QDateTime since = start.addDays(-30);
        const ChatDatabase::MessagePage first = database.fetchMessages(0, since, pageSize, true);

        const auto pages = std::make_shared<ReadAheadPages>();
        std::atomic_bool stop = false;
        QList<qint64> readAfter;
        // The page callback stores every page the read-ahead hands over in pages, keyed by the row
        // it was read after.
        prereadThreadContext(database, 0, since, 3, threadReader(database), clock().now(), stop, 1, {},
                             [&](qint64 after, const ChatDatabase::MessagePage &page) {
                                 readAfter.append(after);
                                 pages->keep(after, page);
                             });
        // Both pages reach the callback: the full one after row 0 and the partial one after the
        // first page's last row.
        QCOMPARE(readAfter, (QList<qint64>{0, first.lastRowID}));

        // Gone from the disk: only the kept page can still be prepared.
        QVERIFY(QFile::remove(fixture.path()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"thread history cannot be read"_s));
        // A fresh reader and the kept pages; with the file removed, only what was kept can be
        // prepared.
        const PageWork work{.database = database, .after = 0, .since = since, .upTo = clock().now(),
                            .reader = std::make_shared<ChatThreadReader>(database.path()), .readAhead = pages};
        // The first preparation from row 0 takes the kept full page, so it matches the page
        // fetched earlier.
        const PreparedPage kept = preparePage(work);
        QVERIFY(kept.page);
        QCOMPARE(kept.page->lastRowID, first.lastRowID);
        QCOMPARE(kept.page->messages.size(), first.messages.size());
        QCOMPARE(kept.page->messages.first().guid, first.messages.first().guid);
        // A second preparation from row 0 finds the kept page already taken and the file gone, so
        // it yields no page.
        QVERIFY(!preparePage(work).page);
        // The partial page was passed to keep but is not there to take.
        QVERIFY(!pages->take(first.lastRowID));
    }

    // The read-ahead keeps a few pages at most: it waits for the scan to
    // take one, which drops those the scan went past, or for the close.
    void readAheadKeepsAFewPagesAtMost()
    {
        // Each fake page counts as full because it yields pageSize rows.
        const auto page = [](qint64 lastRowID) {
            ChatDatabase::MessagePage full;
            full.lastRowID = lastRowID;
            full.rowsYielded = pageSize;
            return full;
        };
        // Holds at most two pages.
        ReadAheadPages pages(2);
        pages.keep(0, page(500));
        pages.keep(500, page(1000));
        // A third keep blocks on another thread while two pages are held.
        QFuture<void> third = QtConcurrent::run([&] { pages.keep(1000, page(1500)); });
        // The scan read the first page itself: taking the second frees both.
        QCOMPARE(pages.take(500).value().lastRowID, 1000);
        third.waitForFinished();
        // The page kept after row 0 was dropped when the scan took the page after 500.
        QVERIFY(!pages.take(0));
        QCOMPARE(pages.take(1000).value().lastRowID, 1500);

        // Fills both slots again, so the next keep has to wait.
        pages.keep(1500, page(2000));
        pages.keep(2000, page(2500));
        QFuture<void> waiting = QtConcurrent::run([&] { pages.keep(2500, page(3000)); });
        // close releases the waiting keep.
        pages.close();
        waiting.waitForFinished();
        // After close nothing is handed out and new pages are not kept.
        QVERIFY(!pages.take(2000));
        pages.keep(3000, page(3500));
        QVERIFY(!pages.take(3000));
    }

    // One failing read empties only its own units; each chat is read once,
    // up to the current time.
    void aFailingReadLeavesTheOtherUnitsTheirContext()
    {
        QMutex mutex;
        QStringList reads;
        QList<QDateTime> bounds;
        // Records each call under a mutex, since reads may run on other threads, and throws for
        // the chat named broken.
        const ThreadReader reader = [&](const QString &chat, const QDateTime &upTo, int limit) -> QStringList {
            {
                QMutexLocker lock(&mutex);
                reads.append(chat);
                bounds.append(upTo);
            }
            if (chat == u"broken")
                throw std::runtime_error("disk I/O error");
            // Echoes the limit it was given, so the expected lines show which limit reached the
            // reader.
            return {chat + u" history"_s, QString::number(limit)};
        };
        const auto unitIn = [](const QString &chat) {
            ChatDatabase::RawMessage message;
            message.chatGUID = chat;
            return ThreadUnit{{message}};
        };
        const QList<ThreadUnit> units{unitIn(u"a"_s), unitIn(u"broken"_s), unitIn(u"a"_s), unitIn(u"b"_s)};

        // The thrown text follows a fixed prefix in the one warning.
        QTest::ignoreMessage(QtWarningMsg, "thread history read failed: disk I/O error");
        const QList<UnitWithContext> paired = QCoro::waitFor(attachThreadContext(units, reader));

        QCOMPARE(paired.size(), 4);
        // 25 is the limit this reader receives.
        QCOMPARE(paired[0].context, (QStringList{u"a history"_s, u"25"_s}));
        QVERIFY(paired[1].context.isEmpty());
        // The second unit of chat a reuses the first read.
        QCOMPARE(paired[2].context, paired[0].context);
        QCOMPARE(paired[3].context, (QStringList{u"b history"_s, u"25"_s}));
        // Three reads for four units: chat a is read once, and chats are read in first-seen order.
        QCOMPARE(reads, (QStringList{u"a"_s, u"broken"_s, u"b"_s}));
        // The bound of the first read is the manual clock's current time.
        QCOMPARE(bounds.first(), clock().now());
    }
};

VELMO_TEST_CLASS(ThreadUnitTest)
#include "thread_unit_test.moc"
