#include "screens/common/components/segmented_control.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

// The row of exclusive segments: its index, its signals, the mouse, the keys
// and what assistive tools read.
class SegmentedControlTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void theFirstSegmentIsCurrentOnceThereIsOne()
    {
        SegmentedControl control;
        QCOMPARE(control.currentIndex(), -1);
        QCOMPARE(control.currentLabel(), QString());
        QSignalSpy changed(&control, &SegmentedControl::currentIndexChanged);
        QCOMPARE(control.addSegment(u"Reminder"_s), 0);
        QCOMPARE(control.addSegment(u"Calendar Event"_s), 1);
        QCOMPARE(control.currentIndex(), 0);
        QCOMPARE(changed.count(), 1);

        // Out of range or the same index: nothing happens.
        control.setCurrentIndex(2);
        control.setCurrentIndex(-1);
        control.setCurrentIndex(0);
        QCOMPARE(changed.count(), 1);
        control.setCurrentIndex(1);
        QCOMPARE(control.currentLabel(), u"Calendar Event"_s);
        QCOMPARE(changed.last().first().toInt(), 1);
        QCOMPARE(control.property("currentIndex").toInt(), 1);
        // Exactly one segment is checked.
        QVERIFY(!static_cast<QAbstractButton *>(control.segment(0))->isChecked());
        QVERIFY(static_cast<QAbstractButton *>(control.segment(1))->isChecked());
    }

    void aClickPicksTheSegment()
    {
        SegmentedControl control({u"To-Do"_s, u"Calendar"_s, u"Work"_s, u"Personal"_s});
        control.resize(control.sizeHint());
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        QSignalSpy activated(&control, &SegmentedControl::activated);
        QTest::mouseClick(control.segment(2), Qt::LeftButton);
        QCOMPARE(control.currentIndex(), 2);
        QVERIFY(control.hasFocus());
        // Clicking the current one keeps it and still tells.
        QTest::mouseClick(control.segment(2), Qt::LeftButton);
        QCOMPARE(control.currentIndex(), 2);
        QVERIFY(static_cast<QAbstractButton *>(control.segment(2))->isChecked());
        QCOMPARE(activated.count(), 2);
        // Every segment gets the same width.
        QCOMPARE(control.segment(0)->width(), control.segment(3)->width());
        test::saveWidgetArtifact(&control, u"segmented-control"_s);
    }

    void keysMoveToTheNeighbour_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("right") << Qt::LeftToRight << int(Qt::Key_Right) << 1 << 2;
        QTest::newRow("left") << Qt::LeftToRight << int(Qt::Key_Left) << 1 << 0;
        QTest::newRow("right at the end holds") << Qt::LeftToRight << int(Qt::Key_Right) << 2 << 2;
        QTest::newRow("left at the start holds") << Qt::LeftToRight << int(Qt::Key_Left) << 0 << 0;
        QTest::newRow("home") << Qt::LeftToRight << int(Qt::Key_Home) << 2 << 0;
        QTest::newRow("end") << Qt::LeftToRight << int(Qt::Key_End) << 0 << 2;
        QTest::newRow("right, mirrored") << Qt::RightToLeft << int(Qt::Key_Right) << 1 << 0;
        QTest::newRow("left, mirrored") << Qt::RightToLeft << int(Qt::Key_Left) << 1 << 2;
    }

    void keysMoveToTheNeighbour()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(int, key);
        QFETCH(int, from);
        QFETCH(int, to);
        SegmentedControl control({u"One"_s, u"Two"_s, u"Three"_s});
        control.setLayoutDirection(direction);
        control.setCurrentIndex(from);
        QSignalSpy activated(&control, &SegmentedControl::activated);
        QTest::keyClick(&control, Qt::Key(key));
        QCOMPARE(control.currentIndex(), to);
        QCOMPARE(activated.count(), from == to ? 0 : 1);
    }

    void assistiveToolsReadTheSegments()
    {
        QWidget window;
        auto *label = new QLabel(u"Route to"_s, &window);
        auto *control = new SegmentedControl({u"To-Do"_s, u"Calendar"_s}, &window);
        label->setBuddy(control);
        control->setAccessibleName(u"Route to"_s);
        QCOMPARE(control->focusPolicy(), Qt::StrongFocus);
        control->setCurrentIndex(1);
        QAccessibleInterface *segment = QAccessible::queryAccessibleInterface(control->segment(1));
        QVERIFY(segment);
        QCOMPARE(segment->text(QAccessible::Name), u"Calendar"_s);
        QVERIFY(segment->state().checkable);
        QVERIFY(segment->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(control->segment(0))->state().checked);
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(control);
        QCOMPARE(row->text(QAccessible::Name), u"Route to"_s);
        QCOMPARE(row->childCount(), 2);
    }

    void segmentsCanBeRenamed()
    {
        SegmentedControl control({u"One"_s});
        control.setLabel(0, u"Uno"_s);
        control.setLabel(5, u"ignored"_s);
        QCOMPARE(control.label(0), u"Uno"_s);
        QCOMPARE(control.label(5), QString());
        QCOMPARE(control.count(), 1);
    }
};

VELMO_TEST_CLASS(SegmentedControlTest)
#include "segmented_control_test.moc"
