/*
 * Checks the build identity footer: it shows exactly the text buildIdentityText() returns, which
 * starts with the program's name, centred, expanding sideways, in the Caption2 size, and once on
 * screen a double-click followed by Ctrl+A with focus leaves the whole line selected.
 */
#include "foundation/build/app_version.h"
#include "screens/common/components/build_identity_footer.h"
#include "screens/common/style/text_styles.h"

#include "test_case.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class BuildIdentityFooterTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // The line is the build's identity, centred, in the smallest caption, and
    // the user can select it with the mouse and copy it.
    void showsTheIdentityForCopying()
    {
        BuildIdentityFooter footer;
        QCOMPARE(footer.text(), buildIdentityText());
        QVERIFY(footer.text().startsWith(u"Velmo "_s));
        QVERIFY(footer.alignment() & Qt::AlignHCenter);
        QCOMPARE(footer.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(footer.font().pointSizeF(), textFont(TextStyle::Caption2).pointSizeF());

        footer.resize(400, 30);
        footer.show();
        // Simulated clicks and keys only land once the window is exposed, so the test waits before
        // sending them.
        QVERIFY(QTest::qWaitForWindowExposed(&footer));
        QTest::mouseDClick(&footer, Qt::LeftButton, {}, QPoint(5, footer.height() / 2));
        footer.setFocus();
        QTest::keyClick(&footer, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(footer.selectedText(), footer.text());
    }
};

VELMO_TEST_CLASS(BuildIdentityFooterTest)
#include "build_identity_footer_test.moc"
