/*
 * Tests AppState's smaller members, mostly through AppStateHarness, which supplies the state, fake
 * tables, an auth server, a messages file, a URL opener and a contacts root. setUp resets the
 * shared ErrorReporter, so each test sees only its own reports. Data-driven cases cover
 * action-type routing and the new-items notification. The rest cover the scan status line, the
 * profile row written at onboarding, and how the demonstration account keeps everything local.
 * They also check the Full Disk Access and contacts re-checks, and that the push sender's
 * rejection reports go through the state only while the state exists.
 */
#include "app_state/rules/action_type.h"
#include "app_state/state/app_state.h"
#include "app_state_harness.h"
#include "backend/error_reporter.h"
#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "mac/push/apns_sender.h"
#include "platform/contacts/vcard_contact_store.h"
#include "test_case.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The state's small members: routing by action type, the scan status line,
// the profile row and onboarding, the access re-checks, the new-items
// notification and the push sender's reports.
class ProfileTest : public TestCase
{
    Q_OBJECT

private:
    // Without this reset, reports from earlier tests would stay in pending() and break the counts
    // in the push-token test.
    void setUp() override { ErrorReporter::resetShared(); }

private slots:
    void routesByActionType_data()
    {
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<bool>("calendar");
        QTest::addColumn<bool>("logged");
        // Matching is case-sensitive: "Calendar_Event" is an unknown type and is logged. An empty
        // string and an absent type both go to Reminders without a log line.
        QTest::newRow("calendar_event") << std::optional(u"calendar_event"_s) << true << false;
        QTest::newRow("task") << std::optional(u"task"_s) << false << false;
        QTest::newRow("payment") << std::optional(u"payment"_s) << false << false;
        QTest::newRow("info") << std::optional(u"info"_s) << false << true;
        QTest::newRow("other case") << std::optional(u"Calendar_Event"_s) << false << true;
        QTest::newRow("empty") << std::optional(QString()) << false << false;
        QTest::newRow("none") << std::optional<QString>() << false << false;
    }
    void routesByActionType()
    {
        QFETCH(std::optional<QString>, type);
        QFETCH(bool, calendar);
        QFETCH(bool, logged);
        // The log length is taken first so that only the lines produced by these two calls are
        // inspected.
        const qsizetype before = debugLogLines().size();
        QCOMPARE(routeToCalendarForActionType(type), calendar);
        QCOMPARE(isCalendarActionType(type), calendar);
        const QStringList lines = debugLogLines().mid(before);
        if (logged) {
            QCOMPARE(lines.size(), 1);
            // Only rows whose type holds a value expect a log line, so *type has a value here.
            QVERIFY(lines.first().endsWith(u"Routing: unknown action_type '"_s + *type
                                           + u"' — defaulting to Reminders. Add a case to ActionType if this is a real type."_s));
        } else {
            QVERIFY(lines.isEmpty());
        }
    }

    void scanStatusLine()
    {
        // Constructed with false, the harness has no signed-in user. Scan status needs none.
        AppStateHarness harness(false);
        AppState &state = *harness.state;
        // With no scan time set, there is no status line at all.
        QCOMPARE(state.lastScanStatusLine(), std::nullopt);
        state.setLastScanAt(QDateTime(QDate(2026, 1, 15), QTime(15, 5), QTimeZone::utc()));
        // A scan at 15:05 UTC is expected to read "3:05 PM". The found and reviewed counts are
        // appended with middle dots once they are set, even to zero.
        QCOMPARE(state.lastScanStatusLine(), std::optional(u"Last scan 3:05 PM"_s));
        state.setLastScanFound(0);
        state.setLastScanReviewed(0);
        QCOMPARE(state.lastScanStatusLine(), std::optional(u"Last scan 3:05 PM · 0 actionable · 0 reviewed"_s));

        // A scan problem is reported only once a scan error has been set.
        QVERIFY(!state.hasScanProblem());
        state.setLastScanError(u"boom"_s);
        QVERIFY(state.hasScanProblem());
    }

    void onboardingWritesTheProfileRow()
    {
        AppStateHarness harness;
        AppState &state = *harness.state;
        // The saved settings are what the profile row must carry: smartFilter is written as
        // "smart_filter" and permissive as "permissive".
        VelmoSettings settings = VelmoSettings::load();
        settings.filterTier = AIFilterTier::smartFilter;
        settings.filterSensitivity = FilterSensitivity::permissive;
        VelmoSettings::save(settings);

        QCoro::waitFor(state.completeOnboarding());
        QVERIFY(state.hasOnboardedMac());
        const QList<QJsonObject> rows = harness.tables.rows(u"users"_s);
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.first();
        QCOMPARE(row.value(u"id"_s).toString(), SupabaseService::userIdText(harness.user));
        QCOMPARE(row.value(u"email"_s).toString(), AppStateHarness::email);
        QCOMPARE(row.value(u"ai_filter_tier"_s).toString(), u"smart_filter"_s);
        QCOMPARE(row.value(u"filter_sensitivity"_s).toString(), u"permissive"_s);
        QCOMPARE(row.value(u"onboarding_completed"_s).toBool(), true);

        // A failed write is only logged.
        harness.tables.dropTable(u"users"_s);
        // With the table dropped and the users endpoint broken, the upsert fails. Only a log line
        // is expected, and the onboarded flag stays set.
        harness.auth.setUsersTableBroken(true);
        QCoro::waitFor(state.writeProfileRow(AIFilterTier::cloudAI, FilterSensitivity::balanced, false));
        const QStringList lines = debugLogLines();
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [](const QString &line) { return line.contains(u"] DB upsert users profile FAILED: "_s); }));
        QVERIFY(state.hasOnboardedMac());
    }

    void onboardingWithoutAUserWritesNothing()
    {
        AppStateHarness harness(false);
        AppState &state = *harness.state;
        // The flag is preset to true. Onboarding with no user must reset it to false without
        // sending any request or writing any row.
        state.setHasOnboardedMac(true);
        const qsizetype requests = harness.auth.http().requests().size();
        QCoro::waitFor(state.completeOnboarding());
        QVERIFY(!state.hasOnboardedMac());
        QCOMPARE(harness.auth.http().requests().size(), requests);
        QVERIFY(harness.tables.rows(u"users"_s).isEmpty());
    }

    // The demonstration account's onboarding and settings stay in the
    // program: no profile row reaches the backend.
    void demonstrationAccountWritesNoProfileRow()
    {
        // The environment holds the address in mixed case while the sign-in uses lower case, so
        // the demonstration check is expected to ignore case.
        qputenv("VELMO_DEMO_EMAIL", "Demo@Example.com");
        AppStateHarness harness(false);
        AppState &state = *harness.state;
        harness.auth.addUser(u"demo@example.com"_s, AppStateHarness::password);
        // waitFor needs a task, so the sign-in is awaited inside a lambda coroutine that takes the
        // state pointer.
        QCoro::waitFor([](AppState *s) -> QCoro::Task<> {
            co_await s->supabase().signIn(u"demo@example.com"_s, AppStateHarness::password);
        }(&state));
        QVERIFY(state.isDemoAccount());
        // The rows and request count are captured after sign-in, so any later write by onboarding
        // or saveProfile would show up as a difference.
        const QList<QJsonObject> rows = harness.tables.rows(u"users"_s);
        const qsizetype requests = harness.auth.http().requests().size();

        QCoro::waitFor(state.completeOnboarding());
        QVERIFY(state.hasOnboardedMac());
        QCoro::waitFor(state.saveProfile(AIFilterTier::cloudAI, FilterSensitivity::balanced));
        QCOMPARE(harness.auth.http().requests().size(), requests);
        QCOMPARE(harness.tables.rows(u"users"_s), rows);
        qunsetenv("VELMO_DEMO_EMAIL");
    }

    void fullDiskAccessRecheck()
    {
        AppStateHarness harness;
        AppState &state = *harness.state;
        // With the messages file present, the first re-check keeps needsFDA false and emits
        // nothing. Removing the file flips it once, and a repeated re-check with the same result
        // emits no second signal, so the count ends at 1.
        QSignalSpy changes(&state, &AppState::needsFDAChanged);
        QCoro::waitFor(state.recheckFullDiskAccess());
        QVERIFY(!state.needsFDA());
        QCOMPARE(changes.count(), 0);

        QVERIFY(QFile::remove(harness.messages.path()));
        QCoro::waitFor(state.recheckFullDiskAccess());
        QVERIFY(state.needsFDA());
        QCoro::waitFor(state.recheckFullDiskAccess());
        QCOMPARE(changes.count(), 1);
    }

    void demonstrationAccountNeverNeedsAccess()
    {
        qputenv("VELMO_DEMO_EMAIL", "Demo@Example.com");
        AppStateHarness harness(false);
        AppState &state = *harness.state;
        harness.auth.addUser(u"demo@example.com"_s, AppStateHarness::password);
        QCoro::waitFor([](AppState *s) -> QCoro::Task<> {
            co_await s->supabase().signIn(u"demo@example.com"_s, AppStateHarness::password);
        }(&state));
        QVERIFY(state.isDemoAccount());
        // Even with the file gone and needsFDA preset to true, the re-check clears the flag for
        // the demonstration account.
        QFile::remove(harness.messages.path());
        state.setNeedsFDA(true);
        QCoro::waitFor(state.recheckFullDiskAccess());
        QVERIFY(!state.needsFDA());
        qunsetenv("VELMO_DEMO_EMAIL");
        // Once the variable is unset the account is no longer treated as the demonstration
        // account, so the check reads the environment each time.
        QVERIFY(!state.isDemoAccount());
    }

    void newItemsNotification_data()
    {
        QTest::addColumn<Notifier::AuthorizationStatus>("status");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title"); // empty: nothing posted
        // Only authorized status posts anything: the title is singular for 1 and plural for 2,
        // while provisional and denied post nothing.
        QTest::newRow("one") << Notifier::AuthorizationStatus::authorized << 1 << u"Velmoed 1 new item"_s;
        QTest::newRow("two") << Notifier::AuthorizationStatus::authorized << 2 << u"Velmoed 2 new items"_s;
        QTest::newRow("provisional") << Notifier::AuthorizationStatus::provisional << 2 << QString();
        QTest::newRow("denied") << Notifier::AuthorizationStatus::denied << 2 << QString();
    }
    void newItemsNotification()
    {
        QFETCH(Notifier::AuthorizationStatus, status);
        QFETCH(int, count);
        QFETCH(QString, title);
        RecordingNotifier notifier;
        AppState::postNewItemsNotification(status, count, notifier);
        if (title.isEmpty()) {
            QVERIFY(notifier.posted().isEmpty());
            return;
        }
        QCOMPARE(notifier.posted().size(), 1);
        const Notifier::Notification posted = notifier.posted().first();
        QCOMPARE(posted.title, title);
        QCOMPARE(posted.body, u"Tap to review."_s);
        QCOMPARE(posted.userInfo, (QVariantMap{{u"url"_s, u"velmo://review"_s}}));
        // The identifier is "velmo.new." (10 characters) followed by a UUID, so mid(10) must parse
        // as a non-null UUID.
        QVERIFY(posted.identifier.startsWith(u"velmo.new."_s));
        QVERIFY(!QUuid::fromString(posted.identifier.mid(10)).isNull());
    }

    void contactsAccessAsksFirstThenShowsTheFolder()
    {
        AppStateHarness harness;
        AppState &state = *harness.state;
        // Never set up: asking creates nothing and opens nothing.
        QCoro::waitFor(state.requestContactsAccess());
        QVERIFY(harness.opener.opened().isEmpty());
        QVERIFY(!QDir(harness.contactsRoot()).exists());

        // Once the contacts root exists, the same request opens the default vCard root folder, and
        // only that folder.
        QVERIFY(QDir().mkpath(harness.contactsRoot()));
        QCoro::waitFor(state.requestContactsAccess());
        QCOMPARE(harness.opener.opened(), QList<QUrl>{QUrl::fromLocalFile(VcardContactStore::defaultRoot())});
    }

    void rejectedPushTokenIsReportedThroughTheState()
    {
        {
            // While this harness's state exists, a 410 Unregistered response queues exactly one
            // report naming apns_token_rejected.
            AppStateHarness harness(false);
            APNsSender::handlePushResponse({410, R"({"reason":"Unregistered"})", std::nullopt}, u"abcd1234"_s,
                                           u"production"_s);
            const QList<ErrorLogInsert> reports = ErrorReporter::shared().pending();
            QCOMPARE(reports.size(), 1);
            QVERIFY(reports.first().message.contains(u"apns_token_rejected"_s));
        }
        // The hook goes with the state.
        APNsSender::handlePushResponse({410, R"({"reason":"Unregistered"})", std::nullopt}, u"abcd1234"_s,
                                       u"production"_s);
        // The state has been destroyed at this point, so the same response adds nothing and the
        // count stays at the one earlier report.
        QCOMPARE(ErrorReporter::shared().pending().size(), 1);
    }
};

VELMO_TEST_CLASS(ProfileTest)

} // namespace velmo::test

#include "profile_test.moc"
