/*
 * Tests the record layer's text codings: reading and writing backend timestamps, the two
 * DateCoding modes for JSON dates, and UUID text round trips. Data-driven slots pair an input text
 * with its expected value, where an invalid QDateTime or false marks input the parser must refuse.
 */
#include "records/date_coding.h"
#include "records/uuid_text.h"

#include "test_case.h"

#include <QTest>
#include <QTimeZone>

using namespace velmo;

class RecordCodingTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void readsBackendTimestamps_data();
    void readsBackendTimestamps();
    void writesTimestampTexts();
    void referenceSecondsNeedAFiniteNumber();
    void uuidTexts_data();
    void uuidTexts();
};

namespace {

// Builds a UTC moment on 2026-01-15, the day every timestamp row uses, so rows differ only in the
// time of day.
QDateTime utc(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2026, 1, 15), QTime(h, m, s, ms), QTimeZone::utc());
}

} // namespace

void RecordCodingTest::readsBackendTimestamps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("Z, whole seconds") << "2026-01-15T12:00:00Z" << utc(12, 0, 0);
    QTest::newRow("milliseconds") << "2026-01-15T12:00:00.250Z" << utc(12, 0, 0, 250);
    // Extra fraction digits are cut rather than rounded: .123456 becomes 123 ms.
    QTest::newRow("microseconds, +00:00") << "2026-01-15T12:00:00.123456+00:00" << utc(12, 0, 0, 123);
    QTest::newRow("one fraction digit") << "2026-01-15T12:00:00.5Z" << utc(12, 0, 0, 500);
    // The offset is taken away to reach UTC: 14:30 at +02:30 is 12:00 UTC, and 07:00 at -05:00 in
    // the next row is too.
    QTest::newRow("positive offset") << "2026-01-15T14:30:00+02:30" << utc(12, 0, 0);
    QTest::newRow("negative offset, no colon") << "2026-01-15T07:00:00-0500" << utc(12, 0, 0);
    QTest::newRow("hours-only offset") << "2026-01-15T12:00:00+00" << utc(12, 0, 0);
    // Every row from here on must be refused; a time with no offset is not read as local time.
    QTest::newRow("no offset") << "2026-01-15T12:00:00" << QDateTime();
    QTest::newRow("day only") << "2026-01-15" << QDateTime();
    QTest::newRow("impossible day") << "2026-02-30T12:00:00Z" << QDateTime();
    QTest::newRow("year not digits") << "20x6-01-15T12:00:00Z" << QDateTime();
    QTest::newRow("signed year") << "-001-01-15T12:00:00Z" << QDateTime();
    QTest::newRow("space for T") << "2026-01-15 12:00:00Z" << QDateTime();
    QTest::newRow("trailing text") << "2026-01-15T12:00:00Zjunk" << QDateTime();
    QTest::newRow("offset out of range") << "2026-01-15T12:00:00+24:00" << QDateTime();
}

void RecordCodingTest::readsBackendTimestamps()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);

    const std::optional<QDateTime> parsed = parseBackendTimestamp(text);
    // A refused text must give no value at all, and an accepted one must equal the expected moment
    // to the millisecond.
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed)
        QCOMPARE(*parsed, expected);
}

void RecordCodingTest::writesTimestampTexts()
{
    // The moment is moved into Berlin time, so the writers must convert back to UTC and end in Z
    // rather than echo the local offset.
    const QDateTime moment = utc(12, 0, 5, 250).toTimeZone(QTimeZone("Europe/Berlin"));
    QCOMPARE(backendTimestampText(moment), QStringLiteral("2026-01-15T12:00:05.250Z"));
    QCOMPARE(wholeSecondsTimestampText(moment), QStringLiteral("2026-01-15T12:00:05Z"));
    QCOMPARE(encodeDate(moment, DateCoding::backendTimestamp).toString(), QStringLiteral("2026-01-15T12:00:05.250Z"));
    // Decoding what was encoded gives an equal moment, since QDateTime equality compares instants
    // across time zones.
    QCOMPARE(decodeDate(encodeDate(moment, DateCoding::backendTimestamp), DateCoding::backendTimestamp), moment);

    const QJsonValue seconds = encodeDate(QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 500), QTimeZone::utc()),
                                          DateCoding::referenceSeconds);
    // 2001-01-02 00:00:01.500 UTC is one day plus 1.5 s after the reference moment this implies,
    // so 86400 + 1.5.
    QCOMPARE(seconds.toDouble(), 86401.5);
}

void RecordCodingTest::referenceSecondsNeedAFiniteNumber()
{
    // Zero is a valid count of reference seconds. Each mode takes only its own JSON type: a text
    // in seconds mode and a number in timestamp mode both fail, and so does the huge 1e300.
    QVERIFY(decodeDate(QJsonValue(0.0), DateCoding::referenceSeconds));
    QVERIFY(!decodeDate(QJsonValue(1e300), DateCoding::referenceSeconds));
    QVERIFY(!decodeDate(QJsonValue(QStringLiteral("2026-01-15T12:00:00Z")), DateCoding::referenceSeconds));
    QVERIFY(!decodeDate(QJsonValue(123.0), DateCoding::backendTimestamp));
}

void RecordCodingTest::uuidTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");

    QTest::newRow("lower case") << "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b" << true;
    QTest::newRow("upper case") << "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B" << true;
    QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000" << true;
    // Braced, non-hexadecimal and empty texts must all be refused.
    QTest::newRow("braces") << "{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}" << false;
    QTest::newRow("not hexadecimal") << "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4z" << false;
    QTest::newRow("empty") << "" << false;
}

void RecordCodingTest::uuidTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);

    const std::optional<QUuid> id = parseUuidText(text);
    QCOMPARE(id.has_value(), readable);
    // The writer gives upper case, so any readable text comes back as its own upper-case form.
    if (id)
        QCOMPARE(uuidText(*id), text.toUpper());
}

VELMO_TEST_CLASS(RecordCodingTest)
#include "record_coding_test.moc"
