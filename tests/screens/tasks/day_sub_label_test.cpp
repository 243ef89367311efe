/*
 * Tests DaySubLabel, the heading for one day: its title's tone and weight, the Today badge, the
 * task count, and that reusing a label for another day resets all three. The helper builds a
 * DaySubsection with a chosen number of placeholder tasks, since only their count is shown.
 */
#include "screens/tasks/day_sub_label.h"

#include "screens/common/components/capsule_label.h"
#include "screens/common/style/velmo_style.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

DaySubsection day(const QString &id, const QString &title, int rows, bool isToday)
{
    // Tasks start empty and are added below; each placeholder sets only an id.
    DaySubsection made{id, title, {}, isToday};
    for (int i = 0; i < rows; ++i) {
        UITask task;
        task.id = u"velmo:%1"_s.arg(i);
        made.tasks.append(task);
    }
    return made;
}

} // namespace

// The label of a day inside a week-view section.
class DaySubLabelTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    void showsTitleBadgeAndCount_data()
    {
        QTest::addColumn<DaySubsection>("day");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<int>("weight");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("count");

        // Today: accent tone, extra-bold title, a visible badge and a count of 3.
        QTest::newRow("today") << day(u"today"_s, u"Today"_s, 3, true) << u"accent"_s << int(QFont::ExtraBold)
                               << true << u"3"_s;
        QTest::newRow("another day") << day(u"day:friday"_s, u"Fri 13"_s, 12, false) << u"secondary"_s
                                     << int(QFont::DemiBold) << false << u"12"_s;
        // With no tasks, the count label is hidden rather than showing 0.
        QTest::newRow("an empty day") << day(u"day:thursday"_s, u"Thu 12"_s, 0, false) << u"secondary"_s
                                      << int(QFont::DemiBold) << false << QString();
    }

    void showsTitleBadgeAndCount()
    {
        QFETCH(DaySubsection, day);
        QFETCH(QString, tone);
        QFETCH(int, weight);
        QFETCH(bool, badge);
        QFETCH(QString, count);

        DaySubLabel label(day);
        // At least 220 wide, so the saved image is not squeezed down to the minimum hint.
        label.resize(label.sizeHint().expandedTo(QSize(220, 0)));
        label.show();
        const auto *title = label.findChild<QLabel *>(u"daySubLabelTitle"_s);
        QCOMPARE(title->text(), day.title);
        QCOMPARE(title->property("velmoTone").toString(), tone);
        QCOMPARE(title->font().weight(), QFont::Weight(weight));
        const auto *todayBadge = label.findChild<CapsuleLabel *>(u"daySubLabelToday"_s);
        QCOMPARE(todayBadge->isVisible(), badge);
        // The badge keeps its bold Today text even while hidden.
        QCOMPARE(todayBadge->text(), u"Today"_s);
        QCOMPARE(todayBadge->font().weight(), QFont::Bold);
        const auto *number = label.findChild<QLabel *>(u"daySubLabelCount"_s);
        QCOMPARE(number->isVisible(), !count.isEmpty());
        if (!count.isEmpty())
            QCOMPARE(number->text(), count);
        // The data tag, with spaces turned into underscores, names each saved image.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        QVERIFY(!saveWidgetArtifact(&label, u"day_sub_label_"_s + name).isEmpty());
    }

    // A label reused for another day drops what the last one showed.
    void switchingDays()
    {
        DaySubLabel label(day(u"today"_s, u"Today"_s, 2, true));
        label.show();
        // The new day is not today and has no tasks, so the badge and the count must hide and the
        // tone falls back to secondary.
        label.setDay(day(u"day:monday"_s, u"Mon 9"_s, 0, false));
        QVERIFY(!label.findChild<CapsuleLabel *>(u"daySubLabelToday"_s)->isVisible());
        QVERIFY(!label.findChild<QLabel *>(u"daySubLabelCount"_s)->isVisible());
        QCOMPARE(label.findChild<QLabel *>(u"daySubLabelTitle"_s)->property("velmoTone").toString(), u"secondary"_s);
    }
};

VELMO_TEST_CLASS(DaySubLabelTest)

} // namespace velmo::test

#include "day_sub_label_test.moc"
