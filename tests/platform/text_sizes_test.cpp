/*
 * Checks TextSizes::desktop(), a sorted list of twelve point sizes with 10 at index 3. Also checks
 * nearest(), which maps a point-sized font to the closest listed size, gives ties to the smaller
 * size, pulls sizes outside the list to its ends, and gives none for a pixel-sized font.
 */
#include "test_case.h"

#include "platform/text_sizes.h"

#include <QTest>

namespace velmo::test {

// Where the desktop font stands in the list of text sizes.
class TextSizesTest : public TestCase
{
    Q_OBJECT

private slots:
    void desktopListHasTheDefaultFourth()
    {
        const QList<qreal> &sizes = TextSizes::desktop();
        QCOMPARE(sizes.size(), 12);
        QCOMPARE(sizes.at(3), 10.0);
        QVERIFY(std::is_sorted(sizes.begin(), sizes.end()));
    }

    void nearest_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<qreal>("nearest"); // 0: none

        QTest::newRow("listed") << 10.0 << 10.0;
        QTest::newRow("between, nearer below") << 10.4 << 10.0;
        QTest::newRow("between, nearer above") << 10.6 << 11.0;
        // 10.5 is 0.5 from both 10 and 11, and the smaller one wins.
        QTest::newRow("halfway takes the smaller") << 10.5 << 10.0;
        QTest::newRow("below the list") << 5.0 << 8.0;
        // 72 lies above the largest listed size, 31, so the last entry is returned.
        QTest::newRow("above the list") << 72.0 << 31.0;
    }

    void nearest()
    {
        QFETCH(qreal, points);
        QFETCH(qreal, nearest);
        QFont font;
        font.setPointSizeF(points);
        QCOMPARE(TextSizes::nearest(font).value_or(0), nearest);
    }

    void pixelSizedFontHasNoPlace()
    {
        QFont font;
        font.setPixelSize(14);
        // A font sized in pixels has no point size to place, so there is no nearest entry.
        QCOMPARE(TextSizes::nearest(font), std::nullopt);
    }
};

VELMO_TEST_CLASS(TextSizesTest)

} // namespace velmo::test

#include "text_sizes_test.moc"
