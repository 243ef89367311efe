#include "platform/instance_lock.h"

#include "held_instance_lock.h"
#include "test_case.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class InstanceLockTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // The holder of a folder's lock is the running process the lock names;
    // another folder's holder, or this process, is no other holder of it.
    void theHolderIsTheProcessTheLockNames()
    {
        QTemporaryDir folders;
        const QString mine = folders.filePath(u"mine"_s);
        const QString theirs = folders.filePath(u"theirs"_s);
        const QString free = folders.filePath(u"free"_s);
        QVERIFY(QDir().mkpath(mine) && QDir().mkpath(free));
        const qint64 self = QCoreApplication::applicationPid();

        QLockFile own(InstanceLock::path(mine));
        QVERIFY(own.tryLock(0));
        QCOMPARE(InstanceLock::holder(mine), std::optional<qint64>(self));
        QCOMPARE(InstanceLock::otherHolder(mine), std::nullopt);

        test::HeldInstanceLock held(theirs);
        QVERIFY(held.isHeld());
        QLockFile taken(InstanceLock::path(theirs));
        taken.setStaleLockTime(0);
        QVERIFY2(!taken.tryLock(0), "QLockFile finds the lock free");
        QCOMPARE(InstanceLock::holder(theirs), std::optional<qint64>(held.pid()));
        QCOMPARE(InstanceLock::otherHolder(theirs), std::optional<qint64>(held.pid()));
        QCOMPARE(InstanceLock::otherHolder(mine), std::nullopt);
        QCOMPARE(InstanceLock::holder(free), std::nullopt);
        QCOMPARE(InstanceLock::holder(folders.filePath(u"missing"_s)), std::nullopt);

        // A crash leaves the file; nobody holds it then, and asking leaves it.
        held.endHolder();
        QCOMPARE(InstanceLock::holder(theirs), std::nullopt);
        QVERIFY(QFile::exists(InstanceLock::path(theirs)));
    }

    // A lock whose process id now belongs to another program is held by
    // nobody, as is one that names no process.
    void aLockOfAnotherProgramIsHeldByNobody()
    {
        QTemporaryDir folder;
        QProcess other;
        other.start(u"sleep"_s, {u"600"_s});
        QVERIFY(other.waitForStarted());
        const auto writeLock = [&](const QByteArray &pid) {
            QFile file(InstanceLock::path(folder.path()));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(pid + "\nvelmo\n" + QSysInfo::machineHostName().toUtf8() + '\n'
                       + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n');
        };
        writeLock(QByteArray::number(other.processId()));
        QCOMPARE(InstanceLock::holder(folder.path()), std::nullopt);
        writeLock("0");
        QCOMPARE(InstanceLock::holder(folder.path()), std::nullopt);
        writeLock("");
        QCOMPARE(InstanceLock::holder(folder.path()), std::nullopt);
        other.kill();
        other.waitForFinished();
    }
};

VELMO_TEST_CLASS(InstanceLockTest)
#include "instance_lock_test.moc"
