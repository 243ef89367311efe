/*
 * Checks that encodeRecordCompact, which writes a record straight to compact JSON text, gives byte
 * for byte what encodeRecord followed by QJsonDocument's compact output gives. This is checked for
 * real records and for a Sample struct, in both date codings. Both paths must also fail on NaN or
 * infinity. Records expose their fields through a static forEachField that calls a visitor with
 * each key, the member and an optional tag such as orEmpty.
 */
#include "records/compact_record_json.h"
#include "records/digest/velmo_plus_template.h"
#include "records/tasks/commitment.h"
#include "records/tasks/waiting_on.h"

#include "test_case.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <limits>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// Keys out of byte order, with capitals and underscores, and every kind of
// flat field.
struct Sample
{
    QString zeta{};
    qint64 count = 0;
    double share = 0;
    std::optional<double> spare{};
    VelmoPlusTemplate kind = VelmoPlusTemplate::stocks;
    QString Upper{};
    QString note{};
    std::optional<QUuid> under_score{};

    // Self is deduced, so one body serves both const records for encoding and mutable ones.
    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("zeta", s.zeta);
        f("count", s.count);
        f("share", s.share);
        f("spare", s.spare);
        f("kind", s.kind);
        f("Upper", s.Upper);
        // The note field carries the orEmpty tag, so both encoders must handle that tag the same
        // way.
        f("note", s.note, orEmpty);
        f("under_score", s.under_score);
    }
};

template<typename T>
std::optional<QByteArray> qtBytes(const T &record, DateCoding coding)
{
    const std::optional<QJsonObject> object = encodeRecord(record, coding);
    // An encode failure is passed on as none, so it compares equal to the compact encoder's own
    // failure.
    if (!object)
        return std::nullopt;
    return QJsonDocument(*object).toJson(QJsonDocument::Compact);
}

QDateTime at(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

// Holds characters that JSON writing must escape or handle specially: quote, backslash, tab, NUL,
// an accented letter, a character outside the basic plane, a lone surrogate and a newline.
const QString awkward = u"quote \" slash \\ tab\t nul "_s + QChar(0) + u" é 🙂 lone "_s + QChar(0xD800) + u"\n"_s;

} // namespace

class CompactRecordJsonTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // The stored ledgers are compared byte for byte with what was stored
    // before: the compact form must be the bytes QJsonDocument writes.
    void writesTheBytesQJsonDocumentWrites()
    {
        const QUuid id = QUuid::fromString(u"{6f1d8b8e-3c1a-4d2b-9e4f-0a1b2c3d4e5f}"_s);
        // One timestamp after the epoch and one before it, both with milliseconds, to test the
        // date codings.
        WaitingOn waiting{id, u"guid-1"_s, awkward, u"Ana"_s, std::nullopt, u"e"_s, at(1'700'000'000'123),
                          at(-5'000'000'000)};
        // Default-constructed, so every field is at its default.
        WaitingOn bare;
        Commitment commitment{id, u"g"_s, u"Send the deck"_s, at(1'800'000'000'500), std::nullopt, u"+1 555"_s,
                              std::nullopt, awkward, true, at(0), std::nullopt};
        // The qint64 minimum, 0.1, which has no short exact binary form, and 1e300 test how
        // numbers are written.
        Sample sample{u"z"_s, std::numeric_limits<qint64>::min(), 0.1, 1e300, VelmoPlusTemplate::horoscope,
                      u"U"_s, QString(), QUuid::createUuid()};
        // One above 2^53, the first integer a double cannot hold exactly, together with an empty
        // string and a negative whole double.
        Sample whole{u""_s, 9'007'199'254'740'993, -2.0, std::nullopt, VelmoPlusTemplate::custom, u"U"_s, u"n"_s,
                     std::nullopt};

        for (const DateCoding coding : {DateCoding::referenceSeconds, DateCoding::backendTimestamp}) {
            QCOMPARE(encodeRecordCompact(waiting, coding), qtBytes(waiting, coding));
            QCOMPARE(encodeRecordCompact(bare, coding), qtBytes(bare, coding));
            QCOMPARE(encodeRecordCompact(commitment, coding), qtBytes(commitment, coding));
            QCOMPARE(encodeRecordCompact(sample, coding), qtBytes(sample, coding));
            QCOMPARE(encodeRecordCompact(whole, coding), qtBytes(whole, coding));
        }
    }

    void aNumberJsonCannotHoldFailsTheRecord()
    {
        // NaN and infinity must each make both encoders return none rather than write text that is
        // not JSON.
        for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
            Sample sample;
            sample.spare = bad;
            QVERIFY(!encodeRecordCompact(sample, DateCoding::referenceSeconds));
            QVERIFY(!qtBytes(sample, DateCoding::referenceSeconds));
        }
    }
};

VELMO_TEST_CLASS(CompactRecordJsonTest)
#include "compact_record_json_test.moc"
