#include "screens/settings/text_size/font_scale.h"
#include "screens/settings/text_size/font_scale_root.h"
#include "screens/settings/text_size/font_size_setting.h"

#include "platform/defaults_store.h"
#include "screens/common/style/text_styles.h"
#include "screens/common/style/velmo_style.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

using Sizes = QList<qreal>;

namespace velmo::test {

namespace {

const Sizes sizes{8, 8.5, 9, 10, 11, 12, 13.5, 16, 19, 23, 27, 31};
const QString stepKey = u"ui.fontScale"_s;

} // namespace

class FontScaleTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        m_appFont = QApplication::font();
        QFont desktop = m_appFont;
        desktop.setPointSizeF(10);
        QApplication::setFont(desktop);
    }
    void tearDown() override { QApplication::setFont(m_appFont); }

private slots:
    void shiftedSize_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<int>("offset");
        QTest::addColumn<qreal>("shifted");

        // Around the default, steps 1 to 6.
        QTest::newRow("default, step 1") << 10.0 << -2 << 8.5;
        QTest::newRow("default, step 2") << 10.0 << -1 << 9.0;
        QTest::newRow("default, step 3") << 10.0 << 0 << 10.0;
        QTest::newRow("default, step 4") << 10.0 << 1 << 11.0;
        QTest::newRow("default, step 5") << 10.0 << 2 << 12.0;
        QTest::newRow("default, step 6") << 10.0 << 3 << 13.5;
        QTest::newRow("first, step 1") << 8.0 << -2 << 8.0;
        QTest::newRow("first, step 2") << 8.0 << -1 << 8.0;
        QTest::newRow("last, step 4") << 31.0 << 1 << 31.0;
        QTest::newRow("last, step 6") << 31.0 << 3 << 31.0;
        QTest::newRow("near the end, step 6") << 23.0 << 3 << 31.0;
        QTest::newRow("unlisted") << 10.25 << 2 << 10.25;
    }

    void shiftedSize()
    {
        QFETCH(qreal, size);
        QFETCH(int, offset);
        QFETCH(qreal, shifted);
        QCOMPARE(FontScaleRoot::shiftedSize(size, offset, sizes), shifted);
    }

    void stepperReadsTheStoredStep_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("minus");
        QTest::addColumn<bool>("plus");

        QTest::newRow("nothing") << QVariant() << u"Default (3)"_s << true << true;
        QTest::newRow("text 4") << QVariant(u"4"_s) << u"Default (3)"_s << true << true;
        QTest::newRow("4.5") << QVariant(4.5) << u"Default (3)"_s << true << true;
        QTest::newRow("0") << QVariant(0) << u"Smallest (0)"_s << false << true;
        QTest::newRow("-5") << QVariant(-5) << u"Smallest (-5)"_s << false << true;
        QTest::newRow("1") << QVariant(1) << u"Smallest (1)"_s << false << true;
        QTest::newRow("5") << QVariant(5) << u"Larger (5)"_s << true << true;
        QTest::newRow("6") << QVariant(6) << u"Largest (6)"_s << true << false;
        QTest::newRow("9") << QVariant(9) << u"Largest (9)"_s << true << false;
    }

    void stepperReadsTheStoredStep()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, text);
        QFETCH(bool, minus);
        QFETCH(bool, plus);

        if (stored.isValid())
            DefaultsStore::standard().setValue(stepKey, stored);
        FontSizeSetting setting;
        QCOMPARE(setting.valueLabel()->text(), text);
        QCOMPARE(setting.minusButton()->isEnabled(), minus);
        QCOMPARE(setting.plusButton()->isEnabled(), plus);
        // Showing it writes nothing back.
        QCOMPARE(DefaultsStore::standard().value(stepKey), stored);
    }

    // The ends do nothing even when pressed; an outside value steps into range.
    void stepperStopsAtTheEnds()
    {
        FontScale scale;
        FontSizeSetting setting(scale);
        setting.show();
        QSignalSpy changed(&scale, &FontScale::stepChanged);
        DefaultsStore::standard().setValue(stepKey, 1);
        QMetaObject::invokeMethod(setting.minusButton(), "clicked");
        DefaultsStore::standard().setValue(stepKey, 6);
        QMetaObject::invokeMethod(setting.plusButton(), "clicked");
        QCOMPARE(changed.count(), 0);

        DefaultsStore::standard().setValue(stepKey, 9);
        QTest::mouseClick(setting.minusButton(), Qt::LeftButton);
        QCOMPARE(DefaultsStore::standard().value(stepKey), QVariant(6));
        QCOMPARE(setting.valueLabel()->text(), u"Largest (6)"_s);
        QCOMPARE(changed.count(), 1);
    }

    // Stepping 3 to 4 moves the wrapped window's text to the next size at
    // once, plain and styled labels alike, without rebuilding it.
    void stepResizesTheWrappedContent()
    {
        FontScale scale;
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *plain = new QLabel(u"Plain text"_s);
        auto *caption = new QLabel(u"Caption text"_s);
        applyTextStyle(caption, TextStyle::Caption);
        column->addWidget(plain);
        column->addWidget(caption);
        FontScaleRoot root(content, scale, sizes);
        FontSizeSetting setting(scale);
        root.show();

        QCOMPARE(plain->font().pointSizeF(), 10.0);
        const qreal captionAtDefault = caption->font().pointSizeF();
        QTest::mouseClick(setting.plusButton(), Qt::LeftButton);
        QCOMPARE(DefaultsStore::standard().value(stepKey), QVariant(4));
        QCOMPARE(setting.valueLabel()->text(), u"Large (4)"_s);
        QCOMPARE(root.content(), content);
        QCOMPARE(plain->font().pointSizeF(), 11.0);
        QCOMPARE(caption->font().pointSizeF(), captionAtDefault * 11.0 / 10.0);

        // Back at the default the content keeps the font it inherits.
        QTest::mouseClick(setting.minusButton(), Qt::LeftButton);
        QCOMPARE(plain->font().pointSizeF(), 10.0);
        QVERIFY(!content->testAttribute(Qt::WA_SetFont));
    }

    void followsTheDesktopFont()
    {
        FontScale scale;
        scale.setStep(6);
        auto *label = new QLabel(u"Text"_s);
        FontScaleRoot root(label, scale, sizes);
        QCOMPARE(label->font().pointSizeF(), 13.5);

        QFont desktop = QApplication::font();
        desktop.setPointSizeF(19.2); // nearest 19
        QApplication::setFont(desktop);
        QCOMPARE(label->font().pointSizeF(), 31.0);

        // A font sized in pixels has no place in the list: left alone.
        desktop.setPixelSize(15);
        QApplication::setFont(desktop);
        QCOMPARE(label->font().pixelSize(), 15);
    }

    // A sheet opened from inside the window, before and after a step.
    void sheetsFollowTheStep()
    {
        FontScale scale;
        auto *content = new QWidget;
        new QVBoxLayout(content);
        auto *before = new QDialog(content);
        auto *beforeText = new QLabel(u"Sheet"_s, before);
        FontScaleRoot root(content, scale, sizes);
        scale.setStep(4);
        QCOMPARE(beforeText->font().pointSizeF(), 11.0);

        auto *after = new QDialog(content);
        auto *afterText = new QLabel(u"Later sheet"_s, after);
        after->show();
        QCoreApplication::processEvents();
        QCOMPARE(afterText->font().pointSizeF(), 11.0);
        scale.setStep(3);
        QCOMPARE(beforeText->font().pointSizeF(), 10.0);
        QCOMPARE(afterText->font().pointSizeF(), 10.0);
    }

private:
    QFont m_appFont;
};

VELMO_TEST_CLASS(FontScaleTest)

} // namespace velmo::test

#include "font_scale_test.moc"
