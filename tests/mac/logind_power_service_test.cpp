/*
 * Tests LogindPowerService, the PowerService that takes logind inhibitors and asks UPower over
 * D-Bus, and reads power supplies from a sysfs-style folder when the bus gives no answer. startBus
 * starts a FakeSystemBus, connects a client, builds the service with an empty temporary folder as
 * sysfs and installs it as the global PowerService. KeepAwake and SleepWatcher therefore run
 * against the fake logind and UPower. The sysfs test instead builds supply folders by hand and
 * uses a connection that was never opened. tearDown clears the global instance first, then
 * destroys the service, and lastly the bus it was connected to.
 */
#include "platform/power/logind_power_service.h"

#include "fake_system_bus.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/power/keep_awake.h"
#include "mac/power/sleep_watcher.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

// Registered so std::optional<QString> can be a QTest data column for the expected power source.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Supply = QMap<QString, QByteArray>;

// Keeps only the text after the first "] " of each debug log line, so messages compare without
// their prefix.
QStringList logMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.section(QStringLiteral("] "), 1));
    return messages;
}

// One power supply under a fake /sys/class/power_supply.
void addSupply(const QTemporaryDir &root, const QString &name, const Supply &attributes)
{
    // Each attribute becomes its own file holding the value and a newline, as sysfs files do, e.g.
    // supply0/type containing "Mains\n".
    QDir().mkpath(root.filePath(name));
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        QFile file(root.filePath(name + QLatin1Char('/') + it.key()));
        file.open(QIODevice::WriteOnly);
        file.write(it.value() + '\n');
    }
}

} // namespace

// The Linux power service against fake logind and UPower services on a
// private bus, and KeepAwake and SleepWatcher on top of it.
class LogindPowerServiceTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void keepAwakeHoldsOneInhibitorWhileOnPower();
    void inhibitorsOfOtherProcessesAreNotOurs();
    void upowerAnswersThePowerSource();
    void sysfsAnswersWithoutUPower_data();
    void sysfsAnswersWithoutUPower();
    void sleepAndWakeAreRecorded();
    void withoutABusNothingWorksAndNothingCrashes();

protected:
    // The folder stays empty so that, in bus tests, the power source can only come from UPower.
    void setUp() override { m_emptySysfs = std::make_unique<QTemporaryDir>(); }
    void tearDown() override
    {
        // Order matters: the global pointer is cleared before the service it points to goes, and
        // the service goes before the bus it talks to.
        PowerService::setInstance(nullptr);
        m_service.reset();
        m_bus.reset();
    }

    // Installs a power service on a fresh private bus.
    bool startBus(test::FakeSystemBus::Services services = {})
    {
        m_bus = std::make_unique<test::FakeSystemBus>(services);
        // A bus that fails to start gives false, which each test turns into a failure with
        // QVERIFY.
        if (!m_bus->isRunning())
            return false;
        m_service = std::make_unique<LogindPowerService>(m_bus->connect(QStringLiteral("client")), m_emptySysfs->path());
        PowerService::setInstance(m_service.get());
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_emptySysfs;
    std::unique_ptr<test::FakeSystemBus> m_bus;
    std::unique_ptr<LogindPowerService> m_service;
};

void LogindPowerServiceTest::keepAwakeHoldsOneInhibitorWhileOnPower()
{
    QVERIFY(startBus());
    VelmoSettings settings;
    settings.keepAwakeEnabled = true;
    VelmoSettings::save(settings);
    KeepAwake keepAwake;
    keepAwake.observePowerSource();

    // Two evaluations but one Inhibit call: the second pass keeps the inhibitor it already holds.
    keepAwake.reevaluate();
    keepAwake.reevaluate();
    QTRY_VERIFY(!keepAwake.isEvaluating());

    QCOMPARE(m_bus->login1().inhibitCalls(), 1);
    // The fake lists each open inhibitor with its what, who, why, mode and pid; exactly one must
    // be ours.
    const QList<test::InhibitorRow> held = m_bus->login1().activeInhibitors();
    QCOMPARE(held.size(), 1);
    QCOMPARE(held.first().what, QStringLiteral("idle"));
    QCOMPARE(held.first().who, QStringLiteral("Velmo"));
    QCOMPARE(held.first().why, QStringLiteral("Velmo - keep awake for scheduled scans"));
    QCOMPARE(held.first().mode, QStringLiteral("block"));
    QCOMPARE(qint64(held.first().pid), QCoreApplication::applicationPid());
    // The "idle" inhibitor is reported under the same assertion type that KeepAwake names in its
    // log.
    QCOMPARE(KeepAwake::heldAssertionTypes(), QSet<QString>{QStringLiteral("PreventUserIdleSystemSleep")});

    // Unplugging reaches KeepAwake through UPower's change signal; closing the
    // descriptor ends the lock.
    m_bus->setOnBattery(true);
    QTRY_VERIFY(!keepAwake.isCreated());
    QTRY_VERIFY(m_bus->login1().activeInhibitors().isEmpty());
    QVERIFY(KeepAwake::heldAssertionTypes().isEmpty());
    // Exactly one ON and one OFF line: the second evaluation adds nothing, and the unplug adds
    // only the release.
    QCOMPARE(logMessages(), (QStringList{QStringLiteral("Keep-awake ON — holding PreventUserIdleSystemSleep (on power)."),
                                         QStringLiteral("Keep-awake OFF — released PreventUserIdleSystemSleep.")}));
}

void LogindPowerServiceTest::inhibitorsOfOtherProcessesAreNotOurs()
{
    QVERIFY(startBus());
    // A foreign inhibitor for pid 1 whose what lists two types separated by a colon.
    m_bus->login1().addForeignRow({QStringLiteral("sleep:idle"), QStringLiteral("other"), QStringLiteral("x"),
                                   QStringLiteral("block"), 0, 1});
    // Our own process holds nothing, which is an empty set, not nullopt; nullopt means the list
    // could not be read, as in the last test.
    QCOMPARE(m_service->assertionTypesOfProcess(QCoreApplication::applicationPid()), std::optional<QSet<QString>>(QSet<QString>()));
    // The colon list is split: "idle" is reported as PreventUserIdleSystemSleep, and "sleep"
    // passes through under its own name.
    QCOMPARE(m_service->assertionTypesOfProcess(1),
             std::optional<QSet<QString>>(QSet<QString>{QStringLiteral("sleep"), QStringLiteral("PreventUserIdleSystemSleep")}));
}

void LogindPowerServiceTest::upowerAnswersThePowerSource()
{
    QVERIFY(startBus());
    // The fake UPower starts on mains, so the type is "AC Power". Flipping OnBattery then makes
    // the next query answer "Battery Power".
    QCOMPARE(m_service->providingPowerSourceType(), std::optional<QString>(QStringLiteral("AC Power")));
    m_bus->setOnBattery(true);
    QCOMPARE(m_service->providingPowerSourceType(), std::optional<QString>(QStringLiteral("Battery Power")));
    // isOnBatteryPower goes through the installed global instance, which startBus set to this
    // service.
    QVERIFY(isOnBatteryPower());
}

void LogindPowerServiceTest::sysfsAnswersWithoutUPower_data()
{
    // Each row is a list of supplies, each a map from attribute file name to its content.
    QTest::addColumn<QList<Supply>>("supplies");
    QTest::addColumn<std::optional<QString>>("expected");

    const Supply mainsOnline{{QStringLiteral("type"), "Mains"}, {QStringLiteral("online"), "1"}};
    const Supply mainsOffline{{QStringLiteral("type"), "Mains"}, {QStringLiteral("online"), "0"}};
    const Supply discharging{{QStringLiteral("type"), "Battery"}, {QStringLiteral("status"), "Discharging"}};
    const Supply charging{{QStringLiteral("type"), "Battery"}, {QStringLiteral("status"), "Charging"}};
    const Supply mouse{{QStringLiteral("type"), "Battery"}, {QStringLiteral("status"), "Discharging"},
                       {QStringLiteral("scope"), "Device"}};
    const Supply usbOnline{{QStringLiteral("type"), "USB"}, {QStringLiteral("online"), "1"}};

    // With no supplies nothing is known, so the answer is empty rather than battery.
    QTest::newRow("no supplies (desktop)") << QList<Supply>{} << std::optional<QString>();
    QTest::newRow("on mains") << QList<Supply>{mainsOnline, charging} << std::optional<QString>(QStringLiteral("AC Power"));
    // Mains offline with a discharging battery reads as battery.
    QTest::newRow("unplugged") << QList<Supply>{mainsOffline, discharging} << std::optional<QString>(QStringLiteral("Battery Power"));
    // An online USB supply counts as external power, even next to a discharging battery.
    QTest::newRow("USB power") << QList<Supply>{usbOnline, discharging} << std::optional<QString>(QStringLiteral("AC Power"));
    // A battery with scope Device is ignored, so on its own it gives no answer.
    QTest::newRow("only a mouse battery") << QList<Supply>{mouse} << std::optional<QString>();
}

void LogindPowerServiceTest::sysfsAnswersWithoutUPower()
{
    QFETCH(QList<Supply>, supplies);
    QFETCH(std::optional<QString>, expected);
    QTemporaryDir root;
    // Supplies are named supply0, supply1 and so on, in row order.
    for (qsizetype i = 0; i < supplies.size(); ++i)
        addSupply(root, QStringLiteral("supply%1").arg(i), supplies.at(i));

    // No bus at all: the folder is the only source.
    LogindPowerService service(QDBusConnection(QStringLiteral("no-such-connection")), root.path());
    QCOMPARE(service.providingPowerSourceType(), expected);
}

void LogindPowerServiceTest::sleepAndWakeAreRecorded()
{
    QVERIFY(startBus());
    // SleepWatcher listens through the installed global service, so startBus must come first.
    SleepWatcher::start();

    m_bus->emitPrepareForSleep(true);
    // PrepareForSleep(true) arrives through the bus, hence the wait; the time stored is the manual
    // clock's now.
    QTRY_VERIFY(SleepWatcher::lastSleptAt());
    QCOMPARE(*SleepWatcher::lastSleptAt(), clock().now());

    // 95 minutes on the manual clock pass between sleep and wake, which the wake line reports as
    // "~95 min".
    clock().advance(std::chrono::minutes(95));
    m_bus->emitPrepareForSleep(false);
    QTRY_VERIFY(SleepWatcher::lastWokeAt());
    QCOMPARE(*SleepWatcher::lastWokeAt(), clock().now());
    QCOMPARE(logMessages(), (QStringList{QStringLiteral("Mac going to sleep — scanning pauses until it wakes."),
                                         QStringLiteral("Mac woke after ~95 min asleep — scanning resumes.")}));
}

void LogindPowerServiceTest::withoutABusNothingWorksAndNothingCrashes()
{
    // The private bus itself still has to start here.
    QVERIFY(startBus({false, false}));
    LogindPowerService disconnected(QDBusConnection(QStringLiteral("no-such-connection")), m_emptySysfs->path());
    // A service on this bus and one on a connection never opened must give the same failure
    // answers.
    for (PowerService *service : {static_cast<PowerService *>(m_service.get()), static_cast<PowerService *>(&disconnected)}) {
        quint32 id = 0;
        // Creation fails with Error, and no inhibitor is taken.
        QCOMPARE(service->createIdleSleepAssertion(QStringLiteral("x"), &id), PowerStatus::Error);
        QCOMPARE(service->assertionTypesOfProcess(QCoreApplication::applicationPid()), std::nullopt);
        QCOMPARE(service->providingPowerSourceType(), std::nullopt);
        QVERIFY(!service->observePowerSourceChanges([] {}));
        // ID 7 was never created, so releasing it is a bad argument.
        QCOMPARE(service->releaseAssertion(7), PowerStatus::BadArgument);
    }
    QVERIFY(!disconnected.observeSleep([] {}, [] {}));

    // KeepAwake and SleepWatcher then run on the disconnected service.
    PowerService::setInstance(&disconnected);
    VelmoSettings settings;
    settings.keepAwakeEnabled = true;
    VelmoSettings::save(settings);
    KeepAwake keepAwake;
    keepAwake.observePowerSource();
    keepAwake.reevaluate();
    QTRY_VERIFY(!keepAwake.isEvaluating());
    SleepWatcher::start();
    QVERIFY(!keepAwake.isCreated());
    // Each part logs one warning and carries on, in the order they were set up: observing,
    // creating, then the sleep watcher.
    QCOMPARE(logMessages(),
             (QStringList{QStringLiteral("⚠️ keep-awake: could not observe power-source changes; the assertion will "
                                         "only be re-evaluated on the scan tick."),
                          QStringLiteral("⚠️ keep-awake: IOPMAssertionCreateWithName failed (IOReturn -536870212) — "
                                         "the Mac will idle-sleep normally."),
                          QStringLiteral("⚠️ Sleep watcher: cannot observe sleep and wake here; sleep times are not "
                                         "recorded.")}));
}

VELMO_TEST_CLASS(LogindPowerServiceTest)
#include "logind_power_service_test.moc"
