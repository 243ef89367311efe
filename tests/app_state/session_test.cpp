/*
 * Tests how the app state restores a session, logs its startup diagnostics, starts its auth-event
 * listener once and reacts to auth events. Each test builds an AppStateHarness, drives sign-in,
 * restoreSession, sign-out or raw auth events, then checks the state's accessors and counts
 * debug-log lines. The device-wide DefaultsStore, the saved VelmoSettings and the debug log are
 * shared with the code under test, so the flags and settings a test writes are what the state
 * reads back.
 */
#include "app_state/state/app_state.h"
#include "app_state_harness.h"
#include "backend/auth/auth_client.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

// Restoring the session, the once-per-run parts of it, and the auth events
// the state follows.
class SessionTest : public TestCase
{
    Q_OBJECT

private:
    static const inline QString clearedLine =
        u"Velmo Plus config cleared on sign-out (settings are per-device, not per-account)"_s;

    // Despite its name, this counts every log line that contains the text anywhere, not only lines
    // that begin with it.
    static qsizetype linesStartingWith(const QString &prefix)
    {
        const QStringList lines = debugLogLines();
        return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(prefix); });
    }

    static void emitEvent(AppState &state, AuthChangeEvent event)
    {
        // Emits the auth client's signal directly with no session attached, so whatever listener
        // the state connected sees the event as if the server had sent it.
        emit state.supabase().auth().authStateChanged(event, std::nullopt);
    }

private slots:
    // Covers three things: the device-wide flag is ignored, the per-user flag is read on every
    // restore, and a password-recovery event reaches the listener.
    void restoreFollowsSignInAndStartsItsListenerOnce()
    {
        // A device-wide flag of an earlier version, seen first while signed out.
        DefaultsStore::standard().setValue(u"mac.onboarded"_s, true);
        AppStateHarness harness(false);
        AppState &state = *harness.state;
        harness.auth.setTokenLifetimeSeconds(120); // the expiry probe logs at once

        // Called while signed out; each diagnostic line must appear exactly once.
        state.logStartupDiagnostics();
        QCOMPARE(state.session(), std::nullopt);
        // The device-wide flag set above does not make the signed-out state count as onboarded.
        QVERIFY(!state.hasOnboardedMac());
        QCOMPARE(linesStartingWith(u"Keychain backend: "_s), 1);
        QCOMPARE(linesStartingWith(u"Running binary: "_s), 1);

        harness.signIn();
        QCOMPARE(state.session(), std::optional(AppState::Session{harness.user, AppStateHarness::email}));
        // Offered once, while signed out: nothing was adopted for this user.
        QVERIFY(!state.hasOnboardedMac());
        // Sign-in did not copy the device-wide flag into the per-user key either.
        QVERIFY(!DefaultsStore::standard().contains(u"mac.onboarded."_s + SupabaseService::userIdText(harness.user)));

        // The per-user flag counts only as a Boolean.
        const QString flag = u"mac.onboarded."_s + SupabaseService::userIdText(harness.user);
        DefaultsStore::standard().setValue(flag, u"true"_s);
        // restoreSession rereads the per-user flag, so the string value is rejected here and the
        // Boolean below is accepted.
        state.restoreSession();
        QVERIFY(!state.hasOnboardedMac());
        DefaultsStore::standard().setValue(flag, true);
        state.restoreSession();
        QVERIFY(state.hasOnboardedMac());

        emitEvent(state, AuthChangeEvent::passwordRecovery);
        // QTRY_VERIFY spins the event loop, because the listener handles the event asynchronously
        // rather than inside emit.
        QTRY_VERIFY(state.isPasswordRecovery());
    }

    // start() is driven to completion; the diagnostics must be logged before any of the launch's
    // timers.
    void startLogsTheDiagnosticsFirst()
    {
        AppStateHarness harness(false);
        QCoro::waitFor(harness.state->start());
        const QStringList lines = debugLogLines();
        // Gives the index of the first line containing the text, or lines.size() when no line
        // does.
        const auto firstWith = [&](const QString &text) {
            return std::find_if(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(text); })
                - lines.begin();
        };
        QCOMPARE(linesStartingWith(u"Keychain backend: "_s), 1);
        QCOMPARE(linesStartingWith(u"Running binary: "_s), 1);
        // Before the timers the launch sets up.
        QVERIFY(firstWith(u"Running binary: "_s) < firstWith(u"Scan timer: "_s));
        // Without this check, a missing "Scan timer: " line would also pass the ordering test
        // above, since its index would be lines.size().
        QVERIFY(firstWith(u"Scan timer: "_s) < lines.size());
    }

    void signedOutEventResetsTheInterestSettingsOnly()
    {
        AppStateHarness harness(false);
        AppState &state = *harness.state;
        harness.auth.setTokenLifetimeSeconds(120); // the expiry probe logs when it runs
        harness.signIn();
        state.restoreSession();
        state.restoreSession();
        // One probe and (below) one listener, however often the session is restored.
        QCOMPARE(linesStartingWith(u"auth expiry probe: "_s), 1);
        VelmoSettings settings = VelmoSettings::load();
        settings.sportsTeams = {u"Giants"_s};
        settings.stockTickers = {u"AAPL"_s};
        settings.newsKeywords = {u"rates"_s};
        settings.showSports = false;
        settings.showStocks = false;
        settings.showBets = false;
        settings.velmoHour = 9;
        settings.newsCategories = {u"science"_s};
        VelmoSettings::save(settings);

        // Sign-out goes through the backend client, so the state learns of it only through the
        // signedOut event; QTRY_COMPARE waits for the listener to log the clear.
        QCoro::waitFor(state.supabase().signOut());
        QTRY_COMPARE(linesStartingWith(clearedLine), 1);
        QCOMPARE(state.session(), std::nullopt);
        QVERIFY(!state.hasOnboardedMac());

        const VelmoSettings after = VelmoSettings::load();
        QVERIFY(after.sportsTeams.isEmpty());
        QVERIFY(after.stockTickers.isEmpty());
        QVERIFY(after.newsKeywords.isEmpty());
        // The interest lists are emptied and the three show flags go back to true, while velmoHour
        // and newsCategories keep their saved values.
        QVERIFY(after.showSports && after.showStocks && after.showBets);
        QCOMPARE(after.velmoHour, 9);
        QCOMPARE(after.newsCategories, QStringList{u"science"_s});

        // Signed-in and other events change nothing.
        emitEvent(state, AuthChangeEvent::signedIn);
        emitEvent(state, AuthChangeEvent::userUpdated);
        // Gives the listener a chance to run before the checks that nothing happened.
        QCoreApplication::processEvents();
        QCOMPARE(linesStartingWith(clearedLine), 1);
        QVERIFY(!state.isPasswordRecovery());
    }

    void listenerEndsQuietlyWithItsFeed()
    {
        auto harness = std::make_unique<AppStateHarness>();
        harness->state->restoreSession();
        // Destroying the state ends the feed the listener waits on.
        harness.reset();
        QCoreApplication::processEvents();
        QCOMPARE(linesStartingWith(clearedLine), 0);
    }
};

VELMO_TEST_CLASS(SessionTest)

} // namespace velmo::test

#include "session_test.moc"
