/*
 * Exercises the application state's scan scheduling and scan run against a fake backend, a fixture
 * Messages database and a scanner whose result each test sets. setUp pins the locale, points the
 * pmset path at a file that does not exist, marks today's digest as made, and builds a fresh
 * state. That state is wired to ScriptedScanner, an away sender that refuses, a new-items hook
 * that records counts and a footprint reader that reports nothing. Tests drive the state either
 * through start() and the fake clock's timers or by calling the tick and scanNow coroutines
 * directly. They then check scanner counts, log lines, defaults keys and backend rows.
 */
#include "state_backend_case.h"

#include "../mac/apns_test_key.h"
#include "chat_db_fixture.h"
#include "fake_apns_server.h"
#include "held_instance_lock.h"
#include "recording_notifier.h"

#include "ai/cloud_budget.h"
#include "digest/velmo_scheduler.h"
#include "app_state/rules/scan_cadence.h"
#include "app_state/rules/scan_notices.h"
#include "foundation/settings/app_data_directory.h"
#include "foundation/time/clock.h"
#include "mac/messages/away_message_sending.h"
#include "mac/power/sleep_settings.h"
#include "platform/defaults_store.h"
#include "scanner/scanner_service.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

// Registers both types with Qt's meta-type system so QTest data columns and QFETCH can carry them
// in the data-driven tests below.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(velmo::ScanErrorReason)

namespace velmo::test {

namespace {

// A scanner that answers a set result, optionally held until released, and
// counts its scans.
class ScriptedScanner final : public ScannerService
{
    Q_OBJECT
public:
    // Passes no chat database to the base, since the overridden scan never reads one.
    ScriptedScanner()
        : ScannerService(std::nullopt)
    {
    }

    // Ignores the service, target and progress arguments. Each accepted call bumps scans and
    // records manual before any wait, so a test can count a held scan at once. With hold set, the
    // call suspends until release() emits released, and running stays true meanwhile so an
    // overlapping call gets the refusal. It returns whatever result the test stored.
    QCoro::Task<ScanResult> scan(SupabaseService *, std::optional<QString>, bool manual, Progress) override
    {
        // Refuses a second scan as the real one does.
        if (running)
            co_return ScanResult::refused(u"Scan already in progress."_s);
        ++scans;
        lastManual = manual;
        running = true;
        if (hold)
            co_await qCoro(this, &ScriptedScanner::released);
        running = false;
        co_return result;
    }

    // Clears hold before emitting, so a scan started after release returns at once; the emit
    // resumes a scan that is already suspended on released.
    void release()
    {
        hold = false;
        emit released();
    }

    // Counts accepted scans only; a refused overlapping call does not add to it.
    int scans = 0;
    // Manual flag of the most recent accepted scan; stays false until one runs.
    bool lastManual = false;
    bool hold = false;
    bool running = false;
    // Default-constructed until a test fills in the fields it needs, such as itemsInserted or
    // errorReason.
    ScanResult result;

signals:
    void released();
};

// Never reached: away mode is off in these tests.
class RefusingSender final : public AwayMessageSending
{
public:
    QCoro::Task<AwaySendResult> sendViaMessages(QString, QString) override
    {
        co_return AwaySendResult{AwaySendResult::Kind::Failed, u"test"_s};
    }
};

// A send that takes the whole 90 s confirmation window of clock time, then
// answers unconfirmed.
class SlowSender final : public AwayMessageSending
{
public:
    // Records the handle first, so a test can see the send has started. It then waits 90 s through
    // ClockDelay, which only completes once the test has advanced its clock by that much (60 s and
    // then 30 s in aSlowManualSendIsNotRepeatedByTheNextPoll).
    QCoro::Task<AwaySendResult> sendViaMessages(QString, QString handle) override
    {
        sent.append(handle);
        ClockDelay window;
        co_await window.wait(std::chrono::seconds(90));
        co_return AwaySendResult::unconfirmed();
    }

    // Handles in the order they were sent; the slow-send test expects exactly one entry.
    QStringList sent;
};

} // namespace

// Start-up, the scan timers and their ticks, and the scan run with its
// follow-ups, over the fake backend and a scripted scanner.
class ScanRunTest : public StateBackendCase
{
    Q_OBJECT

private:
    // Points at the scanner last given to the state in rebuildState; a rebuild replaces it.
    ScriptedScanner *m_scanner = nullptr;
    // Fixture Messages database; tearDown resets it after the base tear-down.
    std::unique_ptr<ChatDbFixture> m_messages;
    // One entry per new-items notice, holding the count the state passed.
    QList<int> m_notices;

    void setUp() override
    {
        // Runs first, since rebuildState reads the environment of the state it creates.
        StateBackendCase::setUp();
        // The English US locale keeps formatted output fixed, for example the grouped 1,612,345 in
        // budgetNotices and the 12-hour quiet-hours text.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // No test runs the machine's real pmset tool; tearDown clears the path again.
        setPmsetPath(u"/nonexistent/pmset"_s);
        m_notices.clear();
        // Today's digest counts as made, so the scheduler that start() runs
        // generates nothing here.
        VelmoScheduler::markRanToday();
        m_messages = std::make_unique<ChatDbFixture>();
        rebuildState(m_messages->path());
    }

    void tearDown() override
    {
        // The base tear-down runs before the fixture is dropped. The process-wide pmset path and
        // default locale are then put back, so later test classes do not inherit them.
        StateBackendCase::tearDown();
        m_messages.reset();
        setPmsetPath({});
        QLocale::setDefault(QLocale::c());
    }

    // A fresh state over the given Messages database and the scripted scanner.
    void rebuildState(const QString &messagesPath)
    {
        // Copies the current environment, so only the Messages path differs in the new state.
        AppState::Environment environment = m_state->environment();
        environment.messagesDatabasePath = messagesPath;
        // Assigning the unique_ptr destroys the previous state.
        m_state = std::make_unique<AppState>(environment);
        // A new scanner per state, so scans, hold and result start from zero.
        m_scanner = new ScriptedScanner;
        m_state->setScanner(m_scanner);
        m_state->setAwaySenderFactory([](const ChatDatabase &) { return std::make_shared<RefusingSender>(); });
        // The notice must arrive while the scan is still marked running; one sent after the scan
        // ends fails the test inside the hook.
        m_state->setNewItemsNotice([this](int count) {
            QVERIFY(m_state->isScanning());
            m_notices.append(count);
        });
        // Reports no footprint, so the scan run takes no memory reading from the process.
        m_state->setFootprintReader([] { return std::optional<qint64>(); });
    }

    void saveSettings(ScanCadence cadence, bool away = false, bool quietHours = true)
    {
        // Loads before changing the three fields, so other settings keep what earlier steps saved;
        // quiet hours default to on.
        VelmoSettings settings = VelmoSettings::load();
        settings.scanCadence = cadence;
        settings.awayModeEnabled = away;
        settings.quietHoursEnabled = quietHours;
        VelmoSettings::save(settings);
    }

    void setUsersColumn(const QString &column, const QJsonValue &value)
    {
        QJsonObject row = m_store->rows(u"users"_s).value(0);
        row.insert(column, value);
        m_store->addRows(u"users"_s, {row});
    }

    // Undefined when users has no row or the row lacks the column, which compares unequal to both
    // QJsonValue(true) and QJsonValue(false).
    QJsonValue usersColumn(const QString &column) const { return m_store->rows(u"users"_s).value(0).value(column); }

    // Given in UTC on a fixed day; the quiet-hours tests treat it as local time, so 22:30 falls
    // inside quiet hours and 21:59 does not.
    void setLocalTime(QTime time) { clock().setNow(QDateTime(QDate(2026, 1, 15), time, Qt::UTC)); }

    // Seconds until the state's scan timer fires; -1 when it does not run.
    qint64 secondsToScanTick()
    {
        // dueOf returns the timer's next fire time on the fake clock, or nothing when the timer is
        // stopped. For example, a 15-minute cadence armed now gives 900.
        const std::optional<QDateTime> due = clock().dueOf(m_state->scanTimer());
        return due ? clock().now().secsTo(*due) : -1;
    }

    // Today's digest, so that the start-up reload generates none.
    void addTodaysDigest()
    {
        // Both the row date and the content date come from the fake clock, so the row matches
        // today; the content carries empty lists.
        m_store->addRows(u"daily_velmos"_s,
                         {QJsonObject{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                      {u"user_id"_s, m_user.toString(QUuid::WithoutBraces)},
                                      {u"date"_s, clock().now().toString(u"yyyy-MM-dd"_s)},
                                      {u"content_json"_s, QJsonObject{{u"date"_s, clock().now().toString(u"yyyy-MM-dd"_s)},
                                                                      {u"greeting"_s, u"Good morning"_s},
                                                                      {u"onYourPlate"_s, QJsonArray()},
                                                                      {u"news"_s, QJsonArray()}}},
                                      {u"generated_at"_s, FakeTableStore::backendTimestamp(clock().now())}}});
    }

    // Lets the start-up tasks finish before the state goes.
    void settleStartup()
    {
        // QTRY_COMPARE processes events while it polls, so the start-up coroutines can run to
        // completion here.
        QTRY_COMPARE(AppState::backgroundTasksRunning(), 0);
    }

private slots:
    // Expected seconds: every 15 minutes gives 900, hourly gives 3600 and thrice polls every 300.
    // With away on, a missing, zero, negative or non-number minutes value falls back to 240 (4
    // min), while a valid 2 gives 120.
    void scanTimerIntervalFollowsCadenceAndAway_data()
    {
        QTest::addColumn<ScanCadence>("cadence");
        QTest::addColumn<bool>("away");
        QTest::addColumn<QVariant>("awayMinutes");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("every 15 minutes") << ScanCadence::every15Min << false << QVariant() << 900LL;
        QTest::newRow("hourly") << ScanCadence::hourly << false << QVariant() << 3600LL;
        QTest::newRow("thrice") << ScanCadence::thrice << false << QVariant() << 300LL;
        QTest::newRow("away, minutes 0") << ScanCadence::hourly << true << QVariant(0) << 240LL;
        QTest::newRow("away, minutes absent") << ScanCadence::every15Min << true << QVariant() << 240LL;
        QTest::newRow("away, minutes -3") << ScanCadence::thrice << true << QVariant(-3) << 240LL;
        QTest::newRow("away, minutes as text") << ScanCadence::hourly << true << QVariant(u"ten"_s) << 240LL;
        QTest::newRow("away, minutes 2") << ScanCadence::hourly << true << QVariant(2) << 120LL;
    }

    void scanTimerIntervalFollowsCadenceAndAway()
    {
        QFETCH(ScanCadence, cadence);
        QFETCH(bool, away);
        QFETCH(QVariant, awayMinutes);
        QFETCH(qint64, seconds);
        saveSettings(cadence, away);
        // Writes the key only when the row supplies a value, so the absent case leaves it unset.
        if (awayMinutes.isValid())
            DefaultsStore::standard().setValue(QLatin1String(awayCadenceMinutesKey), awayMinutes);
        m_state->scheduleScanTimer();
        QCOMPARE(secondsToScanTick(), seconds);
        // The logged poll minutes are seconds / 60 (240 → 4, 3600 → 60), and the away suffix
        // appears only with away on.
        QVERIFY(newLog().contains(u"Scan timer: "_s + (cadence == ScanCadence::hourly ? u"Hourly"_s
                                                        : cadence == ScanCadence::thrice ? u"3× daily"_s
                                                                                         : u"Every 15 minutes"_s)
                                  + u" (poll "_s + QString::number(seconds / 60) + u" min"_s
                                  + (away ? u" — AWAY cadence"_s : QString()) + u")."_s));
    }

    // Only the application holding this data folder's instance lock scans
    // the same account on a timer of its own; one holding another folder's
    // lock (a demonstration's) is not counted.
    void aSecondScannerHoldsThisFoldersLock()
    {
        const QString others = u"Other Velmo process(es): "_s;
        {
            // Held only inside this scope, so the demo folder's lock is released before the real
            // folder's lock is taken.
            HeldInstanceLock demonstration(appDataDirectory() + u"/demo"_s);
            QVERIFY(demonstration.isHeld());
            m_state->scheduleScanTimer();
            QVERIFY(!newLog().join(u'\n').contains(others));
        }
        // Held by this test process, so the log is expected to name this lock's pid followed by a
        // full stop.
        HeldInstanceLock application(appDataDirectory());
        QVERIFY(application.isHeld());
        m_state->scheduleScanTimer();
        // On failure, prints the whole new log.
        QVERIFY2(newLog().join(u'\n').contains(others + QString::number(application.pid()) + u'.'),
                 qPrintable(newLog().join(u'\n')));
    }

    void startSignedOutArmsOnlyTheScanTimer()
    {
        // Signed out, start records the open date and arms only the scan timer at the default 15
        // minutes. Thirty minutes of clock time later, the tick has neither queried users nor
        // scanned.
        QCoro::waitFor(m_state->start());
        QVERIFY(!m_state->session());
        QCOMPARE(m_state->lastUserOpenDate(), clock().now());
        QCOMPARE(secondsToScanTick(), 900);
        QVERIFY(!m_state->heartbeatTimer() && !m_state->scanRequestTimer());
        clock().advance(std::chrono::seconds(1800));
        QCoreApplication::processEvents();
        QVERIFY(m_store->requests(u"users"_s).isEmpty());
        QCOMPARE(m_scanner->scans, 0);
    }

    void startWithoutMessagesAccessLiftsThePauseButDoesNotScan()
    {
        // A Messages path that does not exist makes the state report needsFDA once started.
        rebuildState(u"/nonexistent/chat.db"_s);
        signIn({{u"scan_paused"_s, true}});
        addTodaysDigest();
        QCoro::waitFor(m_state->start());
        QVERIFY(m_state->needsFDA());
        QVERIFY(m_state->heartbeatTimer() && m_state->scanRequestTimer());
        // These follow-ups happen in background tasks after start returns, so they are polled for.
        QTRY_VERIFY(newLog().contains(u"Inactivity pause RESUMED (mac_launch)."_s));
        // Written on the signed-in user row; false here mirrors needsFDA being true.
        QTRY_COMPARE(usersColumn(u"fda_granted"_s), QJsonValue(false));
        QVERIFY(!m_state->scanPaused());
        QCOMPARE(m_scanner->scans, 0);
        QCOMPARE(m_state->lastUserOpenDate(), clock().now());
        // Waits for the start-up tasks before teardown destroys the state.
        settleStartup();
    }

    void launchScanKeepsOutOfQuietHours_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("away");
        QTest::addColumn<bool>("scans");
        // Quiet hours run from 22:00 up to 06:00: 22:30 and 05:59 skip the launch scan even with
        // away on, while 06:00 and 21:59 each scan once.
        QTest::newRow("22:30") << QTime(22, 30) << false << false;
        QTest::newRow("05:59, away on") << QTime(5, 59) << true << false;
        QTest::newRow("06:00") << QTime(6, 0) << false << true;
        QTest::newRow("21:59") << QTime(21, 59) << false << true;
    }

    void launchScanKeepsOutOfQuietHours()
    {
        QFETCH(QTime, time);
        QFETCH(bool, away);
        QFETCH(bool, scans);
        saveSettings(ScanCadence::every15Min, away);
        setLocalTime(time);
        signIn();
        addTodaysDigest();
        QCoro::waitFor(m_state->start());
        QVERIFY(!m_state->needsFDA());
        // Checked right after start() returns, so the launch scan, when due, has been started by
        // then; it is never manual.
        QCOMPARE(m_scanner->scans, scans ? 1 : 0);
        QVERIFY(!m_scanner->lastManual);
        settleStartup();
        QTRY_VERIFY(!m_state->isScanning());
    }

    void tickReschedulesWhenAwayWasSwitchedOnElsewhere()
    {
        saveSettings(ScanCadence::every15Min);
        signIn();
        m_state->scheduleScanTimer();
        saveSettings(ScanCadence::every15Min, true);
        // The tick is told it was armed for 15 minutes under every15Min. With away now saved, the
        // cadence maps to 4 minutes, so the tick logs the change, rearms at 240 s and skips
        // scanning on that tick.
        QCoro::waitFor(m_state->scheduledScanTick(15, ScanCadence::every15Min));
        QVERIFY(newLog().contains(u"Scan cadence changed 15m → 4m — rescheduling"_s));
        QCOMPARE(m_scanner->scans, 0);
        QCOMPARE(secondsToScanTick(), 240);
    }

    void thriceSlotInQuietHoursIsRecordedAndSkipped()
    {
        saveSettings(ScanCadence::thrice);
        signIn();
        // 04:50 lies inside quiet hours, and all three ticks fall in the same slot.
        setLocalTime(QTime(4, 50));
        for (int tick = 0; tick < 3; ++tick)
            QCoro::waitFor(m_state->scheduledScanTick(5, ScanCadence::thrice));
        // The slot is stored once and the skip is logged once, not once per tick.
        QCOMPARE(DefaultsStore::standard().value(QLatin1String(thriceLastSlotKey)).toString(), u"2026-01-15#0"_s);
        QCOMPARE(newLog().count(u"Scheduled scan skipped — quiet hours (10PM–6AM)."_s), 1);
        QCOMPARE(m_scanner->scans, 0);
    }

    void pausedTickScansOnlyAfterRecentPhoneActivity_data()
    {
        QTest::addColumn<qint64>("phoneOpenedAgo");
        QTest::addColumn<bool>("scans");
        // 9 and 11 minutes bracket the cutoff: only the phone open 540 s ago lifts the pause.
        QTest::newRow("9 minutes ago") << 540LL << true;
        QTest::newRow("11 minutes ago") << 660LL << false;
    }

    void pausedTickScansOnlyAfterRecentPhoneActivity()
    {
        QFETCH(qint64, phoneOpenedAgo);
        QFETCH(bool, scans);
        saveSettings(ScanCadence::every15Min);
        signIn({{u"scan_paused"_s, true},
                {u"ios_last_open"_s, FakeTableStore::backendTimestamp(clock().now().addSecs(-phoneOpenedAgo))}});
        // The pause is set both on the backend row and in the state. A recent ios_last_open lifts
        // it with the reason remote_activity, and that tick scans.
        m_state->setScanPaused(true);
        QCoro::waitFor(m_state->scheduledScanTick(15, ScanCadence::every15Min));
        QCOMPARE(m_scanner->scans, scans ? 1 : 0);
        QCOMPARE(m_state->scanPaused(), !scans);
        QCOMPARE(newLog().contains(u"Inactivity pause RESUMED (remote_activity)."_s), scans);
    }

    void phoneScanRequestIsObeyedOnce_data()
    {
        QTest::addColumn<int>("requestedSecondsAfterHandled");
        QTest::addColumn<int>("scans");
        // A request stamped at exactly the handled time counts as already handled; one a second
        // later is new.
        QTest::newRow("same second") << 0 << 0;
        QTest::newRow("a second later") << 1 << 1;
    }

    void phoneScanRequestIsObeyedOnce()
    {
        QFETCH(int, requestedSecondsAfterHandled);
        QFETCH(int, scans);
        const QDateTime handled(QDate(2026, 1, 15), QTime(10, 0), Qt::UTC);
        DefaultsStore::standard().setValue(QLatin1String(AppState::lastHandledScanRequestKey), handled);
        signIn({{u"scan_requested_at"_s,
                 FakeTableStore::backendTimestamp(handled.addSecs(requestedSecondsAfterHandled))}});
        // Two ticks in a row: the second sees the stamp written by the first, so a new request
        // scans exactly once, and as a manual scan.
        QCoro::waitFor(m_state->scanRequestTick());
        QCoro::waitFor(m_state->scanRequestTick());
        QCOMPARE(m_scanner->scans, scans);
        if (scans)
            QVERIFY(m_scanner->lastManual);
        QCOMPARE(newLog().count(u"Remote scan request from iPhone — scanning now."_s), scans);
    }

    void requestDuringAScanWaitsForALaterTick()
    {
        signIn({{u"scan_requested_at"_s, FakeTableStore::backendTimestamp(clock().now())}});
        // With a scan running, the tick must leave the handled stamp unwritten, so the request is
        // still new on the next tick.
        m_state->setIsScanning(true);
        QCoro::waitFor(m_state->scanRequestTick());
        QVERIFY(!DefaultsStore::standard().contains(QLatin1String(AppState::lastHandledScanRequestKey)));
        QVERIFY(!m_store->requests(u"users"_s).isEmpty()); // the away requests were read
        m_state->setIsScanning(false);
        QCoro::waitFor(m_state->scanRequestTick());
        QCOMPARE(m_scanner->scans, 1);
        // The stamp equals the request's time, which is the clock's now because the clock did not
        // move.
        QCOMPARE(AppState::readLastHandledScanRequest(), clock().now());
    }

    // The phone's send requests are polled every minute and a send may wait
    // 90 s for its confirmation: the poll in between neither reads the
    // requests again nor sends a second reply.
    void aSlowManualSendIsNotRepeatedByTheNextPoll()
    {
        const QString jane = u"+15550100001"_s;
        m_store->defineTable(u"away_send_requests"_s);
        m_store->defineTable(u"away_replies"_s);
        // A handle and a direct chat in the fixture, so the sender can resolve the phone number to
        // a conversation.
        const qint64 handle = m_messages->addHandle(jane);
        m_messages->addChat({u"iMessage;-;"_s + jane, ChatDbFixture::ChatStyle::Direct, {handle}});
        const auto sender = std::make_shared<SlowSender>();
        // Returns the same shared sender every time, so its sent list spans all polls.
        m_state->setAwaySenderFactory([sender](const ChatDatabase &) { return sender; });
        saveSettings(ScanCadence::hourly, true);
        const QUuid user = signIn();
        // A pending send request made a minute ago, for a trigger message ten minutes ago.
        m_store->addRows(u"away_send_requests"_s,
                         {QJsonObject{{u"id"_s, u"r1"_s},
                                      {u"user_id"_s, user.toString(QUuid::WithoutBraces)},
                                      {u"window_id"_s, u"W0"_s},
                                      {u"handle"_s, jane},
                                      {u"display_name"_s, u"Jane"_s},
                                      {u"trigger_message_at"_s, FakeTableStore::backendTimestamp(clock().now().addSecs(-600))},
                                      {u"requested_at"_s, FakeTableStore::backendTimestamp(clock().now().addSecs(-60))},
                                      {u"status"_s, u"pending"_s}}});

        // Kept unawaited: it suspends inside SlowSender's 90 s wait once sent has one entry.
        QCoro::Task<> first = m_state->scanRequestTick();
        QTRY_COMPARE(sender->sent.size(), 1);
        const qsizetype reads = m_store->requests(u"away_send_requests"_s).size();
        // After 60 s, still inside the first send's wait, the next poll must finish without
        // reading the requests table again.
        clock().advance(std::chrono::seconds(60));
        QCoro::Task<> second = m_state->scanRequestTick();
        QTRY_VERIFY(second.isReady());
        QCOMPARE(m_store->requests(u"away_send_requests"_s).size(), reads);
        // Another 30 s completes the 90 s wait, so the first tick can finish and mark the request.
        clock().advance(std::chrono::seconds(30));
        QCoro::waitFor(std::move(first));
        // A further poll after the send has finished must not send again either.
        QCoro::waitFor(m_state->scanRequestTick());

        QCOMPARE(sender->sent, QStringList{jane});
        const QJsonObject request = m_store->rows(u"away_send_requests"_s).value(0);
        QCOMPARE(request.value(u"status"_s).toString(), u"unconfirmed"_s);
        QCOMPARE(m_store->rows(u"away_replies"_s).size(), 1);
    }

    void junkHandledRequestCountsAsDistantPast()
    {
        DefaultsStore::standard().setValue(QLatin1String(AppState::lastHandledScanRequestKey), u"yesterday"_s);
        // An unparsable stored value reads as earlier than 1970, so any real request counts as
        // newer.
        QVERIFY(AppState::readLastHandledScanRequest() < QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    }

    void manualScanCooldown_data()
    {
        QTest::addColumn<int>("secondsSinceLast");
        QTest::addColumn<QString>("note");
        // The cooldown is 900 s: 899 s since the last scan leaves 1 s, and 14 s leaves 886 s,
        // shown as 14m 46s. At 900 s the scan runs with no note.
        QTest::newRow("899 s") << 899 << u"Just scanned — you can scan again in 1s."_s;
        QTest::newRow("14 s") << 14 << u"Just scanned — you can scan again in 14m 46s."_s;
        QTest::newRow("900 s") << 900 << QString();
    }

    void manualScanCooldown()
    {
        QFETCH(int, secondsSinceLast);
        QFETCH(QString, note);
        signIn();
        const QDateTime last = clock().now().addSecs(-secondsSinceLast);
        DefaultsStore::standard().setValue(QLatin1String(manualScanLastAtKey), last);
        QCoro::waitFor(m_state->scanNow(true));
        QCOMPARE(m_state->manualScanNote().value_or(QString()), note);
        QCOMPARE(m_scanner->scans, note.isEmpty() ? 1 : 0);
        // A refused scan keeps the earlier stamp; a scan that runs stamps the clock's now.
        QCOMPARE(lastManualScanDate(), note.isEmpty() ? clock().now() : last);
    }

    // An audit counts its cloud calls in the scan's window: no scan starts
    // under it, and a refused manual scan leaves its cooldown unstamped.
    void noScanStartsWhileAnAuditRuns()
    {
        signIn();
        m_state->setIsAuditing(true);
        QCoro::waitFor(m_state->scanNow(true));
        QCOMPARE(m_scanner->scans, 0);
        QVERIFY(!m_state->isScanning());
        QCOMPARE(m_state->manualScanNote(), std::optional(u"A scan audit is being built — scan again when it finishes."_s));
        QVERIFY(!DefaultsStore::standard().contains(QLatin1String(manualScanLastAtKey)));
        // Once the audit flag clears, the same manual call scans.
        m_state->setIsAuditing(false);
        QCoro::waitFor(m_state->scanNow(true));
        QCOMPARE(m_scanner->scans, 1);
    }

    // What falls due while the audit's save dialog is open is not lost: the
    // scheduled scans run once after it (and the away cycle that ends every
    // scan with them) and the phone's request stays pending until a tick
    // after it.
    void dueWorkWaitsForTheAudit()
    {
        // Away on makes the interval 240 s, so both timer ticks below fire 240 s apart while the
        // audit runs.
        saveSettings(ScanCadence::every15Min, true);
        m_store->defineTable(u"away_send_requests"_s);
        signIn({{u"scan_requested_at"_s, FakeTableStore::backendTimestamp(clock().now())}});
        m_state->scheduleScanTimer();
        m_state->setIsAuditing(true);

        for (int tick = 0; tick < 2; ++tick) {
            // Jumps the clock to the timer's due time, then waits for that tick's background work
            // to end.
            clock().advance(std::chrono::seconds(secondsToScanTick()));
            QTRY_COMPARE(AppState::backgroundTasksRunning(), 0);
        }
        QCoro::waitFor(m_state->scanRequestTick());
        QCOMPARE(m_scanner->scans, 0);
        QVERIFY(!DefaultsStore::standard().contains(QLatin1String(AppState::lastHandledScanRequestKey)));
        const QString log = newLog().join(u'\n');
        // Two waiting ticks produce the waiting line once, and the phone request's waiting line
        // also appears once.
        QCOMPARE(log.count(u"Scheduled scan waits — a scan audit is running"_s), 1);
        QCOMPARE(log.count(u"Remote scan request from iPhone waits — a scan audit is running."_s), 1);
        QVERIFY(!log.contains(u"Background scan ("_s));

        // Clearing the audit flag starts a single scheduled, non-manual scan for the ticks that
        // waited.
        m_state->setIsAuditing(false);
        QTRY_COMPARE(AppState::backgroundTasksRunning(), 0);
        QTRY_VERIFY(!m_state->isScanning());
        QCOMPARE(m_scanner->scans, 1);
        QVERIFY(!m_scanner->lastManual);
        QVERIFY(newLog().contains(u"Scan audit ended — running the scheduled scan that waited for it."_s));

        QCoro::waitFor(m_state->scanRequestTick());
        QCOMPARE(m_scanner->scans, 2);
        QVERIFY(m_scanner->lastManual);
        // The still-pending phone request is obeyed as a manual scan; its stamp is the request
        // time, from before the clock moved 2 × 240 s.
        QCOMPARE(AppState::readLastHandledScanRequest(), clock().now().addSecs(-240 * 2));
    }

    // A scheduled scan that starts while a manual scan waits on its pause
    // lift is the only scan: the manual one neither scans again nor ends the
    // running one's follow-ups.
    void tickDuringManualPauseLiftRunsOneScan()
    {
        signIn({{u"scan_paused"_s, true}});
        m_state->setScanPaused(true);
        m_scanner->hold = true;
        // The manual call suspends on lifting the pause. The scheduled call then reaches the
        // scanner, which holds, so one scan is counted before either call is awaited.
        QCoro::Task<> manual = m_state->scanNow(true);
        QCoro::Task<> scheduled = m_state->scanNow(false);
        QCOMPARE(m_scanner->scans, 1);
        // The manual call ends while the scan is still held, leaving no note and no cooldown
        // stamp.
        QCoro::waitFor(std::move(manual));
        QVERIFY(m_state->isScanning());
        QCOMPARE(m_scanner->scans, 1);
        QVERIFY(!m_state->manualScanNote());
        QVERIFY(!lastManualScanDate());
        // Releasing lets the scheduled scan and its follow-ups finish, clearing the scanning flag
        // and the pause with no error.
        m_scanner->release();
        QCoro::waitFor(std::move(scheduled));
        QCOMPARE(m_scanner->scans, 1);
        QVERIFY(!m_state->isScanning());
        QVERIFY(!m_state->lastScanError());
        QVERIFY(!m_state->scanPaused());
    }

    void scanWithNewItemsPublishesAndNotifies()
    {
        signIn();
        // Same user's pending row, with the user id lower-cased, so the reload after the scan
        // finds it.
        m_store->addRows(u"pending_items"_s, {QJsonObject{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                          {u"user_id"_s, uuidText(m_user).toLower()},
                                                          {u"raw_content"_s, u"Can you send the deck by Friday?"_s},
                                                          {u"source_type"_s, u"imessage"_s},
                                                          {u"status"_s, u"pending"_s},
                                                          {u"created_at"_s, FakeTableStore::backendTimestamp(
                                                                                clock().now())}}});
        m_scanner->result.messagesRead = 1;
        m_scanner->result.itemsInserted = 1;
        // One inserted item gives one notice, with a count of 1, sent while scanning. After a
        // clean scan, fda_granted is written true.
        QCoro::waitFor(m_state->scanNow(false));
        QCOMPARE(m_notices, QList<int>{1});
        QCOMPARE(m_state->lastScanFound(), 1);
        QCOMPARE(m_state->lastScanReviewed(), 1);
        QCOMPARE(m_state->lastScanSummary().value_or(QString()), u"Synced 1 new item(s)."_s);
        QCOMPARE(m_state->lastSuccessfulScanAt(), clock().now());
        QCOMPARE(m_state->pendingCount(), 1);
        QCOMPARE(m_state->pendingItems().size(), 1);
        QCOMPARE(usersColumn(u"fda_granted"_s), QJsonValue(true));
        QVERIFY(!m_state->isScanning());
    }

    void theNotificationQuestionDoesNotHoldTheMainThread()
    {
        signIn();
        RecordingNotifier notifier;
        // With the hook cleared, the notice goes through the platform notifier, which is expected
        // to post once.
        m_state->setNewItemsNotice({});
        m_scanner->result.itemsInserted = 2;
        QCoro::waitFor(m_state->scanNow(false));
        QCOMPARE(notifier.posted().size(), 1);
        // The notification status question must be asked, and not on the test's main thread.
        QVERIFY(notifier.statusThread());
        QVERIFY(notifier.statusThread() != QThread::currentThread());
    }

    // The real scanner on the keyword tier over one actionable message.
    void keywordScanOfOneActionableMessage()
    {
        // Defines the backend tables the real scan writes to, plus a sender-bars function that
        // answers an empty array.
        m_store->defineTable(u"pending_items"_s, {u"user_id"_s, u"source_type"_s, u"source_id"_s},
                             {{u"status"_s, u"pending"_s}});
        m_store->defineTable(u"away_candidates"_s, {u"user_id"_s, u"source_id"_s});
        m_store->defineTable(u"scan_logs"_s);
        m_store->defineTable(u"scan_usage"_s);
        m_store->defineFunction(u"my_sender_bars"_s, [](const QUuid &, const QJsonObject &) { return QJsonArray(); });
        VelmoSettings settings = VelmoSettings::load();
        settings.filterTier = AIFilterTier::smartFilter;
        settings.premiumPreviewEnabled = false;
        VelmoSettings::save(settings);
        const qint64 sam = m_messages->addHandle(u"+15550001111"_s);
        const qint64 chat = m_messages->addChat({u"iMessage;-;+15550001111"_s, ChatDbFixture::ChatStyle::Direct, {sam}});
        m_messages->addMessage({.date = clock().now().addSecs(-3600), .chat = chat, .handle = sam,
                                .text = u"Could you pay the $40 for the inspection today"_s});
        // The real scanner over the fixture database replaces the scripted one for this test.
        m_state->setScanner(new ScannerService(ChatDatabase(m_messages->path()), ScanFinishServices::standard()));
        // A generated key, with the key and team ids in the keychain, lets the push after the scan
        // reach the fake server, which answers 200.
        const ApnsTestKey key;
        KeychainStore::set("KEYID", u"apns.keyId"_s);
        KeychainStore::set("TEAMID", u"apns.teamId"_s);
        KeychainStore::set(key.pkcs8(), u"apns.p8"_s);
        FakeApnsServer apns;
        apns.answer(200);
        // A device token and the sandbox environment on the user row make the scan send exactly
        // one push.
        signIn({{u"apns_token"_s, u"feedface"_s}, {u"apns_environment"_s, u"sandbox"_s}});

        QCoro::waitFor(m_state->scanNow(false));
        QCOMPARE(m_state->lastScanError().value_or(QString()), QString());
        QCOMPARE(m_store->rows(u"pending_items"_s).size(), 1);
        QCOMPARE(m_state->pendingItems().size(), 1);
        QCOMPARE(m_state->pendingCount(), 1);
        QCOMPARE(m_notices, QList<int>{1});
        QCOMPARE(apns.requests().size(), 1);
        QVERIFY(!m_state->isScanning());
    }

    void scanErrorStillRunsTheFollowUps()
    {
        signIn();
        // A success a minute earlier, which the failed scan must leave unchanged.
        m_state->setLastSuccessfulScanAt(clock().now().addSecs(-60));
        m_scanner->result.errorMessage = u"Can't read Messages."_s;
        m_scanner->result.errorReason = ScanErrorReason::messagesUnreadable;
        m_scanner->result.itemsInserted = 0;
        // The error still runs the follow-ups: needsFDA is set and written to fda_granted, and the
        // warning is logged, but no notice is sent.
        QCoro::waitFor(m_state->scanNow(false));
        QVERIFY(m_state->needsFDA());
        QVERIFY(m_state->lastScanHadErrors());
        QCOMPARE(m_state->lastScanError().value_or(QString()), u"Can't read Messages."_s);
        QCOMPARE(m_state->lastSuccessfulScanAt(), clock().now().addSecs(-60));
        QCOMPARE(usersColumn(u"fda_granted"_s), QJsonValue(false));
        QVERIFY(m_notices.isEmpty());
        QVERIFY(newLog().contains(u"⚠️ Scan finished WITH errors: Can't read Messages."_s));
        QVERIFY(!m_state->isScanning());
    }

    void needsFDAFollowsTheErrorReason_data()
    {
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<ScanErrorReason>("reason");
        QTest::addColumn<bool>("needsFDA");
        // The words of the message decide nothing: only the reason does.
        QTest::newRow("unreadable") << std::optional<QString>(u"Can't read Messages."_s)
                                    << ScanErrorReason::messagesUnreadable << true;
        QTest::newRow("unreadable, any wording") << std::optional<QString>(u"Scan failed"_s)
                                                 << ScanErrorReason::messagesUnreadable << true;
        QTest::newRow("other error naming access")
            << std::optional<QString>(u"Grant Velmo Full Disk Access, then try again."_s) << ScanErrorReason::other
            << false;
        QTest::newRow("no error") << std::optional<QString>() << ScanErrorReason::messagesUnreadable << false;
    }

    void needsFDAFollowsTheErrorReason()
    {
        QFETCH(std::optional<QString>, message);
        QFETCH(ScanErrorReason, reason);
        QFETCH(bool, needsFDA);
        signIn();
        // Starts at the opposite of the expected value, so each row proves a change; the backend
        // column mirrors it.
        m_state->setNeedsFDA(!needsFDA);
        m_scanner->result.errorMessage = message;
        m_scanner->result.errorReason = reason;
        QCoro::waitFor(m_state->scanNow(false));
        QCOMPARE(m_state->needsFDA(), needsFDA);
        QCOMPARE(usersColumn(u"fda_granted"_s), QJsonValue(!needsFDA));
    }

    void costAtTheCapShowsOnlyTheBudgetNotice()
    {
        signIn();
        // A cap of 0.05 with usage recorded against it. With budgetFallback set, the auth message
        // shows only the dollar notice, labelled UTC.
        DefaultsStore::standard().setValue(QLatin1String(CloudBudget::dailyCapKey), 0.05);
        CloudBudget::shared().recordUsage(AIProvider::anthropic, u"claude-sonnet-4-5"_s, u"judge"_s, 2000000, 200000,
                                          0, 0, clock().now());
        m_scanner->result.budgetFallback = true;
        QCoro::waitFor(m_state->scanNow(false));
        QCOMPARE(m_state->authMessage().value_or(QString()),
                 u"Daily cloud budget (~$0.05) reached — using the keyword rules until midnight UTC."_s);
    }

    void memoryLine_data()
    {
        QTest::addColumn<double>("megabytes");
        QTest::addColumn<QString>("line");
        // Bytes are megabytes × 1,048,576. Both values round to 100 in the line, and only the one
        // above 100 gets the over-target note, so the check uses the unrounded value.
        QTest::newRow("100.4 MB") << 100.4 << u"Memory after scan: 100 MB (over 100MB target)"_s;
        QTest::newRow("99.6 MB") << 99.6 << u"Memory after scan: 100 MB"_s;
    }

    void memoryLine()
    {
        QFETCH(double, megabytes);
        QFETCH(QString, line);
        QCOMPARE(memoryAfterScanLine(qint64(megabytes * 1048576)), line);
    }

    void budgetNotices()
    {
        // At the cap (1.0 of 1.0), the dollar notice wins. Under the cap but with the third
        // argument true and 1,612,345 tokens, the token notice shows locale-grouped numbers. With
        // that argument false, there is no notice.
        QCOMPARE(dailyBudgetNotice(1.0, 1.0, true, 2000000, u"PST"_s),
                 u"Daily cloud budget (~$1.00) reached — using the keyword rules until midnight PST."_s);
        QCOMPARE(dailyBudgetNotice(0.2, 1.0, true, 1612345, u"UTC"_s),
                 u"Daily AI token limit reached (1,612,345/1,500,000) — Velmo is still scanning, but filtering "
                 "by the keyword rules until midnight UTC. Nothing is being missed."_s);
        QVERIFY(!dailyBudgetNotice(0.2, 1.0, false, 1612345, u"UTC"_s));
        // The UTC zone is labelled UTC.
        QCOMPARE(timeZoneLabel(QTimeZone::utc(), clock().now()), u"UTC"_s);
    }
};

VELMO_TEST_CLASS(ScanRunTest)

} // namespace velmo::test

#include "scan_run_test.moc"
