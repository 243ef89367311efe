#include "screens/settings/controls/leading_button_style.h"
#include "screens/settings/controls/velmo_section_toggle_row.h"

#include "screens/common/style/velmo_style.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo::test {

class FormRowsTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    // The switch and its labels both switch the row; the screen's value shows.
    void toggleRowSwitches()
    {
        VelmoSectionToggleRow row(u"🌤️"_s, u"Weather"_s, u"Today's forecast at a glance"_s, true);
        row.resize(360, row.sizeHint().height());
        row.show();
        QSignalSpy isOn(&row, &VelmoSectionToggleRow::isOnChanged);
        QCOMPARE(row.descriptionLabel()->property("velmoTone").toString(), u"secondary"_s);
        QVERIFY(row.toggle()->isChecked());
        QVERIFY(!saveWidgetArtifact(&row, u"section_toggle_on"_s).isEmpty());

        QTest::mouseClick(row.toggle(), Qt::LeftButton);
        QVERIFY(!row.isOn());
        QTest::mouseClick(row.titleLabel(), Qt::LeftButton);
        QVERIFY(row.isOn());
        QCOMPARE(isOn.count(), 2);
        QCOMPARE(isOn.at(0).at(0).toBool(), false);
        QCOMPARE(isOn.at(1).at(0).toBool(), true);

        row.setOn(false);
        QCOMPARE(isOn.count(), 3);
        QVERIFY(!saveWidgetArtifact(&row, u"section_toggle_off"_s).isEmpty());
    }

    // The button keeps its size at the leading edge of a full-width row.
    void leadingButtonRow()
    {
        QWidget form;
        auto *column = new QVBoxLayout(&form);
        auto *button = new QPushButton(u"Export data…"_s);
        QSignalSpy clicked(button, &QPushButton::clicked);
        QWidget *row = LeadingButtonStyle::apply(button);
        column->addWidget(row);
        form.resize(400, 80);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QCOMPARE(button->parentWidget(), row);
        QCOMPARE(row->width(), form.contentsRect().width() - column->contentsMargins().left()
                                   - column->contentsMargins().right());
        QCOMPARE(button->x(), 0);
        QCOMPARE(button->width(), button->sizeHint().width());
        QCOMPARE(button->text(), u"Export data…"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);

        // A hidden button takes its row along, and no gap stays behind.
        button->hide();
        QVERIFY(row->isHidden());
        button->show();
        QVERIFY(!row->isHidden());
        auto *hiddenFirst = new QPushButton(u"Open"_s);
        hiddenFirst->hide();
        QVERIFY(LeadingButtonStyle::apply(hiddenFirst, &form)->isHidden());
    }
};

VELMO_TEST_CLASS(FormRowsTest)

} // namespace velmo::test

#include "form_rows_test.moc"
