/*
 * Checks the exact user-facing wording that readiness issues, the blocked-scan notice, the home
 * subtitle, the menu-bar sleep notice, the settings texts, calendar access, handoff problems and
 * the audit workbook produce for this system. The data function builds each text, including
 * widgets whose label and button it reads, and pairs it with the expected sentence. The single
 * test function compares the two, so each row fails separately under its own name.
 */
#include "diagnostics/scan_audit_workbook.h"
#include "mac/mac_handoff.h"
#include "mac/mac_readiness.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/review/mac_home_view.h"
#include "screens/review/scan_blocked_notice.h"
#include "screens/settings/groups/filtering_settings.h"
#include "screens/settings/settings_texts.h"
#include "screens/tasks/mac_calendar_view.h"
#include "screens/tasks/task_row_texts.h"
#include "shell/windows/menu_bar_texts.h"

#include "test_case.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// Where a Mac names a settings pane, the texts name this system's step and
// keep the rest of the sentence.
QString summaryContactsRow(const ScanAuditWorkbook &book)
{
    // Scans the summary sheet for a two-cell row labelled "Contacts authorization" and returns its
    // second cell.
    for (const QList<XLSXCell> &row : book.summarySheet().rows) {
        if (row.size() == 2 && row.first().textValue() == u"Contacts authorization"_s)
            return row.last().textValue();
    }
    // An empty result here makes the audit row fail its comparison instead of being skipped.
    return {};
}

} // namespace

class PlatformWordingTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void textsNameThisSystemsStep_data();
    void textsNameThisSystemsStep();
};

void PlatformWordingTest::textsNameThisSystemsStep_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const MacReadiness::Issue::Texts access = MacReadiness::Issue::fdaMissing().texts();
    QTest::newRow("readiness title") << access.title << u"The Messages database isn't readable"_s;
    QTest::newRow("readiness detail")
        << access.detail
        << u"Velmo can't read Messages, so it hasn't scanned. This is not “all caught up” — it's a blind scan. The "
           "file may be missing, or your user can't read it or a folder above it."_s;
    // The fix is optional; value_or turns a missing fix into an empty string, so the row fails
    // rather than reading an absent value.
    QTest::newRow("readiness fix") << access.fix.value_or(QString())
                                   << u"Make ~/Library/Messages/chat.db and its folders readable by your user"_s;

    ScanBlockedNotice notice(true, std::nullopt);
    // The notice widget is built here, and only its description label and action button are read.
    QTest::newRow("blocked notice") << notice.content()->descriptionLabel()->text()
                                    << u"The Messages database isn't readable, so Velmo hasn't scanned — this is NOT "
                                       "“all caught up.” Make ~/Library/Messages/chat.db and its folders readable by "
                                       "your user."_s;
    QTest::newRow("blocked notice button") << notice.content()->actionButton()->text()
                                           << u"Open the Messages folder"_s;
    QTest::newRow("home subtitle") << MacHomeView::reviewSubtitle(0, true, true)
                                   << u"Can't read Messages — make the Messages database readable"_s;

    // A fixed UTC time keeps the row independent of the real clock; the last scan passed below is
    // one day earlier.
    const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc());
    QTest::newRow("sleep notice")
        << menuBarSleepNotice(ScanCadence::hourly, now.addDays(-1), now,
                              [](const std::optional<QDateTime> &, const QDateTime &) { return true; })
               .value_or(QString())
        << u"Your computer was asleep, so Velmo wasn't scanning. It catches up on wake — nothing is lost. To keep "
           "scanning overnight, set your computer to never sleep in your desktop's power settings."_s;

    QTest::newRow("scanning summary") << SettingsTexts::scanningSummary(true, true, ScanCadence::hourly)
                                      << u"Velmo can't read the Messages database"_s;
    QTest::newRow("cadence caption") << SettingsTexts::cadenceCaption(ScanCadence::every15Min)
                                     << u"Your computer scans every 15 minutes."_s;
    QTest::newRow("route label") << SettingsTexts::routingModeLabel(RoutingMode::appleApps)
                                 << u"Route to your reminder lists and calendars"_s;
    QTest::newRow("route caption") << SettingsTexts::routingModeCaption(RoutingMode::appleApps)
                                   << u"Adds to your reminder lists and calendars in ~/.calendars."_s;
    // With false as the second argument, the item shows that the on-device model is not available
    // here.
    QTest::newRow("on-device choice") << FilteringSettings::engineItemText(AIFilterTier::appleIntelligence, false)
                                      << u"On-device model — Not available on this computer"_s;
    QTest::newRow("keyword engine caption") << FilteringSettings::engineCaption(AIFilterTier::smartFilter, false)
                                            << u"Smart Filter — keyword rules, works on any computer. No AI required."_s;
    QTest::newRow("launch at login fix") << MacReadiness::Issue::loginItemDisabled().texts().fix.value_or(QString())
                                         << u"Turn on “Launch Velmo at login” in About & data, below"_s;
    QTest::newRow("calendar access")
        << MacCalendarView::accessMessage(CalendarStore::AuthorizationStatus::NotDetermined)
        << u"To let Velmo access your calendar, make the calendars folder ~/.calendars readable and writable by "
           "your user.\n\nVelmo reads your calendars from ~/.calendars and writes its events there: keep that "
           "folder readable and writable by your user."_s;
    QTest::newRow("reminders access")
        << taskrows::accessMessage(CalendarStore::AuthorizationStatus::NotDetermined)
        << u"To let Velmo show your to-dos, make the calendars folder ~/.calendars readable and writable by your "
           "user."_s;
    QTest::newRow("handoff, none yet") << MacHandoff::problemText(MacHandoff::SnapshotProblem::missing())
                                       << u"I don't have a velmo for you yet. Open Velmo on your computer and run a "
                                          "scan first."_s;

    // A default workbook with only contactsStatus set; its summary row has the fix appended after
    // the status.
    ScanAuditWorkbook book;
    book.contactsStatus = u"denied"_s;
    QTest::newRow("audit contacts")
        << summaryContactsRow(book) << u"denied — make the contacts folder ~/.contacts readable by your user"_s;
}

void PlatformWordingTest::textsNameThisSystemsStep()
{
    // Both columns are plain texts, so QCOMPARE reports the first differing string under the row's
    // name.
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

VELMO_TEST_CLASS(PlatformWordingTest)
#include "platform_wording_test.moc"
