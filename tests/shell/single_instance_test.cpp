/*
 * Checks the single-instance guard. A claim on a data folder either yields a holder or, when none
 * results, a failure text. Forwarding to a running holder returns and logs why it failed. Request
 * messages must decode back to their argument lists, and malformed ones must decode to no value.
 * Claims are per folder and are released when the holder is destroyed, so the tests order their
 * claims and resets to observe that.
 */
#include "shell/launch/single_instance.h"

#include "foundation/debug_log.h"

#include "test_case.h"

#include <QCoreApplication>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class SingleInstanceTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // A second claim on a held folder yields no instance and an empty failure, which tells
    // "someone holds it" apart from "the lock could not be made". Another folder is unaffected,
    // and only after the first holder is reset can the folder be claimed again.
    void oneHolderPerDataFolder()
    {
        QTemporaryDir a;
        QTemporaryDir b;
        std::unique_ptr<SingleInstance> first = SingleInstance::claim(a.path()).instance;
        QVERIFY(first);
        const SingleInstance::Claim held = SingleInstance::claim(a.path());
        QVERIFY(!held.instance);
        QCOMPARE(held.failure, QString());
        QVERIFY(SingleInstance::claim(b.path()).instance);
        first.reset();
        QVERIFY(SingleInstance::claim(a.path()).instance);
    }

    // A lock that cannot be made is no holder: the claim says why.
    void lockThatCannotBeMadeSaysWhy()
    {
        QTemporaryDir home;
        // The data folder path is made to be a plain file, so making the lock inside it must fail
        // with a message that names both the lock path and the folder.
        const QString dataFolder = home.filePath(u"Velmo"_s);
        QFile file(dataFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const SingleInstance::Claim claim = SingleInstance::claim(dataFolder);
        QVERIFY(!claim.instance);
        QCOMPARE(claim.failure, u"velmo: cannot create the instance lock %1/velmo.lock: the data folder %1 is not a folder"_s
                                    .arg(dataFolder));
        // A parent that does not exist gives a different failure, and only its ending is checked.
        const SingleInstance::Claim missing = SingleInstance::claim(home.filePath(u"none/Velmo"_s));
        QVERIFY(!missing.instance);
        QVERIFY2(missing.failure.endsWith(u"could not be created"_s), qPrintable(missing.failure));
    }

    // A launch whose request reaches nobody says why and logs it: with no
    // private runtime folder there is no socket to try.
    void forwardWithoutARuntimeFolderSaysWhy()
    {
        QTemporaryDir folder;
        std::unique_ptr<SingleInstance> holder = SingleInstance::claim(folder.path()).instance;
        QVERIFY(holder);
        // The variable is cleared only around forward, so the claim above runs with the usual
        // environment.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const Result<QString, QString> forwarded = SingleInstance::forward(folder.path(), {u"velmo"_s, u"velmo://review"_s});
        qputenv("XDG_RUNTIME_DIR", runtime);
        QVERIFY(!forwarded);
        // The expected text names this test's own pid, because the holder was claimed by this same
        // process.
        const QString line = u"couldn't reach the running Velmo (pid %1): no private runtime folder (XDG_RUNTIME_DIR is "
                             u"not set)"_s.arg(QCoreApplication::applicationPid());
        QCOMPARE(forwarded.error(), line);
        // The same text must end the last debug log line, so forward both logs the error and
        // returns it.
        QVERIFY(debugLogLines().last().endsWith(line));
    }

    // Each row pairs a raw message with its decode result, where nullopt marks rejected input. An
    // encoded empty list must decode to an empty list, not to nullopt.
    void requests_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<std::optional<QStringList>>("arguments");
        const std::optional<QStringList> none;
        QTest::newRow("arguments") << SingleInstance::encodeRequest({u"velmo"_s, u"velmo:scan"_s})
                                   << std::optional<QStringList>(QStringList{u"velmo"_s, u"velmo:scan"_s});
        QTest::newRow("none") << SingleInstance::encodeRequest({}) << std::optional<QStringList>(QStringList{});
        QTest::newRow("not JSON") << QByteArray("velmo:scan") << none;
        QTest::newRow("an array") << QByteArray(R"(["velmo"])") << none;
        QTest::newRow("no list") << QByteArray(R"({"arguments":"velmo"})") << none;
        QTest::newRow("a number inside") << QByteArray(R"({"arguments":["velmo",3]})") << none;
        // Dropping the last two bytes of a valid encoding gives truncated input, which must be
        // rejected rather than partly read.
        QTest::newRow("cut short") << SingleInstance::encodeRequest({u"velmo"_s}).chopped(2) << none;
    }

    void requests()
    {
        QFETCH(QByteArray, message);
        QFETCH(std::optional<QStringList>, arguments);
        QCOMPARE(SingleInstance::decodeRequest(message), arguments);
    }
};

VELMO_TEST_CLASS(SingleInstanceTest)
#include "single_instance_test.moc"
