/*
 * Tests the filter-health code end to end. ManagedProxyState turns a failed proxy reply's status
 * and body into a FilterFallbackReason, and counts fall-throughs and network error codes for each
 * scan. degradedScanVerdict judges a finished scan. The degraded-reason banner writes a reason key
 * and a dismissed key to DefaultsStore, and DegradedFilterNotifier announces each real change.
 * bannerText and proxyResetTimeText render messages against the test clock's zone.
 * ManagedProxyState::shared, DefaultsStore::standard, DegradedFilterNotifier::shared and clock()
 * are process-wide, so a test must clear or overwrite what earlier tests left.
 */
#include "ai/filter_fallback_reason.h"
#include "ai/managed_proxy_state.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace velmo;

// Registering these types lets QTest::addColumn and QFETCH carry them through data rows, which the
// reason columns and the optional string columns need.
Q_DECLARE_METATYPE(velmo::FilterFallbackReason)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Writes straight to the defaults store, bypassing setDegradedReason, so a test can plant values
// that name no known reason, such as an unknown string or a number.
void storeRaw(const char *key, const QVariant &value)
{
    DefaultsStore::standard().setValue(QLatin1String(key), value);
}

// Returns an invalid QVariant when the key is absent, which the banner tests check with isValid to
// prove a key was removed.
QVariant stored(const char *key)
{
    return DefaultsStore::standard().value(QLatin1String(key));
}

// Builds instants pinned to UTC, so expected reset times do not depend on the machine's zone.
QDateTime utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

} // namespace

class FilterHealthTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void proxyFailuresAreClassifiedStatusFirst_data();
    void proxyFailuresAreClassifiedStatusFirst();
    void errorCodeSummaryOrdersByCountThenCode();
    void scanCountsResetButErrorCodesWaitForTheSummary();
    void degradedScanVerdict_data();
    void degradedScanVerdict();
    void bannerFollowsSetDismissSetAgainSetAnotherClear();
    void unknownStoredReasonShowsNothingAndStaysUntilOverwritten();
    void notificationIsEmittedOnTheCallersThread();
    void fixedBannerTexts_data();
    void fixedBannerTexts();
    void budgetBannersNameTheLocalZone();
    void proxyResetIsTheNextMidnightUtc_data();
    void proxyResetIsTheNextMidnightUtc();
};

// The rows show the status is checked before the body. 401 and 403 mean authExpired whatever the
// body says, and 429 gives proxyDailyBudget only for a JSON object whose string error is
// daily_budget. A 400 is read from its error code, and everything else falls to providerError.
void FilterHealthTest::proxyFailuresAreClassifiedStatusFirst_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<FilterFallbackReason>("expected");

    QTest::newRow("401 beats the budget code") << 401 << QByteArray(R"({"error":"daily_budget"})")
                                               << FilterFallbackReason::authExpired;
    QTest::newRow("403 with no body") << 403 << QByteArray() << FilterFallbackReason::authExpired;
    QTest::newRow("429 daily budget") << 429 << QByteArray(R"({"error":"daily_budget"})")
                                      << FilterFallbackReason::proxyDailyBudget;
    QTest::newRow("500 empty body") << 500 << QByteArray() << FilterFallbackReason::providerError;
    QTest::newRow("400 invalid jwt") << 400 << QByteArray(R"({"error":"invalid_jwt"})")
                                     << FilterFallbackReason::authExpired;
    QTest::newRow("400 unauthorized") << 400 << QByteArray(R"({"error":"unauthorized"})")
                                      << FilterFallbackReason::authExpired;
    QTest::newRow("502 non-string error") << 502 << QByteArray(R"({"error":42})")
                                          << FilterFallbackReason::providerError;
    QTest::newRow("500 other code") << 500 << QByteArray(R"({"error":"upstream"})")
                                    << FilterFallbackReason::providerError;
    // Plain text, even the bare word daily_budget, is not an object, so the status alone decides
    // providerError.
    QTest::newRow("not json") << 429 << QByteArray("daily_budget") << FilterFallbackReason::providerError;
    QTest::newRow("json array") << 429 << QByteArray(R"(["daily_budget"])") << FilterFallbackReason::providerError;
}

void FilterHealthTest::proxyFailuresAreClassifiedStatusFirst()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(FilterFallbackReason, expected);

    ManagedProxyState state;
    // A fresh state has neither a stored reason nor counted fall-throughs.
    QVERIFY(!state.hasFallthroughs());
    // An earlier reason is replaced, not kept.
    state.classifyProxyFailure(expected == FilterFallbackReason::providerError ? 401 : 500, QByteArray());
    // The priming call above used a status that classifies differently from the expected reason,
    // so keeping the old reason would fail the next comparison.
    state.classifyProxyFailure(status, body);
    QCOMPARE(state.reason(), std::optional(expected));
    // A scan's finish takes the reason once; the next check sees none.
    QCOMPARE(state.takeReason(), std::optional(expected));
    QCOMPARE(state.reason(), std::nullopt);
    QCOMPARE(state.takeReason(), std::nullopt);
    state.classifyProxyFailure(status, body);
    // A classified failure alone counts as a fall-through.
    QVERIFY(state.hasFallthroughs());
    // The fall-through counter stays at zero, so hasFallthroughs must be looking at the pending
    // reason as well as the count.
    QCOMPARE(state.fallthroughSummary().total, qint64(0));
}

void FilterHealthTest::errorCodeSummaryOrdersByCountThenCode()
{
    ManagedProxyState state;
    QCOMPARE(state.drainErrorCodeSummary(), std::nullopt);
    for (qint64 code : {-1001, -1005, -1009, -1001, -1009})
        state.recordErrorCode(code);
    // The codes -1001 and -1009 both occur twice and -1005 once. Higher counts come first, and the
    // tie is broken by ascending code, so -1009 precedes -1001.
    QCOMPARE(state.drainErrorCodeSummary(), std::optional(QStringLiteral("-1009×2,-1001×2,-1005×1")));
    // Draining empties the record, so a second drain gives nothing and errorCodes is empty.
    QCOMPARE(state.drainErrorCodeSummary(), std::nullopt);
    QVERIFY(state.errorCodes().isEmpty());
}

void FilterHealthTest::scanCountsResetButErrorCodesWaitForTheSummary()
{
    // This is the shared instance, so whatever earlier tests left is reset and drained first.
    ManagedProxyState &state = ManagedProxyState::shared();
    state.resetForScan();
    state.drainErrorCodeSummary();

    state.recordFallthrough(QStringLiteral("network"));
    state.recordFallthrough(QStringLiteral("breaker"));
    state.recordFallthrough(QStringLiteral("network"));
    state.recordErrorCode(-1001);
    // Two "network" against one "breaker" gives a total of 3, with "network" as the top cause.
    QCOMPARE(state.fallthroughSummary(),
             (ManagedProxyState::FallthroughSummary{3, QStringLiteral("network")}));

    // resetForScan zeroes the fall-through counts but keeps the recorded error codes.
    state.resetForScan();
    QVERIFY(!state.hasFallthroughs());
    QCOMPARE(state.fallthroughSummary(), ManagedProxyState::FallthroughSummary{});
    // Codes recorded between scans are reported with the next summary.
    QCOMPARE(state.drainErrorCodeSummary(), std::optional(QStringLiteral("-1001×1")));
}

// In these rows, zero fall-throughs keeps the mode and drops the top cause. Any fall-through turns
// "managed" into "managed_degraded", while "byok" keeps its name. 3 of 12 is exactly a quarter and
// sets degraded, but 1 of 10 does not. With nothing reviewed, the degraded flag stays false.
void FilterHealthTest::degradedScanVerdict_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qint64>("fallthroughs");
    QTest::addColumn<qint64>("reviewed");
    QTest::addColumn<std::optional<QString>>("top");
    QTest::addColumn<QString>("expectedMode");
    QTest::addColumn<bool>("degraded");
    QTest::addColumn<std::optional<QString>>("expectedTop");

    const std::optional<QString> none;
    const std::optional<QString> network = QStringLiteral("network");
    const std::optional<QString> breaker = QStringLiteral("breaker");
    QTest::newRow("clean") << "managed" << qint64(0) << qint64(10) << none << "managed" << false << none;
    QTest::newRow("no fall-through drops the reason")
        << "managed" << qint64(0) << qint64(10) << network << "managed" << false << none;
    QTest::newRow("managed, below a quarter")
        << "managed" << qint64(1) << qint64(10) << network << "managed_degraded" << false << network;
    QTest::newRow("own key, a quarter") << "byok" << qint64(3) << qint64(12) << breaker << "byok" << true << breaker;
    QTest::newRow("nothing reviewed") << "managed" << qint64(2) << qint64(0) << network << "managed_degraded" << false
                                      << network;
}

void FilterHealthTest::degradedScanVerdict()
{
    QFETCH(QString, mode);
    QFETCH(qint64, fallthroughs);
    QFETCH(qint64, reviewed);
    QFETCH(std::optional<QString>, top);
    QFETCH(QString, expectedMode);
    QFETCH(bool, degraded);
    QFETCH(std::optional<QString>, expectedTop);

    QCOMPARE(velmo::degradedScanVerdict(mode, fallthroughs, reviewed, top),
             (DegradedScanVerdict{expectedMode, degraded, expectedTop}));
}

// The spy counts every emission of the shared notifier, so each step below checks whether that
// step announced a change.
void FilterHealthTest::bannerFollowsSetDismissSetAgainSetAnotherClear()
{
    QSignalSpy spy(&DegradedFilterNotifier::shared(), &DegradedFilterNotifier::degradedFilterStateChanged);

    clearDegradedReason(); // healthy already: silent
    QCOMPARE(spy.count(), 0);
    dismissDegradedReason(); // nothing to dismiss: silent
    QCOMPARE(spy.count(), 0);

    // The stored value is the reason's string form, and showing the reason is one change.
    setDegradedReason(FilterFallbackReason::invalidKey);
    QCOMPARE(visibleDegradedReason(), std::optional(FilterFallbackReason::invalidKey));
    QCOMPARE(stored(degradedReasonKey).toString(), QStringLiteral("invalid_key"));
    QCOMPARE(spy.count(), 1);

    // Dismissing hides the banner by copying the reason under the dismissed key, leaving the
    // reason key in place.
    dismissDegradedReason();
    QCOMPARE(visibleDegradedReason(), std::nullopt);
    QCOMPARE(stored(degradedDismissedKey).toString(), QStringLiteral("invalid_key"));
    QCOMPARE(spy.count(), 2);

    // The next scan finds the same reason: the dismissal holds, nothing is announced.
    setDegradedReason(FilterFallbackReason::invalidKey);
    QCOMPARE(visibleDegradedReason(), std::nullopt);
    QCOMPARE(spy.count(), 2);

    // A different reason removes the dismissal and shows the banner again.
    setDegradedReason(FilterFallbackReason::providerError);
    QCOMPARE(visibleDegradedReason(), std::optional(FilterFallbackReason::providerError));
    QVERIFY(!stored(degradedDismissedKey).isValid());
    QCOMPARE(spy.count(), 3);

    dismissDegradedReason();
    clearDegradedReason();
    QCOMPARE(visibleDegradedReason(), std::nullopt);
    QVERIFY(!stored(degradedReasonKey).isValid());
    QVERIFY(!stored(degradedDismissedKey).isValid());
    // Dismiss and clear each emit once, making five in total, and clearing removes both keys.
    QCOMPARE(spy.count(), 5);
}

// A stored value that names no reason makes the banner show nothing. Clearing and dismissing then
// leave that value in place and stay silent.
void FilterHealthTest::unknownStoredReasonShowsNothingAndStaysUntilOverwritten()
{
    QSignalSpy spy(&DegradedFilterNotifier::shared(), &DegradedFilterNotifier::degradedFilterStateChanged);
    storeRaw(degradedReasonKey, QStringLiteral("quota_gone"));
    storeRaw(degradedDismissedKey, QStringLiteral("quota_gone"));

    QCOMPARE(visibleDegradedReason(), std::nullopt);
    clearDegradedReason();
    dismissDegradedReason();
    QCOMPARE(stored(degradedReasonKey).toString(), QStringLiteral("quota_gone"));
    QCOMPARE(spy.count(), 0);

    // A number under the key names no reason either.
    storeRaw(degradedReasonKey, 3);
    QCOMPARE(visibleDegradedReason(), std::nullopt);

    // Setting a known reason replaces the planted value and removes the planted dismissal.
    setDegradedReason(FilterFallbackReason::noApiKey);
    QCOMPARE(visibleDegradedReason(), std::optional(FilterFallbackReason::noApiKey));
    QVERIFY(!stored(degradedDismissedKey).isValid());
    QCOMPARE(spy.count(), 1);
}

void FilterHealthTest::notificationIsEmittedOnTheCallersThread()
{
    DegradedFilterNotifier &notifier = DegradedFilterNotifier::shared();
    // The notifier lives on the main thread, so a queued receiver there runs in that thread's
    // event loop.
    QCOMPARE(notifier.thread(), QCoreApplication::instance()->thread());

    QThread *emittedOn = nullptr;
    // A direct connection runs in the emitting thread, so the lambda records where
    // setDegradedReason emitted from.
    const QMetaObject::Connection direct = connect(&notifier, &DegradedFilterNotifier::degradedFilterStateChanged,
                                                   &notifier, [&emittedOn] { emittedOn = QThread::currentThread(); },
                                                   Qt::DirectConnection);
    int queuedCalls = 0;
    QObject receiver;
    connect(&notifier, &DegradedFilterNotifier::degradedFilterStateChanged, &receiver,
            [&queuedCalls] {
                QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
                ++queuedCalls;
            },
            Qt::QueuedConnection);

    std::unique_ptr<QThread> worker(QThread::create([] { setDegradedReason(FilterFallbackReason::authExpired); }));
    worker->start();
    // The wait is bounded to 5000 ms so a hung worker fails the test instead of blocking it.
    QVERIFY(worker->wait(5000));
    // The notifier outlives this test, and the lambda holds a reference to a local, so the
    // connection is dropped before the local goes out of scope.
    disconnect(direct);

    QCOMPARE(emittedOn, worker.get());
    // QTRY_COMPARE spins the event loop until the queued call is delivered on the main thread.
    QTRY_COMPARE(queuedCalls, 1);
}

void FilterHealthTest::fixedBannerTexts_data()
{
    QTest::addColumn<FilterFallbackReason>("reason");
    QTest::addColumn<QString>("text");

    QTest::newRow("no key") << FilterFallbackReason::noApiKey
                            << "Cloud AI isn't active — running the keyword rules. Add your API key in Settings.";
    QTest::newRow("invalid key")
        << FilterFallbackReason::invalidKey
        << "Cloud AI key isn't working — running the keyword rules. Check your key in Settings.";
    QTest::newRow("provider error") << FilterFallbackReason::providerError
                                    << "Cloud AI was briefly unavailable — this scan filtered by the keyword rules. "
                                       "Normal cloud filtering resumes on the next successful scan.";
    QTest::newRow("auth expired")
        << FilterFallbackReason::authExpired
        << "You're signed out — sign in to resume cloud filtering. The keyword rules are still filtering.";
}

void FilterHealthTest::fixedBannerTexts()
{
    QFETCH(FilterFallbackReason, reason);
    QFETCH(QString, text);
    QCOMPARE(bannerText(reason), text);
}

// The daily budget banner names local midnight by its zone abbreviation. The proxy budget names
// the next UTC midnight in local time, which is 4 PM in PST because PST is UTC−8.
void FilterHealthTest::budgetBannersNameTheLocalZone()
{
    clock().setTimeZone(QTimeZone("America/Los_Angeles"));
    QCOMPARE(bannerText(FilterFallbackReason::dailyBudget),
             QStringLiteral("Daily AI limit reached — running the keyword rules until midnight PST."));
    QCOMPARE(bannerText(FilterFallbackReason::proxyDailyBudget),
             QStringLiteral("Daily cloud limit reached — Velmo is still scanning, but filtering by the keyword "
                            "rules until 4 PM PST, when the daily allowance resets."));

    // On July 1 Los Angeles is on daylight time, so the same banner reads PDT.
    clock().setNow(utc(2026, 7, 1, 12, 0, 0));
    QCOMPARE(bannerText(FilterFallbackReason::dailyBudget),
             QStringLiteral("Daily AI limit reached — running the keyword rules until midnight PDT."));

    clock().setTimeZone(QTimeZone::utc());
    QCOMPARE(bannerText(FilterFallbackReason::dailyBudget),
             QStringLiteral("Daily AI limit reached — running the keyword rules until midnight UTC."));
}

void FilterHealthTest::proxyResetIsTheNextMidnightUtc_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("text");

    // US clocks move forward on 2026-03-08, so the two midnights around it
    // read differently in Los Angeles.
    QTest::newRow("a second before midnight") << utc(2026, 3, 7, 23, 59, 59) << QByteArray("America/Los_Angeles")
                                              << "4 PM PST";
    // A reset exactly at midnight is not "next", so the target becomes March 9 00:00 UTC, which is
    // 5 PM PDT on March 8 (UTC−7).
    QTest::newRow("exactly midnight takes the next") << utc(2026, 3, 8, 0, 0, 0)
                                                     << QByteArray("America/Los_Angeles") << "5 PM PDT";
    // Midnight on January 16 UTC is 9 AM on January 16 in Tokyo (UTC+9).
    QTest::newRow("morning east of UTC") << utc(2026, 1, 15, 12, 0, 0) << QByteArray("Asia/Tokyo") << "9 AM JST";
    // The 12-hour form renders midnight as 12 AM.
    QTest::newRow("midnight in UTC") << utc(2026, 1, 15, 12, 0, 0) << QByteArray("UTC") << "12 AM UTC";
}

void FilterHealthTest::proxyResetIsTheNextMidnightUtc()
{
    QFETCH(QDateTime, date);
    QFETCH(QByteArray, zone);
    QFETCH(QString, text);
    QCOMPARE(proxyResetTimeText(date, QTimeZone(zone)), text);
}

VELMO_TEST_CLASS(FilterHealthTest)
#include "filter_health_test.moc"
