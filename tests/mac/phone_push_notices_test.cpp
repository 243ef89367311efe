/*
 * Checks the phone push notices end to end: the title, body, URL and priority each notice kind
 * sends to a fake APNs server, how quiet hours pick loud or passive delivery, and the cases where
 * nothing is sent. Every notify call takes a user id and a PushAddressLookup, and the local Lookup
 * builds one that counts its calls, so a test can show the backend was never asked. setUp writes
 * the three apns.* keychain entries before each test. The notify coroutines are driven to
 * completion with QCoro::waitFor and return the delivery time, or an empty optional when nothing
 * was delivered.
 */
#include "mac/push/phone_push_notices.h"

#include "apns_test_key.h"
#include "fake_apns_server.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QTest>

#include <stdexcept>

using namespace velmo;

// Lets PushNoticeKind serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(velmo::PushNoticeKind)

namespace {

// The only id the scripted lookup answers for; any other id gets nullopt before the failure flag
// or the address is looked at.
const QUuid userId(QStringLiteral("{6f1c2a7e-1111-4d2b-9c3e-0a1b2c3d4e5f}"));

// A backend lookup that counts its calls and answers as scripted.
struct Lookup
{
    // Counted before any check, so a test can assert the lookup was consulted exactly once or not
    // at all.
    int calls = 0;
    // Defaults to a sandbox address with token "feedface", which is why a sent request goes to
    // /3/device/feedface.
    std::optional<PushAddress> address = PushAddress{QStringLiteral("feedface"), QStringLiteral("sandbox")};
    // When set, the lookup throws for userId instead of answering, standing for an unreachable
    // backend.
    bool fails = false;

    // The returned lambda captures this, so the Lookup must outlive the coroutine; each test keeps
    // it on the stack and waits synchronously.
    PushAddressLookup function()
    {
        return [this](QUuid id) -> QCoro::Task<std::optional<PushAddress>> {
            ++calls;
            if (id != userId)
                co_return std::nullopt;
            if (fails)
                throw std::runtime_error("backend unreachable");
            co_return address;
        };
    }
};

// Walks aps.alert in the recorded JSON body; a missing key yields an empty object, so a wrong
// payload shows up as a failed compare rather than a crash.
QJsonObject alertOf(const test::RecordedRequest &request)
{
    return request.json().object().value(QStringLiteral("aps")).toObject().value(QStringLiteral("alert")).toObject();
}

// Takes a plain function pointer, so only captureless lambdas fit; it starts from default
// VelmoSettings, applies the change and saves it, and the notify calls that follow run against
// those saved values.
void saveSettings(void (*change)(VelmoSettings &))
{
    VelmoSettings settings;
    change(settings);
    VelmoSettings::save(settings);
}

} // namespace

// Each private slot runs as one test, and a slot ending in _data supplies the rows for the slot of
// the same name.
class PhonePushNoticesTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void noticeTexts_data();
    void noticeTexts();
    void deliveryFollowsQuietHours_data();
    void deliveryFollowsQuietHours();
    void newItemsWithNoItemsReadsNothing();
    void switchedOffNoticesAskNothing();
    void missingOrFailedLookupEndsQuietly_data();
    void missingOrFailedLookupEndsQuietly();
    void refusedPushGivesNoTime();

protected:
    // Runs before every test so each send finds key id, team id and the p8 entry, which holds
    // m_key in PKCS#8 form.
    void setUp() override
    {
        KeychainStore::set("KEYID", QStringLiteral("apns.keyId"));
        KeychainStore::set("TEAMID", QStringLiteral("apns.teamId"));
        KeychainStore::set(m_key.pkcs8(), QStringLiteral("apns.p8"));
    }

    // Source of the p8 keychain value written in setUp.
    ApnsTestKey m_key;
};

// New items switch between singular and plural in the title, paused keeps its count in the body
// even at zero ("0 items waiting"), and the digest row's count is never used because
// notifyPhoneDailyVelmoReady takes none.
void PhonePushNoticesTest::noticeTexts_data()
{
    QTest::addColumn<PushNoticeKind>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("url");

    QTest::newRow("one new item") << PushNoticeKind::newItems << 1 << QStringLiteral("Velmoed 1 new item")
                                  << QStringLiteral("Tap to review.") << QStringLiteral("velmo://review");
    QTest::newRow("two new items") << PushNoticeKind::newItems << 2 << QStringLiteral("Velmoed 2 new items")
                                   << QStringLiteral("Tap to review.") << QStringLiteral("velmo://review");
    QTest::newRow("paused, one") << PushNoticeKind::scanPaused << 1 << QStringLiteral("Velmo paused scanning")
                                 << QStringLiteral("1 item waiting. Tap to resume.") << QStringLiteral("velmo://review");
    QTest::newRow("paused, two") << PushNoticeKind::scanPaused << 2 << QStringLiteral("Velmo paused scanning")
                                 << QStringLiteral("2 items waiting. Tap to resume.") << QStringLiteral("velmo://review");
    QTest::newRow("paused, none") << PushNoticeKind::scanPaused << 0 << QStringLiteral("Velmo paused scanning")
                                  << QStringLiteral("0 items waiting. Tap to resume.") << QStringLiteral("velmo://review");
    QTest::newRow("digest") << PushNoticeKind::dailyVelmoReady << 0 << QStringLiteral("Your morning velmo is ready ☀️")
                            << QStringLiteral("Tap to read today's velmo.") << QStringLiteral("velmo://velmo");
}

// Sends one notice of the row's kind to a fake server answering 200, then checks the single
// request's path, alert, url field and priority header.
void PhonePushNoticesTest::noticeTexts()
{
    QFETCH(PushNoticeKind, kind);
    QFETCH(int, count);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, url);
    test::FakeApnsServer apns;
    apns.answer(200);
    Lookup lookup;

    std::optional<QDateTime> delivered;
    // Each kind has its own entry point; only the digest call has no count argument.
    switch (kind) {
    case PushNoticeKind::newItems: delivered = QCoro::waitFor(notifyPhoneNewItems(count, userId, lookup.function())); break;
    case PushNoticeKind::scanPaused: delivered = QCoro::waitFor(notifyPhoneScanPaused(count, userId, lookup.function())); break;
    case PushNoticeKind::dailyVelmoReady: delivered = QCoro::waitFor(notifyPhoneDailyVelmoReady(userId, lookup.function())); break;
    }

    // The manual clock stands still, so a successful send must report exactly the clock's current
    // time.
    QCOMPARE(delivered, std::optional<QDateTime>(clock().now()));
    QCOMPARE(apns.requests().size(), 1);
    const test::RecordedRequest request = apns.requests().first();
    // The path is /3/device/ followed by the token the lookup returned.
    QCOMPARE(request.path, QStringLiteral("/3/device/feedface"));
    QCOMPARE(alertOf(request), (QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("body"), body}}));
    QCOMPARE(request.json().object().value(QStringLiteral("url")).toString(), url);
    // At noon only the new-items notice is passive.
    QCOMPARE(request.header("apns-priority"), kind == PushNoticeKind::newItems ? QByteArray("5") : QByteArray("10"));
}

void PhonePushNoticesTest::deliveryFollowsQuietHours_data()
{
    QTest::addColumn<PushNoticeKind>("kind");
    QTest::addColumn<bool>("quietHours");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("loud");

    // The four digest rows pin both edges of the quiet window: 21:59 loud, 22:00 passive, 05:59
    // passive, 06:00 loud, so quiet hours run from 22:00 inclusive to 06:00 exclusive, across
    // midnight.
    QTest::newRow("digest 21:59") << PushNoticeKind::dailyVelmoReady << true << QTime(21, 59) << true;
    QTest::newRow("digest 22:00") << PushNoticeKind::dailyVelmoReady << true << QTime(22, 0) << false;
    QTest::newRow("digest 05:59") << PushNoticeKind::dailyVelmoReady << true << QTime(5, 59) << false;
    QTest::newRow("digest 06:00") << PushNoticeKind::dailyVelmoReady << true << QTime(6, 0) << true;
    // With quiet hours off, a paused notice is loud even at 03:00.
    QTest::newRow("paused 03:00, quiet hours off") << PushNoticeKind::scanPaused << false << QTime(3, 0) << true;
    QTest::newRow("paused 23:00") << PushNoticeKind::scanPaused << true << QTime(23, 0) << false;
    // New-items notices are passive whether quiet hours are on or off.
    QTest::newRow("new items noon") << PushNoticeKind::newItems << true << QTime(12, 0) << false;
    QTest::newRow("new items, quiet hours off") << PushNoticeKind::newItems << false << QTime(12, 0) << false;
}

// pushDeliveryOptions is checked directly as a function of kind, settings and time, without
// sending anything.
void PhonePushNoticesTest::deliveryFollowsQuietHours()
{
    QFETCH(PushNoticeKind, kind);
    QFETCH(bool, quietHours);
    QFETCH(QTime, time);
    QFETCH(bool, loud);
    // Local time decides, not UTC.
    const QTimeZone zone("America/New_York");
    clock().setTimeZone(zone);
    VelmoSettings settings;
    settings.quietHoursEnabled = quietHours;

    // The time is built in the same zone as the clock, so each boundary row sits at a local
    // wall-clock time.
    const PushDeliveryOptions options = pushDeliveryOptions(kind, settings, QDateTime(QDate(2026, 1, 15), time, zone));

    QCOMPARE(options, loud ? PushDeliveryOptions::loud() : PushDeliveryOptions::passive());
    // Also pins that the passive preset carries the interruption level "passive".
    QCOMPARE(PushDeliveryOptions::passive().interruptionLevel, std::optional<QString>(QStringLiteral("passive")));
}

// Zero new items returns empty before the lookup is called or APNs is contacted.
void PhonePushNoticesTest::newItemsWithNoItemsReadsNothing()
{
    test::FakeApnsServer apns;
    Lookup lookup;
    QCOMPARE(QCoro::waitFor(notifyPhoneNewItems(0, userId, lookup.function())), std::optional<QDateTime>());
    QCOMPARE(lookup.calls, 0);
    QVERIFY(apns.requests().isEmpty());
}

// With the new-items and morning notices switched off in saved settings, both calls return empty
// with no lookup call and no request.
void PhonePushNoticesTest::switchedOffNoticesAskNothing()
{
    test::FakeApnsServer apns;
    Lookup lookup;
    saveSettings([](VelmoSettings &s) {
        s.newItemsNotificationEnabled = false;
        s.morningVelmoNotificationEnabled = false;
    });

    QCOMPARE(QCoro::waitFor(notifyPhoneNewItems(3, userId, lookup.function())), std::optional<QDateTime>());
    QCOMPARE(QCoro::waitFor(notifyPhoneDailyVelmoReady(userId, lookup.function())), std::optional<QDateTime>());
    QCOMPARE(lookup.calls, 0);
    QVERIFY(apns.requests().isEmpty());
}

// Three ways the address can be unusable: the lookup throws, it returns no address, or it returns
// an address whose token is empty.
void PhonePushNoticesTest::missingOrFailedLookupEndsQuietly_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("hasAddress");
    QTest::addColumn<QString>("token");

    QTest::newRow("lookup fails") << true << true << QStringLiteral("feedface");
    // The token column is unused when hasAddress is false.
    QTest::newRow("no users row") << false << false << QString();
    QTest::newRow("empty token") << false << true << QString();
}

// Each case still calls the lookup exactly once, sends nothing, returns empty and writes no log
// line mentioning APNs.
void PhonePushNoticesTest::missingOrFailedLookupEndsQuietly()
{
    QFETCH(bool, fails);
    QFETCH(bool, hasAddress);
    QFETCH(QString, token);
    test::FakeApnsServer apns;
    Lookup lookup;
    lookup.fails = fails;
    lookup.address = hasAddress ? std::optional<PushAddress>(PushAddress{token, QStringLiteral("sandbox")}) : std::nullopt;

    QCOMPARE(QCoro::waitFor(notifyPhoneScanPaused(2, userId, lookup.function())), std::optional<QDateTime>());
    QCOMPARE(lookup.calls, 1);
    QVERIFY(apns.requests().isEmpty());
    for (const QString &line : debugLogLines())
        QVERIFY2(!line.contains(QStringLiteral("APNs")), qPrintable(line));
}

// A 403 answer with a reason gives no delivery time, and exactly one request is made, so a refusal
// is not retried.
void PhonePushNoticesTest::refusedPushGivesNoTime()
{
    test::FakeApnsServer apns;
    apns.answer(403, QByteArray("InvalidProviderToken"));
    Lookup lookup;
    QCOMPARE(QCoro::waitFor(notifyPhoneDailyVelmoReady(userId, lookup.function())), std::optional<QDateTime>());
    QCOMPARE(apns.requests().size(), 1);
}

VELMO_TEST_CLASS(PhonePushNoticesTest)
#include "phone_push_notices_test.moc"
