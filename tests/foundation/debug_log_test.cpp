#include "foundation/debug_log.h"

#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QFile>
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

VELMO_TEST_CLASS(DebugLogTest)
#include "debug_log_test.moc"
