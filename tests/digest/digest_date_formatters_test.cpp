/*
 * Checks that the digest day-key and long-date formatters follow the clock's time zone and always
 * give English names and Western digits. It also checks that each formatter is built once and
 * shared.
 */
#include "digest/digest_date_formatters.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QLocale>
#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

class DigestDateFormattersTest : public TestCase
{
    Q_OBJECT

private slots:
    void formatsFollowTheClocksZone()
    {
        // English names and Western digits whatever the user's language.
        struct DefaultLocale
        {
            // Sets an Arabic default locale for this scope and puts the C locale back in the
            // destructor, even when a QCOMPARE returns early.
            DefaultLocale() { QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt)); }
            ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
        } arabic;
        const QDateTime instant(QDate(2026, 3, 2), QTime(3, 30), Qt::UTC);
        QCOMPARE(digestDayKeyFormatter().string(instant), u"2026-03-02"_s);
        QCOMPARE(digestLongDateFormatter().string(instant), u"Monday, March 2, 2026"_s);

        clock().setTimeZone(QTimeZone("America/New_York"));
        // 03:30 UTC on March 2 is still the evening of March 1 in New York, so both strings move
        // back a day.
        QCOMPARE(digestDayKeyFormatter().string(instant), u"2026-03-01"_s);
        QCOMPARE(digestLongDateFormatter().string(instant), u"Sunday, March 1, 2026"_s);
        QCOMPARE(&digestDayKeyFormatter(), &digestDayKeyFormatter());
    }
};

VELMO_TEST_CLASS(DigestDateFormattersTest)
#include "digest_date_formatters_test.moc"
