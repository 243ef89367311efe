/*
 * Tests InstanceChannel, the local socket through which a later launch hands its request to the
 * running copy. The first test covers the message size limit and replacing a stale socket file.
 * Others cover sending with no listener, how serverName places the socket inside XDG_RUNTIME_DIR,
 * and the refusal of runtime folders that are not the user's alone. The last test checks
 * RunningCopies, which counts only processes running this executable.
 */
#include "platform/instance_channel.h"
#include "platform/running_copies.h"

#include "test_case.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// Writes bytes straight to the socket, bypassing send()'s own size check, so the server's handling
// of an oversized message is tested.
void sendRaw(const QString &name, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    QVERIFY(socket.waitForConnected(5000));
    socket.write(bytes);
    // Keeps waiting until every byte is written, or until a wait fails or times out.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
    }
    socket.disconnectFromServer();
}

} // namespace

class InstanceChannelTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // Messages up to the limit arrive whole; a larger one is dropped, and the
    // channel goes on serving. A socket file left by a crash is replaced.
    void deliversWholeMessagesUpToTheLimit()
    {
        QTemporaryDir folder;
        const QString name = folder.filePath(u"velmo.sock"_s);
        // An empty file already at the socket path stands for one left by a crash, and listen must
        // replace it.
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        InstanceChannel channel;
        QVERIFY(channel.listen(name));
        QSignalSpy received(&channel, &InstanceChannel::messageReceived);

        const QByteArray largest(InstanceChannel::messageLimit, 'a');
        // send() itself refuses a message one byte over the limit.
        QVERIFY(!InstanceChannel::send(name, largest + 'a', 2000));
        QTest::ignoreMessage(QtWarningMsg, "dropped an oversized launch request");
        // The server drops the oversized raw message with a warning, so only the next, full-sized
        // message appears in the spy.
        sendRaw(name, largest + 'a');
        QVERIFY(InstanceChannel::send(name, largest, 5000));
        // QTRY_COMPARE runs the event loop until the server has read the message.
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toByteArray(), largest);

        // A small message after the large ones is still served.
        QVERIFY(InstanceChannel::send(name, "{}", 5000));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.at(1).at(0).toByteArray(), QByteArray("{}"));
    }

    void sendingToNobodyFails()
    {
        QTemporaryDir folder;
        // No listener exists at this path, so send fails within the 100 ms wait.
        QVERIFY(!InstanceChannel::send(folder.filePath(u"none.sock"_s), "{}", 100));
    }

    // Each data folder has its own socket, in the runtime folder.
    void namesFollowTheDataFolder()
    {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // The guard clears the variable even when a check returns early.
        const auto restore = qScopeGuard([] { qunsetenv("XDG_RUNTIME_DIR"); });
        const std::optional<QString> a = InstanceChannel::serverName(u"/home/ann/.local/share/Velmo"_s);
        QVERIFY(a);
        // A trailing slash on the data folder gives the same name.
        QCOMPARE(InstanceChannel::serverName(u"/home/ann/.local/share/Velmo/"_s), a);
        QVERIFY(InstanceChannel::serverName(u"/tmp/other/Velmo"_s) != a);
        // The socket lies directly in the runtime folder and its name starts with velmo-.
        QCOMPARE(QFileInfo(*a).absolutePath(), runtime.path());
        QVERIFY(QFileInfo(*a).fileName().startsWith(u"velmo-"_s));
    }

    // A runtime folder another user owns or may enter, or none at all: no
    // socket name then, never one in a shared folder.
    void noNameInAnotherUsersRuntimeFolder()
    {
        // Only root can change a folder's owner, so the test is skipped otherwise.
        if (::getuid() != 0)
            QSKIP("needs root to hand a folder to another user");
        QTemporaryDir runtime;
        // Hands the runtime folder to another user id, so it is no longer this user's alone.
        QVERIFY(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const auto restore = qScopeGuard([] { qunsetenv("XDG_RUNTIME_DIR"); });
        QTest::ignoreMessage(QtWarningMsg, qPrintable(u"no private runtime folder (%1 is not this user's alone): later "
                                                      u"launches cannot hand over their requests"_s.arg(runtime.path())));
        QCOMPARE(InstanceChannel::serverName(u"/home/ann/.local/share/Velmo"_s), std::nullopt);

        QTemporaryDir shared;
        // Others may read and enter this folder, which makes it shared even though this user owns
        // it.
        QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                         | QFileDevice::ExeOther));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared.path()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^no private runtime folder \\("_s));
        QCOMPARE(InstanceChannel::serverName(u"/home/ann/.local/share/Velmo"_s), std::nullopt);

        // With no runtime folder set at all, there is no name either, and the warning names the
        // variable.
        qunsetenv("XDG_RUNTIME_DIR");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^no private runtime folder \\(XDG_RUNTIME_DIR"_s));
        QCOMPARE(InstanceChannel::serverName(u"/home/ann/.local/share/Velmo"_s), std::nullopt);
    }

    // Copies are processes running this very executable; another program's
    // process is not one, whatever its id.
    void runningCopiesAreThisExecutableOnly()
    {
        const qint64 self = QCoreApplication::applicationPid();
        QVERIFY(RunningCopies::isCopy(self));
        // The executable is compared as a canonical path.
        QCOMPARE(RunningCopies::executableOf(self), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());

        QProcess other;
        // A different program's process id must not count as a copy.
        other.start(u"sleep"_s, {u"30"_s});
        QVERIFY(other.waitForStarted());
        QVERIFY(!RunningCopies::isCopy(other.processId()));
        other.kill();
        other.waitForFinished();
        // Neither id 0 nor a very large id counts as a copy.
        QVERIFY(!RunningCopies::isCopy(0));
        QVERIFY(!RunningCopies::isCopy(2147483000));
    }
};

VELMO_TEST_CLASS(InstanceChannelTest)
#include "instance_channel_test.moc"
