/*
 * Tests MacHandoff, which passes a pending command and a widget snapshot through JSON files in a
 * folder below the app data directory. setUp points that directory at a fresh temporary folder,
 * and all times come from the manual clock(). enqueueCommand writes pending-command.json with the
 * command and a timestamp in seconds since the reference date. takePendingCommand deletes that
 * file whether or not it is usable, and returns the command only while it is fresh. writeSnapshot
 * stores velmo-snapshot.json, and readSnapshot returns either the snapshot or a Problem (missing
 * or stale); watchCommands calls a handler when the folder changes, even when another process
 * wrote to it.
 */
#include "mac/mac_handoff.h"

#include "foundation/settings/app_data_directory.h"
#include "foundation/text/strict_json.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velmo;
using namespace std::chrono_literals;
using Problem = MacHandoff::SnapshotProblem;

namespace {

// UTC time on the given day of a fixed month, so rows differ only in day, hour and minute.
QDateTime utc(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute), QTimeZone::utc());
}

// A snapshot with fixed content, so rows differ only in updatedAt.
WidgetSnapshot snapshotAt(const QDateTime &updatedAt)
{
    WidgetSnapshot snapshot;
    snapshot.greeting = QStringLiteral("Good morning");
    snapshot.reviewCount = 3;
    snapshot.plate = {QStringLiteral("Call the bank")};
    snapshot.updatedAt = updatedAt;
    return snapshot;
}

} // namespace

class MacHandoffTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void commandsAreObeyedOnceWhileFresh_data();
    void commandsAreObeyedOnceWhileFresh();
    void unusableCommandFilesAreDeleted_data();
    void unusableCommandFilesAreDeleted();
    void noCommandFileTouchesNothing();
    void aNewerCommandReplacesAnUnreadOne();

    void snapshotFreshness_data();
    void snapshotFreshness();
    void snapshotIsCompactJsonWithReferenceSeconds();
    void unreadableSnapshotIsMissing();
    void problemTexts();

    void unusableDirectoryWritesNothing();
    void watcherIsInstalledOnceAndSeesOtherProcesses();

protected:
    void setUp() override;

private:
    QString path(const char *name) const { return m_dir->path() + u'/' + QLatin1String(name); }
    void writeRaw(const char *name, const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void MacHandoffTest::setUp()
{
    // A new folder per test, so no handoff files survive from the previous test.
    m_dir = std::make_unique<QTemporaryDir>();
    // The handoff folder does not exist until something is written.
    setAppDataDirectoryOverride(m_dir->path() + QStringLiteral("/Velmo"));
}

void MacHandoffTest::writeRaw(const char *name, const QByteArray &bytes)
{
    // The bytes go straight to disk, bypassing MacHandoff's writer, so tests can plant broken or
    // foreign files.
    QVERIFY(MacHandoff::ensureDirectory());
    QFile file(MacHandoff::directory() + u'/' + QLatin1String(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void MacHandoffTest::commandsAreObeyedOnceWhileFresh_data()
{
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("obeyed");

    // The limit is inclusive: a 300 s old command is still obeyed and a 301 s old one is not. A
    // command from an hour in the future is obeyed.
    QTest::newRow("just written") << 0 << true;
    QTest::newRow("exactly 300 s old") << 300 << true;
    QTest::newRow("301 s old") << 301 << false;
    QTest::newRow("from the future") << -3600 << true;
}

void MacHandoffTest::commandsAreObeyedOnceWhileFresh()
{
    QFETCH(int, ageSeconds);
    QFETCH(bool, obeyed);

    MacHandoff::enqueueCommand(QStringLiteral("review"));
    QVERIFY(QFile::exists(MacHandoff::directory() + QStringLiteral("/pending-command.json")));
    // Positive ages advance the clock. A negative age sets it back instead, so -3600 reads an hour
    // before the write.
    clock().advance(std::chrono::seconds(std::max(ageSeconds, 0)));
    if (ageSeconds < 0)
        clock().setNow(clock().now().addSecs(ageSeconds));

    QCOMPARE(MacHandoff::takePendingCommand(), obeyed ? std::optional<QString>(QStringLiteral("review")) : std::nullopt);
    // The file is gone even when the command was too old, and a second take finds nothing.
    QVERIFY(!QFile::exists(MacHandoff::directory() + QStringLiteral("/pending-command.json")));
    QCOMPARE(MacHandoff::takePendingCommand(), std::nullopt);
}

void MacHandoffTest::unusableCommandFilesAreDeleted_data()
{
    QTest::addColumn<QByteArray>("content");

    // Every row must be deleted and ignored: bad JSON, a truncated file, no bytes, a missing
    // field, a timestamp given as text, or a top-level array.
    QTest::newRow("invalid JSON") << QByteArray("not json");
    QTest::newRow("half written") << QByteArray("{\"command\":\"scan\",\"timest");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no timestamp") << QByteArray("{\"command\":\"scan\"}");
    QTest::newRow("no command") << QByteArray("{\"timestamp\":790171200}");
    QTest::newRow("timestamp as text") << QByteArray("{\"command\":\"scan\",\"timestamp\":\"790171200\"}");
    QTest::newRow("an array") << QByteArray("[\"scan\"]");
}

void MacHandoffTest::unusableCommandFilesAreDeleted()
{
    QFETCH(QByteArray, content);
    writeRaw("pending-command.json", content);
    QCOMPARE(MacHandoff::takePendingCommand(), std::nullopt);
    QVERIFY(!QFile::exists(MacHandoff::directory() + QStringLiteral("/pending-command.json")));
}

void MacHandoffTest::noCommandFileTouchesNothing()
{
    // Writing the snapshot creates the folder, so the take runs with the folder present but no
    // command file.
    QVERIFY(MacHandoff::writeSnapshot(snapshotAt(clock().now())));
    QCOMPARE(MacHandoff::takePendingCommand(), std::nullopt);
    QVERIFY(QFile::exists(MacHandoff::directory() + QStringLiteral("/velmo-snapshot.json")));
    // The folder holds message text: the owner's alone.
    QCOMPARE(QFile::permissions(MacHandoff::directory() + QStringLiteral("/velmo-snapshot.json")),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // Removing an absent command file is not an error.
    MacHandoff::removePendingCommand(); // absent: no error
}

void MacHandoffTest::aNewerCommandReplacesAnUnreadOne()
{
    MacHandoff::enqueueCommand(QStringLiteral("scan"));
    clock().advance(10s);
    // The second write replaces the first before anything reads it.
    MacHandoff::enqueueCommand(QStringLiteral("tasks"));

    QFile file(MacHandoff::directory() + QStringLiteral("/pending-command.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(written.value(QStringLiteral("command")).toString(), QStringLiteral("tasks"));
    // The timestamp is the time of the second write, 10 s after the first.
    QCOMPARE(written.value(QStringLiteral("timestamp")).toDouble(), secondsSinceReferenceDate(clock().now()));
    QCOMPARE(MacHandoff::takePendingCommand(), QStringLiteral("tasks"));
}

void MacHandoffTest::snapshotFreshness_data()
{
    QTest::addColumn<QDateTime>("written");
    QTest::addColumn<QDateTime>("read");
    QTest::addColumn<bool>("fresh");

    // A snapshot counts as fresh only on the read's calendar day and at most 12 hours apart. So
    // one written at 23:30 and read at 00:10 is stale after only 40 minutes.
    QTest::newRow("past midnight, 40 minutes old") << utc(14, 23, 30) << utc(15, 0, 10) << false;
    // 08:00 to 20:01 is 12 h 1 min, one minute over the limit.
    QTest::newRow("same day, over 12 hours") << utc(15, 8, 0) << utc(15, 20, 1) << false;
    QTest::newRow("same day, exactly 12 hours") << utc(15, 8, 0) << utc(15, 20, 0) << true;
    // A snapshot written after the read time on the same day still counts as fresh.
    QTest::newRow("later the same day") << utc(15, 18, 0) << utc(15, 9, 0) << true;
    // A snapshot written on the next day is stale.
    QTest::newRow("tomorrow") << utc(16, 1, 0) << utc(15, 23, 0) << false;
}

void MacHandoffTest::snapshotFreshness()
{
    QFETCH(QDateTime, written);
    QFETCH(QDateTime, read);
    QFETCH(bool, fresh);

    const WidgetSnapshot snapshot = snapshotAt(written);
    QVERIFY(MacHandoff::writeSnapshot(snapshot));
    // The read time and zone are passed in, so here the day boundary falls at midnight UTC.
    const auto answer = MacHandoff::readSnapshot(read, QTimeZone::utc());
    if (fresh) {
        QVERIFY(std::holds_alternative<WidgetSnapshot>(answer));
        // The two snapshots are compared through their JSON forms.
        QCOMPARE(std::get<WidgetSnapshot>(answer).toJson(), snapshot.toJson());
    } else {
        // A stale answer carries the snapshot's own updatedAt.
        QCOMPARE(std::get<Problem>(answer), Problem::stale(written));
    }
}

void MacHandoffTest::snapshotIsCompactJsonWithReferenceSeconds()
{
    QVERIFY(MacHandoff::writeSnapshot(snapshotAt(utc(15, 8, 0))));
    QFile file(MacHandoff::directory() + QStringLiteral("/velmo-snapshot.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Compact JSON has no newlines.
    QVERIFY(!bytes.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // updatedAt is stored as a number of seconds since the reference date.
    QCOMPARE(object.value(QStringLiteral("updatedAt")).toDouble(), secondsSinceReferenceDate(utc(15, 8, 0)));
    QCOMPARE(object.value(QStringLiteral("reviewCount")).toInt(), 3);
}

void MacHandoffTest::unreadableSnapshotIsMissing()
{
    // No file, a file missing required fields and a truncated file all read as missing.
    QCOMPARE(std::get<Problem>(MacHandoff::readSnapshot(clock().now(), QTimeZone::utc())), Problem::missing());
    writeRaw("velmo-snapshot.json", "{\"greeting\":\"hi\"}");
    QCOMPARE(std::get<Problem>(MacHandoff::readSnapshot(clock().now(), QTimeZone::utc())), Problem::missing());
    writeRaw("velmo-snapshot.json", "{\"greet");
    QCOMPARE(std::get<Problem>(MacHandoff::readSnapshot(clock().now(), QTimeZone::utc())), Problem::missing());
}

void MacHandoffTest::problemTexts()
{
    QCOMPARE(MacHandoff::problemText(Problem::missing()),
             QStringLiteral("I don't have a velmo for you yet. Open Velmo on your computer and run a scan first."));
    // The stale time is shown in the clock's time zone: 07:05 UTC is 08:05 in Berlin in January,
    // in 24-hour form under the German locale.
    clock().setTimeZone(QTimeZone("Europe/Berlin"));
    QCOMPARE(MacHandoff::problemText(Problem::stale(utc(15, 7, 5)), QLocale(QLocale::German)),
             QStringLiteral("Your velmo is out of date — the last one is from 08:05. Open Velmo on your computer to refresh it."));
}

void MacHandoffTest::unusableDirectoryWritesNothing()
{
    // A folder cannot be made below a plain file, whoever runs the test.
    writeRaw("blocker", "x");
    // The new app data path lies below a plain file, so the folder can never be created.
    setAppDataDirectoryOverride(MacHandoff::directory() + QStringLiteral("/blocker/Velmo"));
    QVERIFY(!MacHandoff::ensureDirectory());
    QVERIFY(!MacHandoff::writeSnapshot(snapshotAt(clock().now())));
    // Enqueueing fails quietly, so the take afterwards finds nothing.
    MacHandoff::enqueueCommand(QStringLiteral("scan"));
    QCOMPARE(MacHandoff::takePendingCommand(), std::nullopt);
    QCOMPARE(std::get<Problem>(MacHandoff::readSnapshot(clock().now(), QTimeZone::utc())), Problem::missing());
}

// The watcher lives for the whole process, so this is the suite's only test
// that installs one.
void MacHandoffTest::watcherIsInstalledOnceAndSeesOtherProcesses()
{
    // Counts the calls to each handler and records what the working handler took each time.
    struct Calls
    {
        int unwatchable = 0, first = 0, second = 0;
        QList<std::optional<QString>> taken;
    };
    auto calls = std::make_shared<Calls>(); // handlers outlive the test

    writeRaw("blocker", "x");
    const QString watched = MacHandoff::directory();
    setAppDataDirectoryOverride(watched + QStringLiteral("/blocker/Velmo"));
    // Installed while the folder cannot be made; unwatchable staying 0 shows this handler never
    // runs.
    MacHandoff::watchCommands([calls] { ++calls->unwatchable; });

    setAppDataDirectoryOverride(watched);
    // Installed once the folder is usable; this handler receives the events.
    MacHandoff::watchCommands([calls] {
        ++calls->first;
        calls->taken.append(MacHandoff::takePendingCommand());
    });
    // This further watchCommands has no effect, which second staying 0 confirms.
    MacHandoff::watchCommands([calls] { ++calls->second; });

    // Another process writes an unrelated file: the handler runs and finds no command.
    QCOMPARE(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo x > \"$0/other.txt\""), watched}), 0);
    QTRY_VERIFY(calls->first > 0);
    // The handler ran for a file that is not a command, took nothing, and left that file in place.
    QVERIFY(calls->taken.contains(std::nullopt));
    QVERIFY(QFile::exists(watched + QStringLiteral("/other.txt")));

    // A real command reaches the same handler, which takes it.
    MacHandoff::enqueueCommand(QStringLiteral("scan"));
    QTRY_VERIFY(calls->taken.contains(QStringLiteral("scan")));
    QCOMPARE(calls->unwatchable, 0);
    QCOMPARE(calls->second, 0);
}

VELMO_TEST_CLASS(MacHandoffTest)
#include "mac_handoff_test.moc"
