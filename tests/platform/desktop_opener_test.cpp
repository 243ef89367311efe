/*
 * Tests that QtDesktopOpener refuses an invalid link with a warning. It also checks that a
 * RecordingDesktopOpener, while it exists, becomes DesktopOpener::instance() and records each link
 * it is given; once it is destroyed, the earlier instance is back.
 */
#include "platform/desktop_opener.h"

#include "recording_desktop_opener.h"
#include "test_case.h"

#include <QTest>

using namespace velmo;

class DesktopOpenerTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void anInvalidLinkIsRefusedAndLogged();
    void anInstalledOpenerTakesEveryLinkUntilItGoes();
};

void DesktopOpenerTest::anInvalidLinkIsRefusedAndLogged()
{
    QTest::ignoreMessage(QtWarningMsg, "not opening an invalid link");
    // The space in the host makes the URL invalid, so nothing is handed to the desktop.
    QVERIFY(!QtDesktopOpener().openUrl(QUrl(QStringLiteral("http://exa mple.com"))));
}

void DesktopOpenerTest::anInstalledOpenerTakesEveryLinkUntilItGoes()
{
    DesktopOpener *desktop = &DesktopOpener::instance();
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/home/ann/Library/Messages"));
    {
        test::RecordingDesktopOpener recording;
        // With handled set to false, openUrl reports failure but still records the link.
        recording.setHandled(false);
        QCOMPARE(&DesktopOpener::instance(), &recording);
        QVERIFY(!DesktopOpener::instance().openUrl(folder));
        QCOMPARE(recording.opened(), QList<QUrl>{folder});
    }
    // Leaving the scope destroys the recording opener, and instance() returns to the opener that
    // was there before.
    QCOMPARE(&DesktopOpener::instance(), desktop);
}

VELMO_TEST_CLASS(DesktopOpenerTest)
#include "desktop_opener_test.moc"
