/*
 * Tests MessagesSender, which runs an AppleScript to send text to a handle's existing one-to-one
 * chat. It then polls the chat database until the outgoing row is marked sent, reports an error,
 * or a time window runs out. Each test gets a fresh ChatDbFixture, with a direct chat for alice
 * and a group holding alice and bob. It also gets a RecordingScriptRunner installed as the global
 * ScriptRunner, which captures scripts and can add the outgoing row when a script "runs". A fake
 * wait drives the polling: it advances the manual clock, counts looks and runs a per-test hook
 * before each look, so rows can change mid-send. Other tests put a shell-script osascript on PATH
 * to check the real OsascriptRunner's input passing, error parsing and time limit.
 */
#include "mac/messages/messages_sender.h"

#include "foundation/debug_log.h"
#include "platform/script_runner.h"

#include "chat_db_fixture.h"
#include "hanging_tool.h"
#include "manual_clock.h"
#include "recording_script_runner.h"
#include "test_case.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velmo;
using namespace std::chrono_literals;
using Fixture = test::ChatDbFixture;
using Outcome = ScriptRunner::Outcome;

Q_DECLARE_METATYPE(velmo::ScriptRunner::Outcome)
Q_DECLARE_METATYPE(velmo::AwaySendResult)

namespace {

constexpr auto alice = "+15551234567";
constexpr auto bob = "bob@example.com";

// Drops everything up to the first "] " of each log line, leaving the message text the tests
// compare.
QStringList loggedMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.section(QStringLiteral("] "), 1));
    return messages;
}

// Sets PATH for one scope.
class PathOverride
{
public:
    // Saves PATH on construction and restores it in the destructor, so a failing check cannot
    // leave a changed PATH for later tests.
    explicit PathOverride(const QString &path)
        : m_saved(qgetenv("PATH"))
    {
        qputenv("PATH", path.toUtf8());
    }
    ~PathOverride() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

class MessagesSenderTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void outcomesFollowTheOutboundRow_data();
    void outcomesFollowTheOutboundRow();
    void handleWithOnlyGroupChatsRunsNoScript();
    void scriptQuotesTextAndGuid();
    void scriptFailuresEndTheSend_data();
    void scriptFailuresEndTheSend();
    void withoutOsascriptTheSendFails();
    void osascriptOnPathRunsTheScript_data();
    void osascriptOnPathRunsTheScript();
    void defaultWaitUsesTheClock();
    void aHungScriptIsKilledAfterItsLimit();
    void hungScriptsLeaveTheGlobalPoolFree();
    void aZeroPollIntervalStillPauses();

protected:
    void setUp() override;
    void tearDown() override;

private:
    // A wait that moves the manual clock and lets the test act before each look.
    MessagesSender::Wait fakeWait()
    {
        // Replaces the sender's real pause, so polling runs without delay and under the test's
        // control.
        return [this](std::chrono::milliseconds interval) { return advance(interval); };
    }
    // The clock moves before the hook runs, so the hook sees the time of the look it precedes;
    // m_waits is the 1-based number of that look.
    QCoro::Task<void> advance(std::chrono::milliseconds interval)
    {
        clock().advance(interval);
        ++m_waits;
        if (m_beforeLook)
            m_beforeLook(m_waits);
        co_return;
    }
    // Inserts an outgoing message at the current clock time, then sets is_sent and error by SQL,
    // since the message record passed to addMessage has no field for either.
    qint64 addOutbound(qint64 isSent, qint64 error);

    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<test::RecordingScriptRunner> m_runner;
    // Row ids of alice's handle and her direct chat, kept so addOutbound can attach rows to that
    // chat.
    qint64 m_alice = 0;
    qint64 m_aliceChat = 0;
    int m_waits = 0;
    // Runs after each fake wait with the look number; null when a test needs no mid-send change.
    std::function<void(int)> m_beforeLook;
};

void MessagesSenderTest::setUp()
{
    m_fixture = std::make_unique<Fixture>();
    m_alice = m_fixture->addHandle(QString::fromLatin1(alice));
    const qint64 bobHandle = m_fixture->addHandle(QString::fromLatin1(bob));
    // Only alice has a direct chat; bob is only in the group, which
    // handleWithOnlyGroupChatsRunsNoScript depends on.
    m_aliceChat = m_fixture->addChat({QStringLiteral("iMessage;-;+15551234567"), Fixture::ChatStyle::Direct, {m_alice}});
    m_fixture->addChat({QStringLiteral("chat-group-1"), Fixture::ChatStyle::Group, {m_alice, bobHandle}});
    m_fixture->addMessage({clock().now().addDays(-1), m_aliceChat, m_alice, false, QStringLiteral("hi")});
    m_waits = 0;
    m_beforeLook = nullptr;
    m_runner = std::make_unique<test::RecordingScriptRunner>();
    // Installs the recording runner globally, so sends in these tests start no real process.
    ScriptRunner::setInstance(m_runner.get());
}

void MessagesSenderTest::tearDown()
{
    // Cleared first, so no later test reaches a runner owned by this test.
    ScriptRunner::setInstance(nullptr);
    m_beforeLook = nullptr;
    m_fixture.reset();
}

qint64 MessagesSenderTest::addOutbound(qint64 isSent, qint64 error)
{
    const qint64 row = m_fixture->addMessage({clock().now(), m_aliceChat, m_alice, true, QStringLiteral("reply")});
    m_fixture->execute(QStringLiteral("UPDATE message SET is_sent = %1, error = %2 WHERE ROWID = %3").arg(isSent).arg(error).arg(row));
    return row;
}

void MessagesSenderTest::outcomesFollowTheOutboundRow_data()
{
    QTest::addColumn<double>("window");
    QTest::addColumn<int>("sentOnLook");  // 0: never
    QTest::addColumn<qint64>("error");    // written before the first look
    QTest::addColumn<AwaySendResult>("result");
    QTest::addColumn<int>("looks");

    // With a 90-second window and 3-second polls, the sender looks up to 30 times. It stops at the
    // look where is_sent turns 1, or at the first look if an error is already set; otherwise it
    // ends unconfirmed after 30 looks. A window of zero or below means no look at all.
    QTest::newRow("sent on the third look") << 90.0 << 3 << qint64(0) << AwaySendResult::sent() << 3;
    QTest::newRow("error before the first look") << 90.0 << 0 << qint64(22)
                                                 << AwaySendResult::failed(QStringLiteral("Messages reported error 22")) << 1;
    QTest::newRow("never confirmed") << 90.0 << 0 << qint64(0) << AwaySendResult::unconfirmed() << 30;
    // sentOnLook 1 would mark the row sent on the first look, but with no window that look never
    // happens.
    QTest::newRow("window of zero") << 0.0 << 1 << qint64(0) << AwaySendResult::unconfirmed() << 0;
    QTest::newRow("negative window") << -5.0 << 1 << qint64(0) << AwaySendResult::unconfirmed() << 0;
}

void MessagesSenderTest::outcomesFollowTheOutboundRow()
{
    QFETCH(double, window);
    QFETCH(int, sentOnLook);
    QFETCH(qint64, error);
    QFETCH(AwaySendResult, result);
    QFETCH(int, looks);

    qint64 row = 0;
    // The outgoing row only appears when the script runs, so the sender must find it after the
    // script has run.
    m_runner->setOnRun([&](const QString &) { row = addOutbound(0, error); });
    // Look numbers start at 1, so a sentOnLook of 0 never matches and the row stays unsent.
    m_beforeLook = [&](int look) {
        if (look == sentOnLook)
            m_fixture->execute(QStringLiteral("UPDATE message SET is_sent = 1 WHERE ROWID = %1").arg(row));
    };
    const QDateTime started = clock().now();
    MessagesSender sender(window, 3, ChatDatabase(m_fixture->path()), fakeWait());

    QCOMPARE(QCoro::waitFor(sender.sendViaMessages(QStringLiteral("On my way"), QString::fromLatin1(alice))), result);
    // One send runs exactly one script, whatever the outcome.
    QCOMPARE(m_runner->scripts().size(), 1);
    QCOMPARE(m_waits, looks);
    QCOMPARE(started.secsTo(clock().now()), 3 * looks); // each wait is a whole poll interval
}

void MessagesSenderTest::handleWithOnlyGroupChatsRunsNoScript()
{
    MessagesSender sender(90, 3, ChatDatabase(m_fixture->path()), fakeWait());
    // With no one-to-one chat for the handle, the send fails before any script or poll instead of
    // choosing a service.
    QCOMPARE(QCoro::waitFor(sender.sendViaMessages(QStringLiteral("hello"), QString::fromLatin1(bob))),
             AwaySendResult::failed(QStringLiteral("no existing 1:1 conversation with bob@example.com — not guessing a service")));
    QVERIFY(m_runner->scripts().isEmpty());
    QCOMPARE(m_waits, 0);
}

void MessagesSenderTest::scriptQuotesTextAndGuid()
{
    // A zero window ends the send right after the script, so this test only inspects the script
    // text.
    MessagesSender sender(0, 3, ChatDatabase(m_fixture->path()), fakeWait());
    const QString text = QStringLiteral("She said \"ok\" \\ then\nleft");
    QCoro::waitFor(sender.sendViaMessages(text, QString::fromLatin1(alice)));
    // Backslashes and double quotes are escaped inside the AppleScript string literal, while the
    // newline passes through raw; the chat guid is quoted the same way.
    QCOMPARE(m_runner->scripts(), QStringList{QStringLiteral("tell application \"Messages\"\n"
                                                            "    send \"She said \\\"ok\\\" \\\\ then\nleft\" to chat id \"iMessage;-;+15551234567\"\n"
                                                            "end tell")});
    // Worked case: the two-character input \" comes back as "\\\". Each backslash is doubled, each
    // quote gets a backslash before it, and the whole is wrapped in quotes.
    QCOMPARE(MessagesSender::quoted(QStringLiteral("\\\"")), QStringLiteral("\"\\\\\\\"\""));
}

void MessagesSenderTest::scriptFailuresEndTheSend_data()
{
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QStringList>("logged");

    // Every failure outcome yields the same "no result" failure and no polling; only the log
    // differs. Failed logs its code and message, Unavailable logs the missing runner, and Refused
    // logs nothing.
    QTest::newRow("execution error") << Outcome(ScriptRunner::Failed{-1743, QStringLiteral("Not authorized to send Apple events to Messages.")})
                                     << QStringList{QStringLiteral("AppleScript failed (-1743): Not authorized to send Apple events to Messages.")};
    QTest::newRow("does not compile") << Outcome(ScriptRunner::Refused{QStringLiteral("Expected end of line")}) << QStringList();
    QTest::newRow("no runner") << Outcome(ScriptRunner::Unavailable{QStringLiteral("osascript is not on PATH")})
                               << QStringList{QStringLiteral("AppleScript: script runner missing — osascript is not on PATH")};
}

void MessagesSenderTest::scriptFailuresEndTheSend()
{
    QFETCH(Outcome, outcome);
    QFETCH(QStringList, logged);
    m_runner->setOutcome(outcome);
    MessagesSender sender(90, 3, ChatDatabase(m_fixture->path()), fakeWait());
    QCOMPARE(QCoro::waitFor(sender.sendViaMessages(QStringLiteral("hi"), QString::fromLatin1(alice))),
             AwaySendResult::failed(QStringLiteral("AppleScript returned no result")));
    QCOMPARE(loggedMessages(), logged);
    QCOMPARE(m_waits, 0);
}

void MessagesSenderTest::withoutOsascriptTheSendFails()
{
    // With no runner installed and PATH pointing at an empty directory, the send fails the same
    // way and logs that osascript is missing.
    ScriptRunner::setInstance(nullptr);
    QTemporaryDir emptyBin;
    const PathOverride path(emptyBin.path());
    MessagesSender sender(90, 3, ChatDatabase(m_fixture->path()), fakeWait());
    QCOMPARE(QCoro::waitFor(sender.sendViaMessages(QStringLiteral("hi"), QString::fromLatin1(alice))),
             AwaySendResult::failed(QStringLiteral("AppleScript returned no result")));
    QCOMPARE(loggedMessages(), QStringList{QStringLiteral("AppleScript: script runner missing — osascript is not on PATH")});
}

void MessagesSenderTest::osascriptOnPathRunsTheScript_data()
{
    QTest::addColumn<QByteArray>("body"); // of the fake osascript
    QTest::addColumn<Outcome>("outcome");

    // The fake osascript's output and exit code map to outcomes. A trailing "(-NNNN)" becomes the
    // Failed code, with the "-:line:col: execution error:" prefix and the number stripped. A
    // message without a number gets code 0, no output at all gives "unknown", and a syntax error
    // becomes Refused.
    QTest::newRow("result") << QByteArray("echo 'done'") << Outcome(ScriptRunner::Success{QStringLiteral("done")});
    QTest::newRow("no result value") << QByteArray("echo") << Outcome(ScriptRunner::Success{QString()});
    QTest::newRow("execution error")
        << QByteArray("echo '-:52:80: execution error: Messages got an error: Can’t get chat id \"x\". (-1728)' >&2; exit 1")
        << Outcome(ScriptRunner::Failed{-1728, QStringLiteral("Messages got an error: Can’t get chat id \"x\".")});
    QTest::newRow("error without a number") << QByteArray("echo 'something broke' >&2; exit 3")
                                            << Outcome(ScriptRunner::Failed{0, QStringLiteral("something broke")});
    QTest::newRow("silent failure") << QByteArray("exit 1") << Outcome(ScriptRunner::Failed{0, QStringLiteral("unknown")});
    QTest::newRow("syntax error") << QByteArray("echo '-:10:15: syntax error: Expected end of line. (-2741)' >&2; exit 1")
                                  << Outcome(ScriptRunner::Refused{QStringLiteral("Expected end of line.")});
}

void MessagesSenderTest::osascriptOnPathRunsTheScript()
{
    QFETCH(QByteArray, body);
    QFETCH(Outcome, outcome);

    QTemporaryDir bin;
    QFile fake(bin.filePath(QStringLiteral("osascript")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // The fake first copies its standard input into a file named received beside itself, then runs
    // the row's body.
    fake.write("#!/bin/sh\ncat > \"$(dirname \"$0\")/received\"\n" + body + "\n");
    fake.close();
    // Owner read, write and execute, enough for the test process to run the file.
    QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // /usr/bin and /bin stay on PATH so that the fake's cat and dirname can be found.
    const PathOverride path(bin.path() + QStringLiteral(":/usr/bin:/bin"));

    // Quotes, dollars and line breaks reach osascript untouched: no shell in between.
    const QString source = MessagesSender::sendScript(QStringLiteral("$(touch pwned) \"x\" `y`\nz"), QStringLiteral("chat"));
    OsascriptRunner runner;
    // Outcome equality compares the variant and its fields.
    QCOMPARE(runner.run(source), outcome);
    QFile received(bin.filePath(QStringLiteral("received")));
    QVERIFY(received.open(QIODevice::ReadOnly));
    // The script arrives on standard input exactly as sendScript produced it.
    QCOMPARE(QString::fromUtf8(received.readAll()), source);
    // Had a shell expanded the text, the command substitution would have created this file.
    QVERIFY(!QFile::exists(bin.filePath(QStringLiteral("pwned"))));
}

void MessagesSenderTest::defaultWaitUsesTheClock()
{
    // No Wait is given, so the sender uses its default pause. The loop pumps events briefly and
    // advances the manual clock one second per pass until the send completes.
    MessagesSender sender(9, 3, ChatDatabase(m_fixture->path()));
    const QDateTime started = clock().now();
    QCoro::Task<AwaySendResult> send = sender.sendViaMessages(QStringLiteral("hi"), QString::fromLatin1(alice));
    while (!send.isReady()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        clock().advance(1s);
    }
    QCOMPARE(QCoro::waitFor(send), AwaySendResult::unconfirmed());
    // A 9-second window has to use up at least 9 seconds of the manual clock before ending
    // unconfirmed, so the default wait follows clock().
    QVERIFY(started.secsTo(clock().now()) >= 9);
}

void MessagesSenderTest::aHungScriptIsKilledAfterItsLimit()
{
    QTemporaryDir bin;
    // HangingTool writes an osascript at that path; isWritten reports whether the write succeeded.
    const test::HangingTool hanging(bin.filePath(QStringLiteral("osascript")));
    QVERIFY(hanging.isWritten());
    const PathOverride path(bin.path() + QStringLiteral(":/usr/bin:/bin"));

    Outcome outcome;
    // runUntilStarted hands the callback a limit and returns the pid of the tool it started; the
    // runner has to give up after that limit.
    const qint64 pid = hanging.runUntilStarted([&outcome](std::chrono::milliseconds limit) {
        outcome = OsascriptRunner(limit).run(QStringLiteral("delay 600"));
    });
    QVERIFY(pid > 0);
    const auto *failed = std::get_if<ScriptRunner::Failed>(&outcome);
    QVERIFY(failed);
    // Only the start of the message is checked; it goes on to state the limit.
    QVERIFY(failed->message.startsWith(QLatin1String("osascript did not finish within")));
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
}

// Sends whose scripts hang must not hold the threads that database reads and
// other background work share.
void MessagesSenderTest::hungScriptsLeaveTheGlobalPoolFree()
{
    // Shared with the pool threads, which may outlive a failed check here.
    const auto hung = std::make_shared<QSemaphore>();
    // Each script blocks on the shared semaphore until released, so every send stays hung inside
    // the runner.
    m_runner->setOnRun([hung](const QString &) { hung->acquire(); });
    MessagesSender sender(0, 3, ChatDatabase(m_fixture->path()), fakeWait());
    // One more send than the global pool has threads: if the sends held global pool threads, all
    // of them would be taken and the read below could not start.
    const int sends = QThreadPool::globalInstance()->maxThreadCount() + 1;
    std::vector<QCoro::Task<AwaySendResult>> pending;
    // On every way out the scripts end and the sends finish before the sender goes.
    const auto finishSends = qScopeGuard([&] {
        // Releases one permit per send so each blocked script returns, then waits only on sends
        // that are still running.
        hung->release(sends);
        for (QCoro::Task<AwaySendResult> &send : pending) {
            if (!send.isReady())
                QCoro::waitFor(send);
        }
    });
    for (int i = 0; i < sends; ++i)
        pending.push_back(sender.sendViaMessages(QStringLiteral("hi"), QString::fromLatin1(alice)));
    // Waits until at least one script has started, so the sends are actually blocking before the
    // pool is probed.
    QTRY_VERIFY(!m_runner->scripts().isEmpty());

    // A trivial task on the global pool stands for a database read; if it finishes within 5
    // seconds, the pool still had a free thread.
    QFuture<int> read = QtConcurrent::run([] { return 1; });
    const bool readRan = QTest::qWaitFor([&read] { return read.isFinished(); }, 5000);
    // Scripts are released before the remaining checks so the sends can finish; readRan is checked
    // only after that.
    hung->release(sends);
    for (QCoro::Task<AwaySendResult> &send : pending)
        QCOMPARE(QCoro::waitFor(send), AwaySendResult::unconfirmed());
    QVERIFY(readRan);
}

void MessagesSenderTest::aZeroPollIntervalStillPauses()
{
    QList<std::chrono::milliseconds> waits;
    const MessagesSender::Wait wait = [this, &waits](std::chrono::milliseconds interval) {
        waits.append(interval);
        // Always on, so a sender that asked for no pause still ends.
        return advance(std::max<std::chrono::milliseconds>(interval, 1s));
    };
    // Poll interval 0 with a 2-second window; each pause the sender requests must still be at
    // least minimumPollInterval.
    MessagesSender sender(2, 0, ChatDatabase(m_fixture->path()), wait);
    QCOMPARE(QCoro::waitFor(sender.sendViaMessages(QStringLiteral("hi"), QString::fromLatin1(alice))),
             AwaySendResult::unconfirmed());
    // Requires at least one wait, so the loop below cannot pass without checking anything.
    QVERIFY(!waits.isEmpty());
    for (const std::chrono::milliseconds interval : std::as_const(waits))
        QVERIFY(interval >= MessagesSender::minimumPollInterval);
}

VELMO_TEST_CLASS(MessagesSenderTest)
#include "messages_sender_test.moc"
