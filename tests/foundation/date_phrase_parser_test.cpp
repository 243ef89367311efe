/*
 * Tests parseDatePhrase, which reads an optional day (yyyy-MM-dd) and an optional clock time
 * (HH:mm) from free text relative to a reference instant. It also tests the regexFirstMatchGroups
 * helper. The manual clock's time zone, set in setUp, decides which calendar day the reference
 * instant falls on. Most rows use a Wednesday 15:00 New York reference. The rows pin down
 * precedence: an explicit am/pm beats a bare "at" hour, which beats a part of the day, and
 * "tomorrow" outranks a weekday.
 */
#include "foundation/time/date_phrase_parser.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QTest>
#include <QTimeZone>

using namespace velmo;

class DatePhraseParserTest : public test::TestCase
{
    Q_OBJECT

protected:
    // Reset before each test because dayIsTheReferenceDayInTheClockZone switches the zone to UTC.
    void setUp() override { clock().setTimeZone(newYork()); }

private slots:
    void readsDayAndTime_data();
    void readsDayAndTime();
    void slashDatesRollIntoNextYear_data();
    void slashDatesRollIntoNextYear();
    void dayIsTheReferenceDayInTheClockZone();
    void firstMatchGroups();

private:
    static QTimeZone newYork() { return QTimeZone("America/New_York"); }
    // Wednesday 2026-01-14, 15:00 in New York.
    static QDateTime wednesdayAfternoon() { return QDateTime(QDate(2026, 1, 14), QTime(15, 0), newYork()); }
};

void DatePhraseParserTest::readsDayAndTime_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("day"); // empty: none
    QTest::addColumn<QString>("time"); // empty: none

    // A bare "at 7" reads as 19:00, while "at 8" and "at 12" keep the hour as written.
    QTest::newRow("tomorrow at 7 is evening") << "call me tomorrow at 7" << "2026-01-15" << "19:00";
    QTest::newRow("at 8 stays morning") << "at 8" << "" << "08:00";
    QTest::newRow("at 12") << "at 12" << "" << "12:00";
    QTest::newRow("at 0") << "at 0" << "" << "00:00";
    QTest::newRow("bare weekday") << "Friday" << "2026-01-16" << "";
    QTest::newRow("next weekday") << "next friday" << "2026-01-23" << "";
    QTest::newRow("upper case") << "FRIDAY AT 3:30PM" << "2026-01-16" << "15:30";
    // Naming the reference's own weekday means seven days ahead, and "next" adds a further week,
    // fourteen days. "next friday" is likewise the coming Friday, two days ahead, plus seven.
    QTest::newRow("own weekday is a week ahead") << "wednesday" << "2026-01-21" << "";
    QTest::newRow("next own weekday") << "next wednesday" << "2026-01-28" << "";
    QTest::newRow("first named weekday wins") << "friday or monday" << "2026-01-16" << "";
    QTest::newRow("first named weekday wins, reversed") << "monday or friday" << "2026-01-19" << "";
    QTest::newRow("this evening") << "this evening" << "2026-01-14" << "18:00";
    QTest::newRow("tonight at 9pm") << "tonight at 9pm" << "2026-01-14" << "21:00";
    QTest::newRow("friday afternoon") << "friday afternoon" << "2026-01-16" << "15:00";
    QTest::newRow("noon friday") << "noon friday" << "2026-01-16" << "12:00";
    QTest::newRow("afternoon before noon") << "this afternoon" << "2026-01-14" << "15:00";
    QTest::newRow("midnight") << "by midnight" << "" << "00:00";
    QTest::newRow("12am") << "12am" << "" << "00:00";
    QTest::newRow("12pm") << "12pm" << "" << "12:00";
    QTest::newRow("7:45 PM") << "7:45 PM" << "" << "19:45";
    QTest::newRow("13pm stays") << "13pm" << "" << "13:00";
    QTest::newRow("24-hour") << "10:30" << "" << "10:30";
    // Hours and minutes beyond their range come back as written, without being checked.
    QTest::newRow("out of range kept") << "25:99" << "" << "25:99";
    // "at 7" still gives 19:00 even after "morning"; only an explicit "am" keeps it at 07:00.
    QTest::newRow("clock beats part of day") << "tomorrow morning at 7" << "2026-01-15" << "19:00";
    QTest::newRow("am beats at") << "tomorrow morning at 7am" << "2026-01-15" << "07:00";
    // "next week" is the reference day plus seven.
    QTest::newRow("next week") << "let's meet next week" << "2026-01-21" << "";
    QTest::newRow("next week at the start") << "next week works" << "2026-01-21" << "";
    QTest::newRow("tomorrow outranks weekday") << "tomorrow or friday" << "2026-01-15" << "";
    QTest::newRow("month/day") << "on 3/4" << "2026-03-04" << "";
    // The year written in the phrase is ignored: month and day are placed in the reference year.
    QTest::newRow("year skipped") << "2024-12-25" << "2026-12-25" << "";
    // Only month/day order is read, so 25 as a month gives no day.
    QTest::newRow("day/month refused") << "25/12" << "" << "";
    QTest::newRow("month 13") << "13/5" << "" << "";
    QTest::newRow("no such day") << "2/31" << "" << "";
    QTest::newRow("nothing") << "sounds good to me" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("other digits") << "\u0661\u0662/\u0662\u0665 \u0667pm" << "" << "12:00";
}

void DatePhraseParserTest::readsDayAndTime()
{
    QFETCH(QString, phrase);
    QFETCH(QString, day);
    QFETCH(QString, time);

    const DatePhrase parsed = parseDatePhrase(phrase, wednesdayAfternoon());
    // value_or alone cannot tell a missing value from an empty one, so has_value is compared too.
    QCOMPARE(parsed.day.value_or(QString()), day);
    QCOMPARE(parsed.day.has_value(), !day.isEmpty());
    QCOMPARE(parsed.time.value_or(QString()), time);
    QCOMPARE(parsed.time.has_value(), !time.isEmpty());
}

void DatePhraseParserTest::slashDatesRollIntoNextYear_data()
{
    QTest::addColumn<QDate>("reference");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("day");

    // A month/day already past on the reference day moves to the next year; the same day stays in
    // the reference year.
    QTest::newRow("day after") << QDate(2026, 12, 26) << "12/25" << "2027-12-25";
    QTest::newRow("same day stays") << QDate(2026, 12, 25) << "12/25" << "2026-12-25";
    QTest::newRow("leap day, leap year") << QDate(2028, 1, 10) << "2/29" << "2028-02-29";
    // The row expects the reference year kept here even though the day has passed; a leap day in a
    // common year gives no day at all.
    QTest::newRow("past leap day keeps its year") << QDate(2028, 3, 1) << "2/29" << "2028-02-29";
    QTest::newRow("leap day, common year") << QDate(2026, 1, 10) << "2/29" << "";
}

void DatePhraseParserTest::slashDatesRollIntoNextYear()
{
    QFETCH(QDate, reference);
    QFETCH(QString, phrase);
    QFETCH(QString, day);

    const DatePhrase parsed = parseDatePhrase(phrase, QDateTime(reference, QTime(9, 0), newYork()));
    QCOMPARE(parsed.day.value_or(QString()), day);
}

void DatePhraseParserTest::dayIsTheReferenceDayInTheClockZone()
{
    // 03:00 UTC on Thursday is still Wednesday evening in New York.
    const QDateTime reference(QDate(2026, 1, 15), QTime(3, 0), QTimeZone::utc());
    QCOMPARE(parseDatePhrase(QStringLiteral("today"), reference).day, QStringLiteral("2026-01-14"));
    QCOMPARE(parseDatePhrase(QStringLiteral("friday"), reference).day, QStringLiteral("2026-01-16"));

    // In UTC the same instant is Thursday, so "today" moves one day later, while "friday" lands on
    // the same day from either side.
    clock().setTimeZone(QTimeZone::utc());
    QCOMPARE(parseDatePhrase(QStringLiteral("today"), reference).day, QStringLiteral("2026-01-15"));
    QCOMPARE(parseDatePhrase(QStringLiteral("friday"), reference).day, QStringLiteral("2026-01-16"));

    // Without a reference instant there is no day, but a clock time still reads.
    QCOMPARE(parseDatePhrase(QStringLiteral("tomorrow at 9am or 12/25"), QDateTime()),
             (DatePhrase{std::nullopt, QStringLiteral("09:00")}));
}

void DatePhraseParserTest::firstMatchGroups()
{
    const QRegularExpression pattern(QStringLiteral("(\\d+)(x)?"));
    // Only the first match counts: the whole match, then each group. The optional group that did
    // not take part comes back as an empty string.
    QCOMPARE(regexFirstMatchGroups(pattern, QStringLiteral("a 12 b 3x")), QStringList({"12", "12", ""}));
    QCOMPARE(regexFirstMatchGroups(pattern, QStringLiteral("none")), std::nullopt);
    // An invalid pattern gives nullopt, the same as no match.
    QCOMPARE(regexFirstMatchGroups(QRegularExpression(QStringLiteral("(")), QStringLiteral("(")), std::nullopt);
}

VELMO_TEST_CLASS(DatePhraseParserTest)
#include "date_phrase_parser_test.moc"
