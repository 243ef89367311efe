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
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

void sendRaw(const QString &name, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    QVERIFY(socket.waitForConnected(5000));
    socket.write(bytes);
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
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        InstanceChannel channel;
        QVERIFY(channel.listen(name));
        QSignalSpy received(&channel, &InstanceChannel::messageReceived);

        const QByteArray largest(InstanceChannel::messageLimit, 'a');
        QVERIFY(!InstanceChannel::send(name, largest + 'a', 2000));
        QTest::ignoreMessage(QtWarningMsg, "dropped an oversized launch request");
        sendRaw(name, largest + 'a');
        QVERIFY(InstanceChannel::send(name, largest, 5000));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toByteArray(), largest);

        QVERIFY(InstanceChannel::send(name, "{}", 5000));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.at(1).at(0).toByteArray(), QByteArray("{}"));
    }

    void sendingToNobodyFails()
    {
        QTemporaryDir folder;
        QVERIFY(!InstanceChannel::send(folder.filePath(u"none.sock"_s), "{}", 100));
    }

    // Each data folder has its own socket, in the runtime folder.
    void namesFollowTheDataFolder()
    {
        const QString a = InstanceChannel::serverName(u"/home/ann/.local/share/Velmo"_s);
        QCOMPARE(InstanceChannel::serverName(u"/home/ann/.local/share/Velmo/"_s), a);
        QVERIFY(InstanceChannel::serverName(u"/tmp/other/Velmo"_s) != a);
        QVERIFY(QFileInfo(a).fileName().startsWith(u"velmo-"_s));
    }

    // Copies are processes running this very executable; another program's
    // process is not one, whatever its id.
    void runningCopiesAreThisExecutableOnly()
    {
        const qint64 self = QCoreApplication::applicationPid();
        QVERIFY(RunningCopies::list().contains(self));
        QVERIFY(RunningCopies::isCopy(self));
        QCOMPARE(RunningCopies::executableOf(self), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());

        QProcess other;
        other.start(u"sleep"_s, {u"30"_s});
        QVERIFY(other.waitForStarted());
        QVERIFY(!RunningCopies::isCopy(other.processId()));
        QVERIFY(!RunningCopies::list().contains(other.processId()));
        other.kill();
        other.waitForFinished();
        QVERIFY(!RunningCopies::isCopy(0));
        QVERIFY(!RunningCopies::isCopy(2147483000));
    }
};

VELMO_TEST_CLASS(InstanceChannelTest)
#include "instance_channel_test.moc"
