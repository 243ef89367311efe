#include "foundation/debug_log.h"

#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QFile>
#include <QLockFile>
#include <QLocale>
#include <QSaveFile>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <vector>

using namespace velmo;

class DebugLogTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void keepsTheNewest400_data();
    void keepsTheNewest400();
    void stampIsLocal24HourWhateverTheLocale();
    void replacesAValueThatIsNotAListOfTexts_data();
    void replacesAValueThatIsNotAListOfTexts();
    void concurrentAppendsKeepEveryLine();
    void linesAnotherProcessWroteAreKept();
    void aClearedLogStaysCleared();
    void anotherProcessMergingDoesNotBringClearedLinesBack();
    void aTakenAppendLockHoldsUpNoThread();
};

namespace {

QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("old %1").arg(i));
    return lines;
}

QVariantMap storedFile()
{
    QFile file(DefaultsStore::standard().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DefaultsStore::decodeFile(file.readAll()).value_or(QVariantMap());
}

QStringList storedLog()
{
    return storedFile().value(QLatin1String(debugLogKey)).toStringList();
}

// What another process leaves when it writes the file while this one runs.
bool writeAsAnotherProcess(const QVariantMap &values)
{
    QSaveFile file(DefaultsStore::standard().filePath());
    return file.open(QIODevice::WriteOnly) && file.write(DefaultsStore::encodeFile(values)) >= 0 && file.commit();
}

// The lock each process writes the store's file under.
QString appendLockPath()
{
    return DefaultsStore::standard().filePath() + QStringLiteral(".append.lock");
}

} // namespace

void DebugLogTest::keepsTheNewest400_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("oldestKept");

    QTest::newRow("fresh installation") << 0 << 1 << QString();
    QTest::newRow("below the cap") << 10 << 11 << QStringLiteral("old 0");
    QTest::newRow("399 grow to 400") << 399 << 400 << QStringLiteral("old 0");
    QTest::newRow("400 stay 400") << 400 << 400 << QStringLiteral("old 1");
    QTest::newRow("450 become 400") << 450 << 400 << QStringLiteral("old 51");
}

void DebugLogTest::keepsTheNewest400()
{
    QFETCH(int, stored);
    QFETCH(int, expected);
    QFETCH(QString, oldestKept);

    if (stored > 0)
        DefaultsStore::standard().setValue(QLatin1String(debugLogKey), numberedLines(stored));
    debugLog(QStringLiteral("newest"));

    const QStringList lines = debugLogLines();
    QCOMPARE(lines.size(), expected);
    QVERIFY(lines.last().endsWith(QStringLiteral("] newest")));
    if (!oldestKept.isEmpty())
        QCOMPARE(lines.first(), oldestKept);
}

void DebugLogTest::stampIsLocal24HourWhateverTheLocale()
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // a 12-hour locale
    clock().setTimeZone(QTimeZone("America/New_York"));

    clock().setNow(QDateTime(QDate(2026, 3, 3), QTime(12, 5, 9), QTimeZone::utc())); // 07:05:09 local
    debugLog(QStringLiteral("morning"));
    clock().setNow(QDateTime(QDate(2026, 3, 4), QTime(0, 5, 9), QTimeZone::utc())); // 19:05:09 local
    debugLog(QString());
    // The same second in another zone, then in the first zone again.
    clock().setTimeZone(QTimeZone("Asia/Tokyo"));
    debugLog(QStringLiteral("travelling"));
    clock().setTimeZone(QTimeZone("America/New_York"));
    debugLog(QStringLiteral("home"));
    QLocale::setDefault(previous);

    const QStringList lines = debugLogLines();
    QCOMPARE(lines.at(0), QStringLiteral("[03-03 07:05:09] morning"));
    QCOMPARE(lines.at(1), QStringLiteral("[03-03 19:05:09] "));
    QCOMPARE(lines.at(2), QStringLiteral("[03-04 09:05:09] travelling"));
    QCOMPARE(lines.at(3), QStringLiteral("[03-03 19:05:09] home"));
}

void DebugLogTest::replacesAValueThatIsNotAListOfTexts_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("text") << QVariant(QStringLiteral("not a list"));
    QTest::newRow("number") << QVariant(42);
    QTest::newRow("list with a number") << QVariant(QVariantList{QStringLiteral("a"), 1});
}

void DebugLogTest::replacesAValueThatIsNotAListOfTexts()
{
    QFETCH(QVariant, stored);
    DefaultsStore::standard().setValue(QLatin1String(debugLogKey), stored);
    debugLog(QStringLiteral("fresh"));
    QCOMPARE(debugLogLines().size(), 1);
}

void DebugLogTest::concurrentAppendsKeepEveryLine()
{
    constexpr int threads = 8;
    constexpr int perThread = 40;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                debugLog(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        }));
        workers.back()->start();
    }
    for (auto &worker : workers)
        QVERIFY(worker->wait(30000));

    const QStringList lines = debugLogLines();
    QCOMPARE(lines.size(), threads * perThread);
    QCOMPARE(QSet<QString>(lines.begin(), lines.end()).size(), threads * perThread);
}

// Another process (a later launch handing a link over, a batch job) logs
// to the same file between this one's writes: each write adds this
// process's new lines after the file's, and the newest 400 are kept.
void DebugLogTest::linesAnotherProcessWroteAreKept()
{
    debugLog(QStringLiteral("mine 1"));
    QVERIFY(DefaultsStore::standard().synchronize());

    QVariantMap file = storedFile();
    QStringList lines = storedLog() + numberedLines(debugLogCapacity - 3);
    lines.append(QStringLiteral("theirs"));
    file.insert(QLatin1String(debugLogKey), lines);
    file.insert(QStringLiteral("their.key"), 7);
    QVERIFY(writeAsAnotherProcess(file));
    debugLog(QStringLiteral("mine 2"));
    debugLog(QStringLiteral("mine 3"));
    QVERIFY(DefaultsStore::standard().synchronize());

    const QStringList stored = storedLog();
    QCOMPARE(stored.size(), debugLogCapacity);
    QCOMPARE(stored.first(), QStringLiteral("old 0"));
    QCOMPARE(stored.at(debugLogCapacity - 3), QStringLiteral("theirs"));
    QVERIFY(stored.at(debugLogCapacity - 2).endsWith(QStringLiteral("] mine 2")));
    QVERIFY(stored.last().endsWith(QStringLiteral("] mine 3")));
    QCOMPARE(debugLogLines(), stored);
    QCOMPARE(storedFile().value(QStringLiteral("their.key")).toLongLong(), 7);
}

// Clearing the log (the logs view does) replaces the file's lines: they
// do not come back with the next line logged.
void DebugLogTest::aClearedLogStaysCleared()
{
    debugLog(QStringLiteral("before"));
    QVERIFY(DefaultsStore::standard().synchronize());
    DefaultsStore::standard().remove(QLatin1String(debugLogKey));
    debugLog(QStringLiteral("after"));
    QVERIFY(DefaultsStore::standard().synchronize());

    QCOMPARE(storedLog().size(), 1);
    QVERIFY(storedLog().first().endsWith(QStringLiteral("] after")));

    debugLog(QStringLiteral("later"));
    QVERIFY(DefaultsStore::standard().synchronize());
    QCOMPARE(storedLog().size(), 2);
}

// Another process has read the file to merge its lines in when this one
// clears its log: its write, made under the lock, must not bring back the
// lines the clear took out.
void DebugLogTest::anotherProcessMergingDoesNotBringClearedLinesBack()
{
    debugLog(QStringLiteral("cleared 1"));
    debugLog(QStringLiteral("cleared 2"));
    QVERIFY(DefaultsStore::standard().synchronize());

    QLockFile theirLock(appendLockPath());
    QVERIFY(theirLock.tryLock(0));
    QVariantMap theirView = storedFile();
    clearDebugLog();
    QVERIFY(debugLogLines().isEmpty());
    theirView.insert(QLatin1String(debugLogKey),
                     theirView.value(QLatin1String(debugLogKey)).toStringList() << QStringLiteral("theirs"));
    QVERIFY(writeAsAnotherProcess(theirView));
    theirLock.unlock();

    QVERIFY(DefaultsStore::standard().synchronize());
    const auto cleared = [](const QStringList &lines) {
        return lines.filter(QStringLiteral("] cleared ")).size();
    };
    QCOMPARE(cleared(storedLog()), 0);
    QCOMPARE(cleared(debugLogLines()), 0);
    debugLog(QStringLiteral("after"));
    QVERIFY(DefaultsStore::standard().synchronize());
    QCOMPARE(storedLog().size(), 1);
    QVERIFY(storedLog().first().endsWith(QStringLiteral("] after")));
}

// Another process holds the lock the file is written under (stopped in the
// middle of its write, say). A write of the file started meanwhile waits
// for a later flush without keeping any thread from the store: log lines,
// reads and writes go on. The file is left alone while the lock is held,
// and the lines reach it, in order, once it is free.
void DebugLogTest::aTakenAppendLockHoldsUpNoThread()
{
    DefaultsStore &store = DefaultsStore::standard();
    debugLog(QStringLiteral("written"));
    QVERIFY(store.synchronize());

    QLockFile theirLock(appendLockPath());
    QVERIFY(theirLock.tryLock(0));
    debugLog(QStringLiteral("pending 1"));
    std::optional<Result<void, QString>> written;
    std::unique_ptr<QThread> writer(QThread::create([&] { written = store.synchronize(); }));
    QVariant read;
    std::unique_ptr<QThread> other(QThread::create([&] {
        debugLog(QStringLiteral("pending 2"));
        store.setValue(QStringLiteral("other.key"), 5);
        read = store.value(QStringLiteral("other.key"));
    }));
    writer->start();
    other->start();
    // Waited for without an event loop: no flush runs while the lock is held.
    QVERIFY(writer->wait(60000));
    QVERIFY(other->wait(60000));
    QVERIFY(written && !*written);
    QVERIFY2(written->error().startsWith(QStringLiteral("another process is writing the settings file ")),
             qPrintable(written->error()));
    QVERIFY(store.writeFailure().isEmpty());
    QCOMPARE(read, QVariant(5));
    QCOMPARE(storedLog().size(), 1);
    QVERIFY(!storedFile().contains(QStringLiteral("other.key")));

    theirLock.unlock();
    // The flush the failed write left comes by itself.
    QVERIFY(QTest::qWaitFor([] { return storedLog().size() == 3; }, 30000));
    const QStringList lines = storedLog();
    QVERIFY(lines.at(0).endsWith(QStringLiteral("] written")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("] pending 1")));
    QVERIFY(lines.at(2).endsWith(QStringLiteral("] pending 2")));
    QCOMPARE(storedFile().value(QStringLiteral("other.key")).toLongLong(), 5);
}

VELMO_TEST_CLASS(DebugLogTest)
#include "debug_log_test.moc"
