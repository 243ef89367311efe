/*
 * Tests the close button for sheets on a Sheet fixture, a dialog with a text field and a
 * ModalCloseButton at a chosen corner. It checks the button's tooltip, accessible name and object
 * name, that a click or Escape in the field rejects the dialog once and leaves the typed text
 * alone, and that the button keeps its margin from the chosen corner across resizes and layout
 * directions.
 */
#include "screens/common/components/modal_close_button.h"

#include "test_case.h"

#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

namespace {

// A sheet with a text field in it, as the program's sheets have.
struct Sheet
{
    QDialog dialog;
    QLineEdit *field;
    ModalCloseButton *button;

    explicit Sheet(Qt::Alignment alignment = Qt::AlignTop | Qt::AlignTrailing)
        : field(new QLineEdit)
        , button(nullptr)
    {
        auto *column = new QVBoxLayout(&dialog);
        column->addWidget(field);
        // The button is only given the dialog as parent, not added to the column, so its position
        // comes from the button itself.
        button = new ModalCloseButton(&dialog, alignment);
        dialog.resize(420, 240);
    }

    bool open()
    {
        dialog.show();
        dialog.activateWindow();
        field->setFocus();
        // Key events need the dialog to be the active window, so open() reports whether activation
        // succeeded.
        return QTest::qWaitForWindowActive(&dialog);
    }
};

} // namespace

class ModalCloseButtonTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void namesItselfClose();
    void closes_data();
    void closes();
    void staysInItsCornerOnResize_data();
    void staysInItsCornerOnResize();
};

void ModalCloseButtonTest::namesItselfClose()
{
    Sheet sheet;
    QCOMPARE(sheet.button->toolTip(), u"Close"_s);
    QCOMPARE(sheet.button->accessibleName(), u"Close"_s);
    QCOMPARE(sheet.dialog.findChild<ModalCloseButton *>(u"modalCloseButton"_s), sheet.button);
}

void ModalCloseButtonTest::closes_data()
{
    QTest::addColumn<bool>("useKey");
    QTest::newRow("click") << false;
    QTest::newRow("escape in the text field") << true;
}

void ModalCloseButtonTest::closes()
{
    QFETCH(bool, useKey);
    Sheet sheet;
    QSignalSpy finished(&sheet.dialog, &QDialog::finished);
    QSignalSpy accepted(&sheet.dialog, &QDialog::accepted);
    QVERIFY(sheet.open());
    sheet.field->setText(u"typed"_s);

    // Escape is sent to the field rather than the dialog, so it must still reject the dialog while
    // the field has focus.
    if (useKey)
        QTest::keyClick(sheet.field, Qt::Key_Escape);
    else
        QTest::mouseClick(sheet.button, Qt::LeftButton);

    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    QCOMPARE(accepted.size(), 0);
    QVERIFY(!sheet.dialog.isVisible());
    // Closing writes nothing anywhere; the field is left as it was.
    QCOMPARE(sheet.field->text(), u"typed"_s);
}

void ModalCloseButtonTest::staysInItsCornerOnResize_data()
{
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("bottom");

    // AlignTrailing means the right edge left to right and the left edge right to left, which is
    // why the second row expects the button on the left.
    const Qt::Alignment trailing = Qt::AlignTop | Qt::AlignTrailing;
    QTest::newRow("top trailing") << trailing << Qt::LeftToRight << true << false;
    QTest::newRow("top trailing, right to left") << trailing << Qt::RightToLeft << false << false;
    QTest::newRow("bottom left") << (Qt::AlignBottom | Qt::AlignLeft) << Qt::LeftToRight << false << true;
}

void ModalCloseButtonTest::staysInItsCornerOnResize()
{
    QFETCH(Qt::Alignment, alignment);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(bool, right);
    QFETCH(bool, bottom);

    Sheet sheet(alignment);
    sheet.dialog.setLayoutDirection(direction);
    sheet.dialog.show();
    const int margin = ModalCloseButton::margin;
    for (const QSize size : {QSize(420, 240), QSize(700, 500), QSize(300, 160)}) {
        sheet.dialog.resize(size);
        const QRect box = sheet.button->geometry();
        // right() is the last pixel column, so width minus 1 minus right() is the gap to the right
        // edge; at 420 wide the button's right() must be 419 minus the margin.
        QCOMPARE(right ? size.width() - 1 - box.right() : box.left(), margin);
        QCOMPARE(bottom ? size.height() - 1 - box.bottom() : box.top(), margin);
        QVERIFY(sheet.button->isVisible());
    }
    QVERIFY(sheet.dialog.isVisible());
}

VELMO_TEST_CLASS(ModalCloseButtonTest)
#include "modal_close_button_test.moc"
