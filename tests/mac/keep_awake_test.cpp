/*
 * Tests KeepAwake against a fake power service that setUp installs as the process-wide
 * PowerService instance and tearDown clears again. Each test saves the keep-awake setting first,
 * builds a KeepAwake, calls reevaluate and then polls until isEvaluating turns false. The polling
 * is needed because the evaluation queries the power service off the main thread and finishes
 * through the event loop. Results are read from the fake's call counters and its map of held
 * assertions, and from the debug log with each line's prefix cut off.
 */
#include "mac/power/keep_awake.h"

#include "fake_power_service.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "test_case.h"

#include <QCoreApplication>
#include <QTest>

using namespace velmo;

// Registered so std::optional<QString> can be a QTest data column, used here for "no power
// information".
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Log lines are compared verbatim, so both texts must match what KeepAwake writes character for
// character.
const QString onLine = QStringLiteral("Keep-awake ON — holding PreventUserIdleSystemSleep (on power).");
const QString offLine = QStringLiteral("Keep-awake OFF — released PreventUserIdleSystemSleep.");

// Keeps only the text after the first "] " of each debug log line, so a line such as "[prefix]
// Keep-awake OFF" compares as "Keep-awake OFF".
QStringList logMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.section(QStringLiteral("] "), 1));
    return messages;
}

// KeepAwake reads the saved settings, so this has to run before the KeepAwake under test
// evaluates.
void setKeepAwake(bool enabled)
{
    VelmoSettings settings;
    settings.keepAwakeEnabled = enabled;
    VelmoSettings::save(settings);
}

} // namespace

class KeepAwakeTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void followsSettingAndPowerSource_data();
    void followsSettingAndPowerSource();
    void powerChangesTakeAndDropTheAssertion();
    void failuresAreLoggedWithTheirCode();
    void observingFailsWithAWarningAndMayBeRetried();
    void heldTypesAreThisProcessOnly();

protected:
    void setUp() override
    {
        // A new fake per test keeps query counts, held assertions and failure statuses from
        // leaking between tests.
        m_power = std::make_unique<test::FakePowerService>();
        PowerService::setInstance(m_power.get());
    }
    // Clears the global pointer so nothing reaches this test's fake after it ends; the next setUp
    // installs a new one.
    void tearDown() override { PowerService::setInstance(nullptr); }

    std::unique_ptr<test::FakePowerService> m_power;
};

void KeepAwakeTest::followsSettingAndPowerSource_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<std::optional<QString>>("source");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("powerQueries");

    const auto battery = std::optional<QString>(QString::fromLatin1(batteryPowerType));
    const auto ac = std::optional<QString>(QString::fromLatin1(acPowerType));
    // With the setting off the power source is never asked. An unknown source (empty optional) is
    // treated like mains power, and the assertion is held.
    QTest::newRow("off: power not consulted") << false << ac << false << 0;
    QTest::newRow("on, AC") << true << ac << true << 1;
    QTest::newRow("on, battery") << true << battery << false << 1;
    QTest::newRow("on, no power information") << true << std::optional<QString>() << true << 1;
}

void KeepAwakeTest::followsSettingAndPowerSource()
{
    QFETCH(bool, enabled);
    QFETCH(std::optional<QString>, source);
    QFETCH(bool, held);
    QFETCH(int, powerQueries);
    setKeepAwake(enabled);
    m_power->powerSource = source;
    KeepAwake keepAwake;

    // Evaluating twice checks that a second pass neither takes a second assertion nor logs a
    // second ON line.
    keepAwake.reevaluate();
    keepAwake.reevaluate();
    QTRY_VERIFY(!keepAwake.isEvaluating());

    QCOMPARE(keepAwake.isCreated(), held);
    // The power service may block on D-Bus: never on the main thread.
    if (powerQueries > 0)
        QVERIFY(m_power->lastCallThread != QThread::currentThread());
    QCOMPARE(m_power->held.size(), held ? 1 : 0);
    // Each reevaluate queries the source once, so "on, AC" expects 2 queries from the two calls
    // above.
    QCOMPARE(m_power->powerSourceQueries, 2 * powerQueries);
    QCOMPARE(logMessages(), held ? QStringList{onLine} : QStringList());
    // The fake's held map is keyed by assertion ID and stores the name the assertion was created
    // with.
    if (held)
        QCOMPARE(m_power->held.value(keepAwake.assertionID()), QStringLiteral("Velmo - keep awake for scheduled scans"));
}

void KeepAwakeTest::powerChangesTakeAndDropTheAssertion()
{
    setKeepAwake(true);
    m_power->powerSource = QString::fromLatin1(batteryPowerType);
    KeepAwake keepAwake;
    // Observing must be set up for changePowerSource to reach KeepAwake at all.
    keepAwake.observePowerSource();
    keepAwake.reevaluate();
    QTRY_VERIFY(!keepAwake.isEvaluating());
    QVERIFY(!keepAwake.isCreated());

    m_power->changePowerSource(QString::fromLatin1(acPowerType));
    // The change is handled from the event loop.
    QVERIFY(!keepAwake.isCreated());
    QTRY_VERIFY(keepAwake.isCreated());

    m_power->changePowerSource(QString::fromLatin1(batteryPowerType));
    QTRY_VERIFY(!keepAwake.isCreated());
    // Releasing resets the ID to 0, and the fake no longer lists the assertion.
    QCOMPARE(keepAwake.assertionID(), 0u);
    QVERIFY(m_power->held.isEmpty());
    QCOMPARE(logMessages(), (QStringList{onLine, offLine}));
}

void KeepAwakeTest::failuresAreLoggedWithTheirCode()
{
    setKeepAwake(true);
    m_power->createStatus = PowerStatus::Error;
    KeepAwake keepAwake;
    keepAwake.reevaluate();
    QTRY_VERIFY(!keepAwake.isEvaluating());
    QVERIFY(!keepAwake.isCreated());
    // The warning carries the numeric code of the failing status, and the assertion stays absent.
    QCOMPARE(logMessages().last(), QStringLiteral("⚠️ keep-awake: IOPMAssertionCreateWithName failed (IOReturn "
                                                  "-536870212) — the Mac will idle-sleep normally."));

    // The next evaluation tries again; a failed release still forgets the assertion.
    m_power->createStatus = PowerStatus::Success;
    keepAwake.reevaluate();
    QTRY_VERIFY(keepAwake.isCreated());
    // Checked without waiting: with the setting off, the release has taken effect by the time
    // reevaluate returns, even though the release call failed.
    m_power->releaseStatus = PowerStatus::BadArgument;
    setKeepAwake(false);
    keepAwake.reevaluate();
    QVERIFY(!keepAwake.isCreated());
    // The release warning comes just before the OFF line, so the assertion is forgotten despite
    // the failure.
    QCOMPARE(logMessages().mid(logMessages().size() - 2),
             (QStringList{QStringLiteral("⚠️ keep-awake: IOPMAssertionRelease failed (IOReturn -536870206)."), offLine}));
}

void KeepAwakeTest::observingFailsWithAWarningAndMayBeRetried()
{
    // A failed observe logs one warning. The log count staying at one afterwards shows that
    // neither the successful retry nor the repeated call adds a line.
    m_power->canObserve = false;
    KeepAwake keepAwake;
    keepAwake.observePowerSource();
    QCOMPARE(logMessages(), QStringList{QStringLiteral("⚠️ keep-awake: could not observe power-source changes; the "
                                                       "assertion will only be re-evaluated on the scan tick.")});
    m_power->canObserve = true;
    keepAwake.observePowerSource();
    keepAwake.observePowerSource();
    QCOMPARE(logMessages().size(), 1);
}

void KeepAwakeTest::heldTypesAreThisProcessOnly()
{
    // Pid 1 holds the same assertion type, yet heldAssertionTypes stays empty, so only this
    // process's assertions count.
    m_power->otherProcesses.insert(1, {QString::fromLatin1(preventUserIdleSystemSleep)});
    QVERIFY(KeepAwake::heldAssertionTypes().isEmpty());

    setKeepAwake(true);
    KeepAwake keepAwake;
    keepAwake.reevaluate();
    QTRY_VERIFY(!keepAwake.isEvaluating());
    QCOMPARE(KeepAwake::heldAssertionTypes(), QSet<QString>{QStringLiteral("PreventUserIdleSystemSleep")});

    // When the fake cannot report assertions, the answer is an empty set rather than a failure.
    m_power->assertionsReadable = false;
    QVERIFY(KeepAwake::heldAssertionTypes().isEmpty());
}

VELMO_TEST_CLASS(KeepAwakeTest)
#include "keep_awake_test.moc"
