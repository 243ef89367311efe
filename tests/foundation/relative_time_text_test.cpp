/*
 * Checks the age text relativeTimeText gives a date, measured against a now set on the test clock
 * in New York's zone. Rows walk each boundary in turn: under a minute, minutes, hours up to a
 * second short of a day, calendar yesterday, whole days under a week, then month and day, with
 * spans that daylight saving makes an hour shorter or longer.
 */
#include "foundation/time/relative_time_text.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace velmo;

namespace {

// A zone whose 2026 clock changes, on 8 March and 1 November, the rows below cross.
const QTimeZone newYork("America/New_York");

QDateTime at(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), newYork);
}

} // namespace

class RelativeTimeTextTest : public test::TestCase
{
    Q_OBJECT

protected:
    // Days are judged by New York's calendar; tearDown restores the C locale because
    // monthNamesStayEnglish changes the default for the whole process.
    void setUp() override { clock().setTimeZone(newYork); }
    void tearDown() override { QLocale::setDefault(QLocale::c()); }

private slots:
    void describesAge_data();
    void describesAge();
    void monthNamesStayEnglish();
};

void RelativeTimeTextTest::describesAge_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("expected");

    // Wednesday 11 March 2026, 10:00 in New York (daylight time since the 8th).
    const QDateTime now = at(2026, 3, 11, 10);
    const auto back = [&](qint64 seconds) { return now.addSecs(-seconds); };

    QTest::newRow("same instant") << now << now << "just now";
    QTest::newRow("59 s") << now << back(59) << "just now";
    QTest::newRow("59.9 s") << now << now.addMSecs(-59900) << "just now";
    QTest::newRow("60 s") << now << back(60) << "1 min ago";
    QTest::newRow("3599 s") << now << back(3599) << "59 min ago";
    QTest::newRow("3600 s") << now << back(3600) << "1 hour ago";
    QTest::newRow("7200 s") << now << back(7200) << "2 hours ago";
    QTest::newRow("a second short of a day") << now << back(86399) << "23 hours ago";
    // Dates ahead of now, by an hour or a year, and an invalid date read "just now", never a
    // negative age.
    QTest::newRow("an hour ahead") << now << back(-3600) << "just now";
    QTest::newRow("a year ahead") << now << now.addYears(1) << "just now";
    QTest::newRow("invalid") << now << QDateTime() << "just now";
    // Calendar yesterday also needs more than a day's age: 11:00 yesterday is 23 hours back and
    // reads in hours, while 09:00 is 25 hours back and reads "yesterday".
    QTest::newRow("yesterday 11:00") << now << at(2026, 3, 10, 11) << "23 hours ago";
    QTest::newRow("yesterday 09:00") << now << at(2026, 3, 10, 9) << "yesterday";
    QTest::newRow("yesterday 00:00") << now << at(2026, 3, 10, 0) << "yesterday";
    QTest::newRow("3 days 2 hours") << now << back(3 * 86400 + 7200) << "3 days ago";
    QTest::newRow("6 days 23 hours") << now << back(6 * 86400 + 23 * 3600) << "6 days ago";
    // Across the change to daylight time a week back by the calendar is an
    // hour short of 7 days.
    QTest::newRow("same hour a week back") << now << at(2026, 3, 4, 10) << "6 days ago";
    QTest::newRow("7 days") << now << back(7 * 86400) << "Mar 4";
    QTest::newRow("earlier year has no year") << now << at(2024, 12, 25, 8) << "Dec 25";
    // 02:00 UTC on 1 March is 21:00 on 28 February in New York, then five hours behind UTC.
    QTest::newRow("date given in UTC shows in local day")
        << now << QDateTime(QDate(2026, 3, 1), QTime(2, 0), Qt::UTC) << "Feb 28";

    // A day and a bit back without being yesterday by the calendar.
    QTest::newRow("day before yesterday, seen early")
        << at(2026, 3, 11, 1) << at(2026, 3, 9, 23, 30) << "1 day ago";
    // 1 November 2026 has 25 hours in New York: its first minutes lie more
    // than a day before its last.
    QTest::newRow("25-hour day") << at(2026, 11, 1, 23, 30) << at(2026, 11, 1, 0, 10) << "1 day ago";
    // 22:00 on the 9th to 23:00 on the 11th is 49 hours, all within daylight time, so two whole
    // days.
    QTest::newRow("two days by the clock") << at(2026, 3, 11, 23) << at(2026, 3, 9, 22) << "2 days ago";
}

void RelativeTimeTextTest::describesAge()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, date);
    QFETCH(QString, expected);
    clock().setNow(now);
    QCOMPARE(relativeTimeText(date), expected);
}

void RelativeTimeTextTest::monthNamesStayEnglish()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    clock().setNow(at(2026, 3, 12, 10));
    QCOMPARE(relativeTimeText(at(2026, 3, 4, 10)), u"Mar 4"); // "Mär" in German
    QCOMPARE(relativeTimeText(at(2026, 3, 11, 9, 30)), u"yesterday");
}

VELMO_TEST_CLASS(RelativeTimeTextTest)
#include "relative_time_text_test.moc"
