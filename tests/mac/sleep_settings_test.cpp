/*
 * Checks parsing of the pmset sleep listing, running the tool from a settable path, killing a tool
 * that hangs, and SleepWatcher's record of sleep and wake times. setUp installs a FakePowerService
 * as the PowerService instance, defaulting it to AC power, and the tests drive sleep and wake
 * through it. tearDown removes the fake and resets the pmset path so no test leaks state into the
 * next. Log output is read back through debugLogLines with the bracketed prefix cut off, times
 * come from the manual test clock, and stored times live in DefaultsStore under mac.lastSleptAt
 * and mac.lastWokeAt.
 */
#include "mac/power/sleep_settings.h"
#include "mac/power/sleep_watcher.h"

#include "fake_power_service.h"
#include "foundation/debug_log.h"
#include "hanging_tool.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

// These declarations let std::optional values serve as QTest columns.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Keeps the part of each log line after the first "] ", so comparisons see only the message text.
QStringList logMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.section(QStringLiteral("] "), 1));
    return messages;
}

// Has both power-source sections; the AC part lists a capitalised "Sleep 7" and a "displaysleep
// 10" before the real "sleep 0", so only the exact lower-case key may count, while the battery
// part's sleep is 1.
const QString listing = QStringLiteral("Battery Power:\n"
                                       " lidwake              1\n"
                                       " sleep                1\n"
                                       " displaysleep         2\n"
                                       "AC Power:\n"
                                       " Sleep                7\n"
                                       " displaysleep         10\n"
                                       " sleep                0\n");

} // namespace

class SleepSettingsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void parsesTheSectionOfThePowerSource_data();
    void parsesTheSectionOfThePowerSource();
    void probeRunsTheTool_data();
    void probeRunsTheTool();
    void aHungToolIsKilledAfterItsLimit_data();
    void aHungToolIsKilledAfterItsLimit();
    void sleptRecently_data();
    void sleptRecently();
    void watcherRecordsAndLogs();
    void storedValuesThatAreNotDatesCountAsAbsent();

protected:
    void setUp() override
    {
        PowerService::setInstance(&m_power);
        m_power.powerSource = QString::fromLatin1(acPowerType);
    }
    // Reverts to an empty pmset path so a later test does not run the previous test's temporary
    // tool.
    void tearDown() override
    {
        PowerService::setInstance(nullptr);
        setPmsetPath({});
    }

    test::FakePowerService m_power;
};

// Each row gives the listing, which section to read and the expected minutes; an empty optional
// means no sleep value was found.
void SleepSettingsTest::parsesTheSectionOfThePowerSource_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("onBattery");
    QTest::addColumn<std::optional<int>>("minutes");

    const std::optional<int> none;
    QTest::newRow("battery section") << listing << true << std::optional<int>(1);
    QTest::newRow("AC: Sleep and displaysleep are not sleep") << listing << false << std::optional<int>(0);
    // Text after the number is tolerated, so "10 (sleep prevented by powerd)" still reads as 10.
    QTest::newRow("remark after the value")
        << QStringLiteral("AC Power:\n sleep 10 (sleep prevented by powerd)\n") << false << std::optional<int>(10);
    QTest::newRow("minus one") << QStringLiteral("AC Power:\n sleep -1\n") << false << std::optional<int>(-1);
    // On battery only the Battery section is read, and the next header ends it, so AC lines never
    // leak in.
    QTest::newRow("battery ignores AC lines") << QStringLiteral("AC Power:\n sleep 5\n") << true << none;
    QTest::newRow("a later header ends the section")
        << QStringLiteral("Battery Power:\n lidwake 1\nAC Power:\n sleep 5\n") << true << none;
    // A line holding only ":" does not start a new section, so the sleep line after it still
    // belongs to AC.
    QTest::newRow("a lone colon is no header")
        << QStringLiteral("AC Power:\n:\n sleep 3\n") << false << std::optional<int>(3);
    // A tab between key and value does not separate them, so this row yields nothing.
    QTest::newRow("tab joins the value") << QStringLiteral("AC Power:\n sleep\t5\n") << false << none;
    // A value that is not an integer stops the search; the later "sleep 4" is not used.
    QTest::newRow("value not an integer ends the search")
        << QStringLiteral("AC Power:\n sleep 1.5\n sleep 4\n") << false << none;
    // Leading tabs, a no-break space and a trailing em space around the header and key are trimmed
    // before matching.
    QTest::newRow("tabs and no-break spaces are trimmed")
        << QStringLiteral("\t\u00a0AC Power:\u2003\n\tsleep 2\n") << false << std::optional<int>(2);
}

void SleepSettingsTest::parsesTheSectionOfThePowerSource()
{
    QFETCH(QString, text);
    QFETCH(bool, onBattery);
    QFETCH(std::optional<int>, minutes);
    QCOMPARE(parsePmsetSleepMinutes(text, onBattery), minutes);
}

// An empty script means no file is written, so the tool path points at nothing. Every script gets
// a shebang and an echo to stderr prepended, which the probe must ignore without logging.
void SleepSettingsTest::probeRunsTheTool_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no tool at all
    QTest::addColumn<std::optional<QString>>("source");
    QTest::addColumn<std::optional<bool>>("sleepsWhileIdle");

    const auto ac = std::optional<QString>(QString::fromLatin1(acPowerType));
    const auto battery = std::optional<QString>(QString::fromLatin1(batteryPowerType));
    const QByteArray print = "printf 'Battery Power:\\n sleep 1\\nAC Power:\\n sleep 0\\n'\n";
    QTest::newRow("no tool") << QByteArray() << ac << std::optional<bool>();
    // 0 minutes means the machine never sleeps while idle and a positive count means it does.
    QTest::newRow("AC never sleeps") << print << ac << std::optional<bool>(false);
    QTest::newRow("battery sleeps") << print << battery << std::optional<bool>(true);
    // A non-zero exit discards the output even though a full listing was printed.
    QTest::newRow("failing tool") << QByteArray(print + "exit 1\n") << ac << std::optional<bool>();
    QTest::newRow("no output") << QByteArray("exit 0\n") << ac << std::optional<bool>();
    // A byte that is not valid UTF-8 makes the whole result unknown.
    QTest::newRow("not UTF-8") << QByteArray("printf 'AC Power:\\n sleep \\377\\n'\n") << ac << std::optional<bool>();
    // The script prints only when called with "-g custom", so a value of 3 proves those two
    // arguments reach the tool.
    QTest::newRow("arguments passed")
        << QByteArray("[ \"$1 $2\" = '-g custom' ] && printf 'AC Power:\\n sleep 3\\n'\n") << ac
        << std::optional<bool>(true);
}

void SleepSettingsTest::probeRunsTheTool()
{
    QFETCH(QByteArray, script);
    QFETCH(std::optional<QString>, source);
    QFETCH(std::optional<bool>, sleepsWhileIdle);
    QTemporaryDir folder;
    const QString tool = folder.filePath(QStringLiteral("pmset"));
    // The file is made owner-executable so it can run as the tool.
    if (!script.isEmpty()) {
        QFile file(tool);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho noise >&2\n" + script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    setPmsetPath(tool);
    m_power.powerSource = source;

    const SleepSettings probe = probeSleepSettings();
    QCOMPARE(probe.sleepsWhileIdle, sleepsWhileIdle);
    // onBattery is true only when the power source equals the battery type string, and false for
    // AC or an absent source.
    QCOMPARE(probe.onBattery, source == QLatin1String(batteryPowerType));
    // Neither the stderr noise nor any failure row may produce a log message.
    QVERIFY(logMessages().isEmpty());
}

void SleepSettingsTest::aHungToolIsKilledAfterItsLimit_data()
{
    QTest::addColumn<int>("startDelay"); // seconds before the tool writes its pid

    QTest::newRow("starts at once") << 0;
    QTest::newRow("slow to start") << 1;
}

// The tool prints an AC header and is expected to get no further; runPmsetCustom receives a time
// limit from the harness and must return nullopt once that limit passes.
void SleepSettingsTest::aHungToolIsKilledAfterItsLimit()
{
    QFETCH(int, startDelay);
    QTemporaryDir folder;
    const QString tool = folder.filePath(QStringLiteral("pmset"));
    const test::HangingTool hanging(tool, "printf 'AC Power:\\n'\n", std::chrono::seconds(startDelay));
    QVERIFY(hanging.isWritten());
    setPmsetPath(tool);

    // Starts non-empty so the compare proves runPmsetCustom actually ran and returned nullopt.
    std::optional<QString> listing = QStringLiteral("not run");
    const qint64 pid =
        hanging.runUntilStarted([&listing](std::chrono::milliseconds limit) { listing = runPmsetCustom(limit); });
    QVERIFY(pid > 0);
    QCOMPARE(listing, std::nullopt);
    // Checks that no /proc entry is left for the tool's pid after the call.
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
}

// All times are seconds before now. A sleep must come strictly after the reference: 4000 s and
// 3600 s ago fail against a 3600 s reference, while 1800 s ago passes. A wake older than the sleep
// (2000 s) means still asleep and counts. A wake 899 s ago counts, one exactly 900 s ago does not.
void SleepSettingsTest::sleptRecently_data()
{
    QTest::addColumn<std::optional<int>>("reference"); // seconds before now
    QTest::addColumn<std::optional<int>>("slept");
    QTest::addColumn<std::optional<int>>("woke");
    QTest::addColumn<bool>("expected");

    const std::optional<int> none;
    QTest::newRow("no reference") << none << std::optional<int>(100) << none << false;
    QTest::newRow("never slept") << std::optional<int>(3600) << none << none << false;
    QTest::newRow("slept before the reference") << std::optional<int>(3600) << std::optional<int>(4000) << none << false;
    QTest::newRow("slept at the reference") << std::optional<int>(3600) << std::optional<int>(3600) << none << false;
    QTest::newRow("slept after, no wake") << std::optional<int>(3600) << std::optional<int>(1800) << none << true;
    QTest::newRow("still asleep") << std::optional<int>(3600) << std::optional<int>(1800) << std::optional<int>(2000) << true;
    QTest::newRow("woke 899 s ago") << std::optional<int>(3600) << std::optional<int>(1800) << std::optional<int>(899) << true;
    QTest::newRow("woke 900 s ago") << std::optional<int>(3600) << std::optional<int>(1800) << std::optional<int>(900) << false;
}

void SleepSettingsTest::sleptRecently()
{
    QFETCH(std::optional<int>, reference);
    QFETCH(std::optional<int>, slept);
    QFETCH(std::optional<int>, woke);
    QFETCH(bool, expected);
    const QDateTime now = clock().now();
    // Turns seconds before now into an absolute time, and leaves an absent value absent.
    const auto before = [&](const std::optional<int> &seconds) {
        return seconds ? std::optional<QDateTime>(now.addSecs(-*seconds)) : std::nullopt;
    };
    // Keys are written only for present values, so absent rows leave that key unset.
    if (slept)
        DefaultsStore::standard().setValue(QStringLiteral("mac.lastSleptAt"), *before(slept));
    if (woke)
        DefaultsStore::standard().setValue(QStringLiteral("mac.lastWokeAt"), *before(woke));

    QCOMPARE(SleepWatcher::sleptRecently(before(reference), now), expected);
}

// The first wake has no recorded sleep, so its message carries no duration.
void SleepSettingsTest::watcherRecordsAndLogs()
{
    SleepWatcher::start();
    m_power.wake();
    QCOMPARE(logMessages(), QStringList{QStringLiteral("Mac woke — scanning resumes.")});

    m_power.sleep();
    // Taken before the clock advances, so it is the recorded sleep time.
    const QDateTime slept = clock().now();
    // 119 s is logged as "~1 min", so the minutes are truncated rather than rounded to 2.
    clock().advance(std::chrono::seconds(119));
    m_power.wake();

    QCOMPARE(SleepWatcher::lastSleptAt(), std::optional<QDateTime>(slept));
    QCOMPARE(SleepWatcher::lastWokeAt(), std::optional<QDateTime>(clock().now()));
    // mid(1) skips the first wake's line.
    QCOMPARE(logMessages().mid(1), (QStringList{QStringLiteral("Mac going to sleep — scanning pauses until it wakes."),
                                                QStringLiteral("Mac woke after ~1 min asleep — scanning resumes.")}));
}

// A string under the key is not a date, so lastSleptAt is absent and sleptRecently is false even
// against a reference two hours back, and didWake then logs no duration.
void SleepSettingsTest::storedValuesThatAreNotDatesCountAsAbsent()
{
    DefaultsStore::standard().setValue(QStringLiteral("mac.lastSleptAt"), QStringLiteral("2026-01-15T11:00:00Z"));
    QCOMPARE(SleepWatcher::lastSleptAt(), std::nullopt);
    QVERIFY(!SleepWatcher::sleptRecently(clock().now().addSecs(-7200), clock().now()));
    SleepWatcher::didWake();
    QCOMPARE(logMessages(), QStringList{QStringLiteral("Mac woke — scanning resumes.")});
}

VELMO_TEST_CLASS(SleepSettingsTest)
#include "sleep_settings_test.moc"
