/*
 * Tests the scan cadence rules. These cover scanCadenceMinutes with away mode on and off, the
 * once-per-slot marker that thriceSlotDue keeps in DefaultsStore, the manual-scan cooldown text
 * and seconds, and AppState's last-user-open stamp. Tests write raw keys into
 * DefaultsStore::standard(), including malformed values, to check that the readers fall back
 * instead of trusting them. berlin() builds March 2025 times in Europe/Berlin, and the slot tests
 * set the manual clock to that zone so day boundaries line up.
 */
#include "app_state/state/app_state.h"
#include "app_state/rules/scan_cadence.h"
#include "foundation/settings/velmo_settings.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The scan interval, the thrice cadence's daily slots, the manual-scan
// cooldown and the activity stamp.
class ScanCadenceTest : public TestCase
{
    Q_OBJECT

private:
    static DefaultsStore &defaults() { return DefaultsStore::standard(); }

    // Loads, changes one field and saves, so the other stored settings are kept.
    static void setAwayMode(bool on)
    {
        VelmoSettings settings = VelmoSettings::load();
        settings.awayModeEnabled = on;
        VelmoSettings::save(settings);
    }

    // Fractional seconds become milliseconds; for example, second 0.5 adds 500 ms.
    QDateTime berlin(int day, int hour, int minute, double second = 0) const
    {
        return QDateTime(QDate(2025, 3, day), QTime(hour, minute), QTimeZone("Europe/Berlin"))
            .addMSecs(qint64(second * 1000));
    }

private slots:
    // Any stored value that is not a positive integer falls back to 4 minutes. Both 2 and 90 pass
    // through unchanged, so neither is clamped.
    void intervalWhileAway_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no key
        QTest::addColumn<int>("minutes");
        QTest::newRow("absent") << QVariant() << 4;
        QTest::newRow("zero") << QVariant(qint64(0)) << 4;
        QTest::newRow("negative") << QVariant(qint64(-3)) << 4;
        QTest::newRow("text") << QVariant(u"ten"_s) << 4;
        QTest::newRow("two") << QVariant(qint64(2)) << 2;
        QTest::newRow("ninety") << QVariant(qint64(90)) << 90;
    }

    // While away, the stored interval replaces every cadence's own interval alike.
    void intervalWhileAway()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, minutes);
        if (stored.isValid())
            defaults().setValue(u"away.cadenceMinutes"_s, stored);
        setAwayMode(true);
        for (ScanCadence cadence : {ScanCadence::every15Min, ScanCadence::hourly, ScanCadence::thrice})
            QCOMPARE(scanCadenceMinutes(cadence), minutes);
    }

    void intervalByCadence()
    {
        defaults().setValue(u"away.cadenceMinutes"_s, qint64(2)); // ignored while away mode is off
        QCOMPARE(scanCadenceMinutes(ScanCadence::every15Min), 15);
        QCOMPARE(scanCadenceMinutes(ScanCadence::hourly), 60);
        QCOMPARE(scanCadenceMinutes(ScanCadence::thrice), 5);
    }

    // Trace of the marker, written as date#slot. At 4:44 nothing is due and nothing is stored. At
    // 4:45 slot 0 fires, and a repeat at 4:50 in the same slot does not. Slot 1 fires at 13:00;
    // 19:59 falls between slots. Slot 2 fires at 23:59. At 0:10 the next day nothing is due and
    // the marker is unchanged, until 5:00 opens that day's slot 0.
    void thriceSlotsOncePerDay()
    {
        clock().setTimeZone(QTimeZone("Europe/Berlin"));
        const QString key = u"scan.cadence.thrice.lastSlot"_s;

        QVERIFY(!thriceSlotDue(berlin(3, 4, 44)));
        QVERIFY(!defaults().contains(key));
        QVERIFY(thriceSlotDue(berlin(3, 4, 45)));
        QCOMPARE(defaults().value(key), QVariant(u"2025-03-03#0"_s));
        QVERIFY(!thriceSlotDue(berlin(3, 4, 50)));
        QVERIFY(thriceSlotDue(berlin(3, 13, 0)));
        QCOMPARE(defaults().value(key), QVariant(u"2025-03-03#1"_s));
        QVERIFY(!thriceSlotDue(berlin(3, 19, 59)));
        QVERIFY(thriceSlotDue(berlin(3, 23, 59)));
        QVERIFY(!thriceSlotDue(berlin(4, 0, 10)));
        QCOMPARE(defaults().value(key), QVariant(u"2025-03-03#2"_s));
        // Yesterday's last slot does not hold today's first.
        QVERIFY(thriceSlotDue(berlin(4, 5, 0)));
        QCOMPARE(defaults().value(key), QVariant(u"2025-03-04#0"_s));
    }

    void thriceSlotOverGarbledMarker_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("garbled") << QVariant(u"03/03/2025 slot 1"_s);
        QTest::newRow("not text") << QVariant(qint64(1));
    }

    // A marker that isn't text in the date#slot form counts as absent, so 13:30 fires slot 1 and
    // overwrites it.
    void thriceSlotOverGarbledMarker()
    {
        QFETCH(QVariant, stored);
        clock().setTimeZone(QTimeZone("Europe/Berlin"));
        defaults().setValue(u"scan.cadence.thrice.lastSlot"_s, stored);
        QVERIFY(thriceSlotDue(berlin(3, 13, 30)));
        QCOMPARE(defaults().value(u"scan.cadence.thrice.lastSlot"_s), QVariant(u"2025-03-03#1"_s));
    }

    // The cooldown is 900 seconds. Remaining time shows as minutes and seconds from 60 s up and as
    // seconds alone below that. A half-second left rounds up to "1s". An elapsed time of -60
    // leaves 960 s, shown as "16m 0s".
    void cooldown_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("just now") << 0.0 << u"15m 0s"_s << false;
        QTest::newRow("half a second left") << 899.5 << u"1s"_s << false;
        QTest::newRow("a minute left") << 840.0 << u"1m 0s"_s << false;
        QTest::newRow("under a minute") << 841.0 << u"59s"_s << false;
        QTest::newRow("14 s after") << 14.0 << u"14m 46s"_s << false;
        QTest::newRow("exactly over") << 900.0 << u"0s"_s << true;
        QTest::newRow("long ago") << 86400.0 << u"0s"_s << true;
        QTest::newRow("clock set back") << -60.0 << u"16m 0s"_s << false; // not capped
    }

    // The stamp is stored as a date value at 10:00 Berlin time. A scan is admitted once the
    // remaining seconds reach zero or below.
    void cooldown()
    {
        QFETCH(double, elapsed);
        QFETCH(QString, text);
        QFETCH(bool, admitted);
        const QDateTime last = berlin(3, 10, 0);
        defaults().setValue(u"manualScan.lastAt.v1"_s, last);
        const QDateTime now = last.addMSecs(qint64(elapsed * 1000));
        QCOMPARE(lastManualScanDate(), std::optional(last));
        QCOMPARE(manualScanCooldownRemaining(now), text);
        QCOMPARE(manualScanCooldownRemainingSeconds(now) <= 0, admitted);
    }

    // Only a stored date counts; an ISO string or a plain number reads as no date, giving "0s" and
    // zero seconds remaining.
    void cooldownWithoutADate_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no key
        QTest::newRow("absent") << QVariant();
        QTest::newRow("text") << QVariant(u"2025-03-03T10:00:00Z"_s);
        QTest::newRow("number") << QVariant(762516000.0);
    }

    void cooldownWithoutADate()
    {
        QFETCH(QVariant, stored);
        if (stored.isValid())
            defaults().setValue(u"manualScan.lastAt.v1"_s, stored);
        QCOMPARE(lastManualScanDate(), std::nullopt);
        QCOMPARE(manualScanCooldownRemaining(berlin(3, 10, 0)), u"0s"_s);
        QCOMPARE(manualScanCooldownRemainingSeconds(berlin(3, 10, 0)), 0.0);
    }

    // Stamping stores a Date-kind value that reads back equal, stamping nullopt removes the key,
    // and text under the key reads as no date.
    void activityStamp()
    {
        AppState::Environment environment;
        environment.messagesDatabasePath = u"/nonexistent/chat.db"_s;
        environment.backend = {QUrl(u"http://127.0.0.1:9"_s), u"public-key"_s};
        AppState state(environment);
        const QDateTime now = berlin(3, 10, 0);

        QCOMPARE(state.lastUserOpenDate(), std::nullopt);
        state.stampLastUserOpen(now);
        QCOMPARE(defaults().kind(u"mac.lastUserOpen"_s), DefaultsStore::Kind::Date);
        QCOMPARE(state.lastUserOpenDate(), std::optional(now));
        state.stampLastUserOpen(std::nullopt);
        QVERIFY(!defaults().contains(u"mac.lastUserOpen"_s));

        defaults().setValue(u"mac.lastUserOpen"_s, u"yesterday"_s);
        QCOMPARE(state.lastUserOpenDate(), std::nullopt);
    }
};

VELMO_TEST_CLASS(ScanCadenceTest)

} // namespace velmo::test

#include "scan_cadence_test.moc"
