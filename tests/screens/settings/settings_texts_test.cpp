/*
 * Checks the plain text functions that build the settings groups' summary lines, comparing each
 * result with an expected string. The scanning cases run from a data table. It shows that a
 * missing Messages database takes precedence over missing contacts, and that the cadence is named
 * only when neither is missing. The away and morning cases set a US English default locale and
 * pass a fixed zone, then restore the default locale they found.
 */
#include "screens/settings/settings_texts.h"

#include "test_case.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The settings window's summary lines, from what each is given.
class SettingsTextsTest : public TestCase
{
    Q_OBJECT

private slots:
    // The thrice row checks that the multiplication sign in "3×" comes through unchanged in the
    // output.
    void scanning_data()
    {
        QTest::addColumn<bool>("fdaMissing");
        QTest::addColumn<bool>("contacts");
        QTest::addColumn<ScanCadence>("cadence");
        QTest::addColumn<QString>("expected");

        // Database access missing with contacts also off: only the database message is given.
        QTest::newRow("no disk access wins") << true << false << ScanCadence::hourly
                                             << u"Velmo can't read the Messages database"_s;
        QTest::newRow("no contacts") << false << false << ScanCadence::hourly
                                     << u"Contacts access off — senders show as numbers"_s;
        QTest::newRow("every 15 minutes") << false << true << ScanCadence::every15Min
                                          << u"Messages + Contacts · every 15 minutes"_s;
        QTest::newRow("thrice keeps its sign") << false << true << ScanCadence::thrice
                                               << u"Messages + Contacts · 3× daily"_s;
    }

    void scanning()
    {
        QFETCH(bool, fdaMissing);
        QFETCH(bool, contacts);
        QFETCH(ScanCadence, cadence);
        QFETCH(QString, expected);
        QCOMPARE(SettingsTexts::scanningSummary(fdaMissing, contacts, cadence), expected);
    }

    void filteringAndTasks()
    {
        // Default settings give the cloud summary. Changing the tier and the sensitivity shows
        // each is named, and the smart-filter tier's summary names no sensitivity.
        VelmoSettings settings;
        QCOMPARE(SettingsTexts::filteringSummary(settings), u"Cloud AI · smart filter"_s);
        settings.filterTier = AIFilterTier::appleIntelligence;
        settings.filterSensitivity = FilterSensitivity::conservative;
        QCOMPARE(SettingsTexts::filteringSummary(settings), u"On-device model · essential only"_s);
        settings.filterTier = AIFilterTier::smartFilter;
        QCOMPARE(SettingsTexts::filteringSummary(settings), u"Smart Filter"_s);

        // With the Velmo calendar off, the other two sources stay listed. With all three off, the
        // summary says nothing is shown.
        settings.showVelmoCalendar = false;
        QCOMPARE(SettingsTexts::tasksSummary(settings), u"Reminders + Calendar"_s);
        settings.showAppleReminders = settings.showAppleCalendar = false;
        QCOMPARE(SettingsTexts::tasksSummary(settings), u"Nothing shown in Tasks"_s);
    }

    void awayAndMorning()
    {
        // Keeps the locale in force now, so it can be made the default again at the end and later
        // tests are not changed.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QTimeZone zone(QByteArrayLiteral("America/New_York"));
        // 03:00 UTC is 22:00 on the evening before in New York, which is five hours behind in
        // winter. The summary therefore names the day before the UTC date.
        const QDateTime end(QDate(2026, 1, 22), QTime(3, 0), Qt::UTC);
        QCOMPARE(SettingsTexts::awaySummary(false, end, zone), u"Off"_s);
        QCOMPARE(SettingsTexts::awaySummary(true, std::nullopt, zone), u"On"_s);
        // The end's day where the user is.
        QCOMPARE(SettingsTexts::awaySummary(true, end, zone), u"On until Jan 21, 2026"_s);

        VelmoSettings settings;
        const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
        // Default settings give 5:00 AM with Velmo Plus on. Hour 17 and minute 30 become 5:30 PM
        // in the 12-hour form.
        QCOMPARE(SettingsTexts::morningSummary(settings, now, zone), u"5:00 AM · Velmo Plus on"_s);
        settings.velmoHour = 17;
        settings.velmoMinute = 30;
        settings.premiumPreviewEnabled = false;
        QCOMPARE(SettingsTexts::morningSummary(settings, now, zone), u"5:30 PM · Velmo Plus off"_s);
        // Without a locale of the user's the time still has no seconds.
        QLocale::setDefault(QLocale::c());
        // The C locale would otherwise format a time with seconds; the summary still gives hours
        // and minutes only.
        QCOMPARE(SettingsTexts::morningSummary(settings, now, zone), u"5:30 PM · Velmo Plus off"_s);
        QLocale::setDefault(saved);
    }

    void version()
    {
        // versionText joins version and build as "version (build)". aboutSummary puts "Version "
        // before it and the links text after it. An empty part shows as a dash, as the next two
        // lines check.
        QCOMPARE(SettingsTexts::aboutSummary(SettingsTexts::versionText(u"2.1", u"57")),
                 u"Version 2.1 (57) · privacy, terms, your data"_s);
        QCOMPARE(SettingsTexts::versionText(u"2.1", u""), u"2.1 (—)"_s);
        QCOMPARE(SettingsTexts::versionText(u"", u"57"), u"— (57)"_s);
    }
};

VELMO_TEST_CLASS(SettingsTextsTest)

} // namespace velmo::test

#include "settings_texts_test.moc"
