/*
 * Checks the notice shown when a scan could not run. With no access it shows a fixed title, the
 * folder description and an action button. A failed scan instead shows its own error text, or a
 * generic line when there is no error, and no button. Each data row is shown at a fixed size and
 * saved as an image artifact named after its tag. The second test clicks the button and checks
 * which folder URL was asked to open.
 */
#include "screens/review/scan_blocked_notice.h"

#include "mac/messages/chat_database.h"
#include "screens/common/components/content_unavailable_view.h"

#include "recording_desktop_opener.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

const QString fdaDescription =
    u"The Messages database isn't readable, so Velmo hasn't scanned — this is NOT “all caught up.” Make "
    u"~/Library/Messages/chat.db and its folders readable by your user."_s;
const QString genericDescription = u"The last scan failed, so your queue may be incomplete. Try scanning again."_s;

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class ScanBlockedNoticeTest : public TestCase
{
    Q_OBJECT

private slots:
    void showsWhatStoppedTheScan_data()
    {
        QTest::addColumn<bool>("needsFDA");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");

        const QString blocked = u"Velmo can't read Messages"_s;
        const QString failed = u"Last scan didn't finish"_s;
        // With no access the error is ignored: the title and description match the row without an
        // error.
        QTest::newRow("no access, an error too") << true << std::optional<QString>(u"Scan failed: boom"_s) << blocked
                                                 << fdaDescription;
        QTest::newRow("no access") << true << std::optional<QString>() << blocked << fdaDescription;
        QTest::newRow("failed, no error") << false << std::optional<QString>() << failed << genericDescription;
        // An error that is present but empty is shown as is, leaving the description blank instead
        // of using the generic line.
        QTest::newRow("failed, empty error") << false << std::optional<QString>(QString()) << failed << QString();
        QTest::newRow("failed with its error") << false << std::optional<QString>(u"Scan failed: boom"_s) << failed
                                               << u"Scan failed: boom"_s;
    }
    void showsWhatStoppedTheScan()
    {
        QFETCH(bool, needsFDA);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, title);
        QFETCH(QString, description);

        ScanBlockedNotice notice(needsFDA, error);
        notice.resize(480, 360);
        notice.show();
        QCOMPARE(notice.content()->titleLabel()->text(), title);
        QCOMPARE(notice.content()->descriptionLabel()->text(), description);
        QPushButton *button = notice.findChild<QPushButton *>(u"contentUnavailableAction"_s);
        // Only the no-access notice has the action button, and its text is fixed.
        QCOMPARE(button != nullptr, needsFDA);
        if (button)
            QCOMPARE(button->text(), u"Open the Messages folder"_s);
        // The notice fills what it is given.
        QCOMPARE(notice.content()->size(), notice.size());
        // The artifact name is the data tag with spaces turned into hyphens, so "no access"
        // becomes scan-blocked-notice-no-access.
        saveWidgetArtifact(&notice, u"scan-blocked-notice-"_s + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    void theButtonOpensTheMessagesFolder()
    {
        RecordingDesktopOpener opener;
        ScanBlockedNotice notice(true, std::nullopt);
        notice.show();
        QTest::mouseClick(notice.findChild<QPushButton *>(u"contentUnavailableAction"_s), Qt::LeftButton);
        // The click must ask for exactly one URL: the local folder that holds the chat database's
        // default path.
        QCOMPARE(opener.opened(),
                 QList<QUrl>{QUrl::fromLocalFile(QFileInfo(ChatDatabase::defaultPath()).absolutePath())});
    }
};

VELMO_TEST_CLASS(ScanBlockedNoticeTest)
#include "scan_blocked_notice_test.moc"
