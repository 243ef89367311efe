/*
 * Checks VelmoFlowLayout's static size and placement functions against rows worked out by hand,
 * then checks that the layout, installed on a widget, reports and applies the same geometry. Every
 * case uses a spacing of 8, so each expected number can be traced from the ideal sizes. The widget
 * test feeds the same sizes in through Block, whose size hint is fixed.
 */
#include "screens/settings/controls/velmo_flow_layout.h"

#include "screens/common/style/velmo_style.h"

#include "test_case.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <optional>

using namespace Qt::StringLiterals;

using Sizes = QList<QSize>;
using Rects = QList<QRect>;
// Registers std::optional<int> so it can be a QTest data column and be read with QFETCH; an empty
// optional means no width bound.
Q_DECLARE_METATYPE(std::optional<int>)

namespace velmo::test {

namespace {

// A widget of a fixed ideal size.
class Block : public QWidget
{
public:
    Block(QSize size, QWidget *parent)
        : QWidget(parent)
        , m_size(size)
    {
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

class VelmoFlowLayoutTest : public TestCase
{
    Q_OBJECT

private slots:
    void sizeThatFits_data()
    {
        QTest::addColumn<Sizes>("ideal");
        QTest::addColumn<std::optional<int>>("width");
        QTest::addColumn<QSize>("size");

        const Sizes three{{40, 20}, {50, 24}, {60, 20}};
        QTest::newRow("no children, unbounded") << Sizes{} << std::optional<int>() << QSize(0, 0);
        // With a bound and no children, the reported width is the bound itself; only the unbounded
        // case collapses to 0 by 0.
        QTest::newRow("no children, bounded") << Sizes{} << std::optional(300) << QSize(300, 0);
        // One row; the width keeps one trailing spacing.
        QTest::newRow("unbounded") << three << std::optional<int>() << QSize(174, 24);
        // 40 + 8 + 50 + 8 + 60 = 166 fits in 170, so there is one row, and a bounded result
        // reports the bound as its width.
        QTest::newRow("wide enough") << three << std::optional(170) << QSize(170, 24);
        // 40 + 8 + 50 = 98 fits in 100; 60 more does not.
        QTest::newRow("two rows") << three << std::optional(100) << QSize(100, 24 + 8 + 20);
        // Width 0 fits nothing, yet each child still gets a row of its own: 20 + 8 + 24 + 8 + 20 =
        // 80.
        QTest::newRow("zero width: a row each") << three << std::optional(0) << QSize(0, 20 + 8 + 24 + 8 + 20);
        // The 500-wide child is wider than the 200 bound, so it takes a row alone; the reported
        // width stays 200.
        QTest::newRow("a wide child alone")
            << Sizes{{30, 20}, {500, 30}, {30, 20}} << std::optional(200) << QSize(200, 20 + 8 + 30 + 8 + 20);
    }

    void sizeThatFits()
    {
        QFETCH(Sizes, ideal);
        QFETCH(std::optional<int>, width);
        QFETCH(QSize, size);
        QCOMPARE(VelmoFlowLayout::sizeThatFits(ideal, width, 8), size);
    }

    void placements_data()
    {
        QTest::addColumn<Sizes>("ideal");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<Rects>("placed");

        const Sizes three{{40, 20}, {50, 24}, {60, 20}};
        // Placement starts at the bounds' top-left corner, so x runs 10, then 10 + 40 + 8 = 58,
        // then 58 + 50 + 8 = 116.
        QTest::newRow("one row") << three << QRect(10, 5, 300, 100)
                                 << Rects{{10, 5, 40, 20}, {58, 5, 50, 24}, {116, 5, 60, 20}};
        // The second row starts under the tallest of the first.
        QTest::newRow("wraps") << three << QRect(0, 0, 100, 100)
                               << Rects{{0, 0, 40, 20}, {48, 0, 50, 24}, {0, 32, 60, 20}};
        // Each row starts 8 below the one above: y runs 0, then 20 + 8 = 28, then 28 + 24 + 8 =
        // 60.
        QTest::newRow("zero width") << three << QRect(0, 0, 0, 0)
                                    << Rects{{0, 0, 40, 20}, {0, 28, 50, 24}, {0, 60, 60, 20}};
        // Overflows its row; the next child starts a new one.
        QTest::newRow("a wide child alone") << Sizes{{30, 20}, {500, 30}, {30, 20}} << QRect(0, 0, 200, 100)
                                            << Rects{{0, 0, 30, 20}, {0, 28, 500, 30}, {0, 66, 30, 20}};
    }

    void placements()
    {
        QFETCH(Sizes, ideal);
        QFETCH(QRect, bounds);
        QFETCH(Rects, placed);
        QCOMPARE(VelmoFlowLayout::placements(ideal, bounds, 8), placed);
    }

    // The layout answers Qt with the same geometry and skips hidden widgets.
    void laysOutWidgets()
    {
        VelmoStyle::install(qApp);
        QWidget host;
        auto *flow = new VelmoFlowLayout(8, &host);
        auto *first = new Block({40, 20}, &host);
        auto *hidden = new Block({70, 20}, &host);
        auto *second = new Block({50, 24}, &host);
        auto *third = new Block({60, 20}, &host);
        for (QWidget *block : {first, hidden, second, third})
            flow->addWidget(block);
        // Hidden after it is added, so it stays in the layout's count but takes no space; the hint
        // matches the three visible blocks.
        hidden->hide();

        QCOMPARE(flow->sizeHint(), QSize(174, 24));
        QVERIFY(flow->hasHeightForWidth());
        QCOMPARE(flow->heightForWidth(100), 52);
        host.resize(100, 52);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(first->geometry(), QRect(0, 0, 40, 20));
        QCOMPARE(second->geometry(), QRect(48, 0, 50, 24));
        QCOMPARE(third->geometry(), QRect(0, 32, 60, 20));

        // With spacing 4 the row needs 40 + 4 + 50 + 4 + 60 = 158, well under 1000, so all three
        // share one row of height 24.
        flow->setSpacing(4);
        QCOMPARE(flow->heightForWidth(1000), 24);
        QCOMPARE(flow->count(), 4);
        // Item 1 belongs to the hidden block; deleting the taken QLayoutItem leaves the widget
        // itself in place as a child of host.
        delete flow->takeAt(1);
        QCOMPARE(flow->count(), 3);
    }
};

VELMO_TEST_CLASS(VelmoFlowLayoutTest)

} // namespace velmo::test

#include "velmo_flow_layout_test.moc"
