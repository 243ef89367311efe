#include "foundation/text/strict_json.h"

#include "test_case.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace velmo;

namespace {

// The date the reference epoch plus the seconds names, built the long way
// from a calendar day: what every stored date was decoded to before.
QDateTime calendarDate(double seconds)
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())
        .addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

} // namespace

class ReferenceDateTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // Stored dates are written back from what is decoded: a decoded date
    // must equal the calendar-built one in its instant, its zone and its
    // text, or records would change on their next save.
    void decodedDatesMatchTheCalendarEpoch_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("epoch") << 0.0;
        QTest::newRow("fraction") << 794000000.5;
        QTest::newRow("rounded millisecond") << 1.0005;
        QTest::newRow("before the epoch") << -31536000.25;
        QTest::newRow("before 1970") << -1.0e9;
        QTest::newRow("far future") << 3.0e11;
        QTest::newRow("near the last millisecond") << 9.2e15;
        QTest::newRow("past the last millisecond") << 9.2233e15;
    }
    void decodedDatesMatchTheCalendarEpoch()
    {
        QFETCH(double, seconds);
        const QDateTime expected = calendarDate(seconds);
        const QDateTime decoded = dateFromReferenceSeconds(seconds);
        QCOMPARE(decoded.isValid(), expected.isValid());
        QCOMPARE(decoded, expected);
        QCOMPARE(decoded.timeSpec(), expected.timeSpec());
        QCOMPARE(decoded.timeZone(), expected.timeZone());
        QCOMPARE(decoded.toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs));
        if (expected.isValid())
            QCOMPARE(secondsSinceReferenceDate(decoded), std::round(seconds * 1000.0) / 1000.0);
    }

    void anInvalidMomentIsZeroSeconds()
    {
        QCOMPARE(msecsSinceReferenceDate(QDateTime()), 0);
        QCOMPARE(secondsSinceReferenceDate(QDateTime()), 0.0);
        QCOMPARE(referenceDateEpoch(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
    }
};

VELMO_TEST_CLASS(ReferenceDateTest)
#include "reference_date_test.moc"
