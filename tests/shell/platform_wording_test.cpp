#include "diagnostics/scan_audit_workbook.h"
#include "mac/mac_readiness.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/review/mac_home_view.h"
#include "screens/review/scan_blocked_notice.h"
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
    for (const QList<XLSXCell> &row : book.summarySheet().rows) {
        if (row.size() == 2 && row.first().textValue() == u"Contacts authorization"_s)
            return row.last().textValue();
    }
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
    QTest::newRow("readiness fix") << access.fix.value_or(QString())
                                   << u"Make ~/Library/Messages/chat.db and its folders readable by your user"_s;

    ScanBlockedNotice notice(true, std::nullopt);
    QTest::newRow("blocked notice") << notice.content()->descriptionLabel()->text()
                                    << u"The Messages database isn't readable, so Velmo hasn't scanned — this is NOT "
                                       "“all caught up.” Make ~/Library/Messages/chat.db and its folders readable by "
                                       "your user."_s;
    QTest::newRow("blocked notice button") << notice.content()->actionButton()->text()
                                           << u"Open the Messages folder"_s;
    QTest::newRow("home subtitle") << MacHomeView::reviewSubtitle(0, true, true)
                                   << u"Can't read Messages — make the Messages database readable"_s;

    const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc());
    QTest::newRow("sleep notice")
        << menuBarSleepNotice(ScanCadence::hourly, now.addDays(-1), now,
                              [](const std::optional<QDateTime> &, const QDateTime &) { return true; })
               .value_or(QString())
        << u"Your Mac was asleep, so Velmo wasn't scanning. It catches up on wake — nothing is lost. To keep scanning "
           "overnight, set your Mac to never sleep in your desktop's power settings."_s;

    ScanAuditWorkbook book;
    book.contactsStatus = u"denied"_s;
    QTest::newRow("audit contacts")
        << summaryContactsRow(book) << u"denied — make the contacts folder ~/.contacts readable by your user"_s;
}

void PlatformWordingTest::textsNameThisSystemsStep()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

VELMO_TEST_CLASS(PlatformWordingTest)
#include "platform_wording_test.moc"
