/*
 * Checks that UsageMeter adds filtered messages, surfaced flags and scans per user and per local
 * month in the defaults store. Each test records scans through recordScan and reads the stored
 * JSON back with stored, which parses DefaultsStore bytes into a MonthUsage. Further tests cover
 * the month boundary at local midnight, replacing unreadable stored values with a fresh record,
 * and the exact JSON keys.
 */
#include "scanner/run/usage_meter.h"

#include "manual_clock.h"
#include "test_case.h"

#include "foundation/debug_log.h"
#include "platform/defaults_store.h"

#include <QJsonDocument>
#include <QTest>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

// Lets MonthUsage be held in a QVariant.
Q_DECLARE_METATYPE(velmo::UsageMeter::MonthUsage)

namespace {

const QUuid user = QUuid::fromString(u"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"_s);
// The key for this user's March record: the UUID in upper case without braces, then the year and
// month.
const QString userMarch = u"usage.0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.2026-03"_s;

UsageMeter::MonthUsage stored(const QString &key)
{
    const QJsonDocument document = QJsonDocument::fromJson(DefaultsStore::standard().value(key).toByteArray());
    // A missing or unreadable value becomes all -1, which no expected record equals, so a failed
    // read can't pass as zero usage.
    return UsageMeter::MonthUsage::fromJson(document.object()).value_or(UsageMeter::MonthUsage{-1, -1, -1});
}

} // namespace

class UsageMeterTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void scansOfOneMonthAddUp()
    {
        const QDateTime march = QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone::utc());
        QCOMPARE(UsageMeter::recordScan(user, 400, 8, march), (UsageMeter::MonthUsage{400, 8, 1}));
        // Five days later is still March: 400 + 12 = 412 messages, 8 + 1 = 9 flags, two scans.
        QCOMPARE(UsageMeter::recordScan(user, 12, 1, march.addDays(5)), (UsageMeter::MonthUsage{412, 9, 2}));
        // Negative counts add nothing, the scan still counts.
        QCOMPARE(UsageMeter::recordScan(user, -5, -1, march), (UsageMeter::MonthUsage{412, 9, 3}));
        QCOMPARE(stored(userMarch), (UsageMeter::MonthUsage{412, 9, 3}));
        // The record is stored as bytes, not as a string.
        QCOMPARE(DefaultsStore::standard().kind(userMarch), DefaultsStore::Kind::Data);
        const QString last = debugLogLines().last();
        // Drops the log prefix up to "] " and checks the summary line.
        QCOMPARE(last.mid(last.indexOf(u"] "_s) + 2),
                 u"📊 Usage 2026-03: filtered 412 msgs · 9 flags surfaced · 3 scans"_s);

        // Without a user the scan counts under "anon".
        UsageMeter::recordScan(std::nullopt, 7, 0, march);
        QCOMPARE(stored(u"usage.anon.2026-03"_s), (UsageMeter::MonthUsage{7, 0, 1}));
    }

    void theMonthTurnsAtLocalMidnight()
    {
        clock().setTimeZone(QTimeZone("America/New_York"));
        // 00:30 on 1 March in New York is still February in UTC.
        const QDateTime justAfter = QDateTime(QDate(2026, 3, 1), QTime(5, 30), QTimeZone::utc());
        const QDateTime justBefore = justAfter.addSecs(-3600);
        // One hour earlier is 04:30 UTC, before local midnight, so still February.
        QCOMPARE(UsageMeter::monthKey(justBefore), u"2026-02"_s);
        QCOMPARE(UsageMeter::monthKey(justAfter), u"2026-03"_s);

        UsageMeter::recordScan(user, 10, 1, justBefore);
        // February's counts do not carry over; the March record starts with this scan.
        QCOMPARE(UsageMeter::recordScan(user, 3, 0, justAfter), (UsageMeter::MonthUsage{3, 0, 1}));
        QCOMPARE(stored(userMarch), (UsageMeter::MonthUsage{3, 0, 1}));
    }

    void anUnreadableValueIsReplaced_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("not JSON") << QVariant(QByteArray("{scans: 3"));
        QTest::newRow("lacks a key") << QVariant(QByteArray(R"({"messagesFiltered":5,"flagsSurfaced":1})"));
        QTest::newRow("not a number") << QVariant(QByteArray(R"({"messagesFiltered":"5","flagsSurfaced":1,"scans":2})"));
        QTest::newRow("not a whole number") << QVariant(QByteArray(R"({"messagesFiltered":5.5,"flagsSurfaced":1,"scans":2})"));
        QTest::newRow("not bytes") << QVariant(QString::fromLatin1(R"({"messagesFiltered":5,"flagsSurfaced":1,"scans":2})"));
    }

    void anUnreadableValueIsReplaced()
    {
        QFETCH(QVariant, value);
        DefaultsStore::standard().setValue(userMarch, value);
        const QDateTime march = QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone::utc());
        // Each unreadable value loads as an empty record.
        QCOMPARE(UsageMeter::load(userMarch), UsageMeter::MonthUsage{});
        // A scan over an unreadable value starts from zero.
        QCOMPARE(UsageMeter::recordScan(user, 20, 2, march), (UsageMeter::MonthUsage{20, 2, 1}));
        QCOMPARE(stored(userMarch), (UsageMeter::MonthUsage{20, 2, 1}));
    }

    void recordJsonHasExactlyTheThreeKeys()
    {
        // Comparing the whole object fails on any extra or missing key.
        QCOMPARE(UsageMeter::MonthUsage({1, 2, 3}).toJson(),
                 (QJsonObject{{u"messagesFiltered"_s, 1}, {u"flagsSurfaced"_s, 2}, {u"scans"_s, 3}}));
    }
};

VELMO_TEST_CLASS(UsageMeterTest)

#include "usage_meter_test.moc"
