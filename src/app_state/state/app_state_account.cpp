/*
 * Drives the account actions of AppState as coroutines: sign-in, sign-up, magic links,
 * confirmation resends, password reset, profile edits, sign-out and deletion. Each awaits a
 * SupabaseService call and then updates the state the interface shows. Nearly all of them keep a
 * QPointer to the object and check it after each await, because AppState can be destroyed while a
 * request is suspended. Most failures go through accountFailure, which logs, optionally reports,
 * and sets the auth message, and which drops cancellations caused by quitting. The destructive
 * paths also empty pending items, tasks, events and the current velmo before restoring or
 * refreshing state.
 */
#include "app_state/state/app_state.h"

#include "app_state/rules/launch_cleanup.h"
#include "backend/backend_error.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "foundation/text/capitalize_words.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "platform/defaults_store.h"

#include <QCoro/QCoroFuture>
#include <QCoroSignal>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Seconds the resend action stays locked after a send; with one-second ticks, 60 ticks bring it to
// zero.
constexpr int resendCooldownSeconds = 60;
// Interval between cooldown ticks; each tick lowers the remaining count by one.
constexpr std::chrono::seconds resendStep{1};

using Severity = ErrorReporter::Severity;

} // namespace

// Shared failure path. It logs the code with the RestRows description and reports to the auth
// subsystem only when a severity is given, tagging the report with op set to the code. It then
// shows userText as the auth message. With no severity, the failure is logged and shown but not
// reported.
void AppState::accountFailure(const QString &code, const std::exception &error, const QString &userText,
                              std::optional<Severity> severity)
{
    // The program's quit ended the request: it did not fail (a deletion may
    // even have gone through), so nothing is reported or shown.
    if (isQuitCancellation(error)) {
        debugLog(u"Ended by quit, not reported: "_s + code);
        return;
    }
    const QString description = RestRows::description(error);
    debugLog(u"⚠️ "_s + code + u": "_s + description);
    if (severity)
        ErrorReporter::shared().report(ErrorReporter::Subsystem::auth, code + u": "_s + description, *severity,
                                       {{u"op"_s, code}});
    setAuthMessage(userText);
}

// The user text comes from signInErrorMessage rather than the raw description. On success,
// restoreSession picks up the new session before the old message is cleared.
QCoro::Task<> AppState::signIn(QString email, QString password)
{
    // The pointer becomes null if AppState is destroyed during the await, so every later step
    // checks it before touching members.
    QPointer<AppState> self(this);
    try {
        co_await m_supabase->signIn(email, password);
    } catch (const std::exception &error) {
        if (self)
            accountFailure(u"sign_in_failed"_s, error, SupabaseService::signInErrorMessage(error), Severity::error);
        co_return;
    }
    if (!self)
        co_return;
    restoreSession();
    setAuthMessage(std::nullopt);
}

QCoro::Task<> AppState::signUp(QString email, QString password, QString firstName, QString zipCode)
{
    QPointer<AppState> self(this);
    // The backend answer has three cases (no value, true, false), which are handled below.
    std::optional<bool> exists;
    try {
        exists = co_await m_supabase->signUp(email, password, firstName, zipCode);
    } catch (const std::exception &error) {
        if (self)
            accountFailure(u"sign_up_failed"_s, error,
                           u"Couldn't create account: "_s + RestRows::description(error), Severity::critical);
        co_return;
    }
    if (!self)
        co_return;
    // No value means a session exists and is reloaded; true means the email is already taken;
    // false means the account waits on email confirmation.
    if (!exists) {
        restoreSession();
    } else if (*exists) {
        setAuthMessage(u"An account with this email already exists — sign in or reset your password instead."_s);
    } else {
        setAwaitingVerification(true);
        setAuthMessage(std::nullopt);
    }
}

QCoro::Task<> AppState::sendMagicLink(QString email)
{
    QPointer<AppState> self(this);
    try {
        co_await m_supabase->sendMagicLink(email);
    } catch (const std::exception &error) {
        if (self)
            accountFailure(u"magic_link_send_failed"_s, error, u"Couldn't send link: "_s + RestRows::description(error),
                           Severity::error);
        co_return;
    }
    if (self)
        setAuthMessage(u"Check your email and tap the sign-in link — it'll bring you back here."_s);
}

// Returns silently while the cooldown runs or when no email is given. The cooldown starts before
// the request, so a failed send also locks the action for the full minute. Failures bypass
// accountFailure: they are logged but never reported, and are shown through the resend message
// instead of the auth message.
QCoro::Task<> AppState::resendConfirmation(QString email)
{
    QPointer<AppState> self(this);
    if (m_resendCooldown != 0 || email.isEmpty())
        co_return;
    startResendCooldown();
    try {
        co_await m_supabase->resendConfirmation(email);
    } catch (const std::exception &error) {
        if (!self || isQuitCancellation(error))
            co_return;
        debugLog(u"⚠️ resend_confirmation_failed: "_s + RestRows::description(error));
        setResendMessage(u"Too many requests just now. Wait a minute and try again — if it keeps failing, the link "
                         u"in the first email is still valid."_s);
        co_return;
    }
    if (self)
        setResendMessage(u"Sent again to "_s + email + u". Check your spam folder — it often lands there."_s);
}

void AppState::startResendCooldown()
{
    // One repeating timer steps the value down; restarting replaces it, so
    // one countdown runs at most.
    delete m_handles.resendTimer;
    // Parented to this object, so the timer is destroyed with AppState if it is still running.
    m_handles.resendTimer = Clock::current().createTimer(this);
    setResendCooldown(resendCooldownSeconds);
    // Captured by value so the lambda clears m_handles.resendTimer only while that handle still
    // points to this same timer.
    ClockTimer *timer = m_handles.resendTimer;
    connect(timer, &ClockTimer::timeout, this, [this, timer] {
        // std::max keeps the count from going below zero. Example: starting from 60, the sixtieth
        // tick sets 0, stops the timer and schedules its deletion.
        setResendCooldown(std::max(0, m_resendCooldown - 1));
        if (m_resendCooldown == 0) {
            timer->stop();
            timer->deleteLater();
            if (m_handles.resendTimer == timer)
                m_handles.resendTimer = nullptr;
        }
    });
    timer->start(resendStep, true);
}

// Finishes a sign-in from a callback URL. Failures reuse the sign_in_failed code. After the
// session is restored, it awaits refreshPendingCount so the count belongs to the newly signed-in
// account.
QCoro::Task<> AppState::handleAuthCallback(QUrl url)
{
    QPointer<AppState> self(this);
    try {
        co_await m_supabase->handleAuthCallback(url);
    } catch (const std::exception &error) {
        if (self)
            accountFailure(u"sign_in_failed"_s, error, u"Sign-in failed: "_s + RestRows::description(error),
                           Severity::error);
        co_return;
    }
    if (!self)
        co_return;
    restoreSession();
    setAuthMessage(u"Signed in."_s);
    co_await refreshPendingCount();
}

QCoro::Task<> AppState::sendPasswordReset(QString email)
{
    QPointer<AppState> self(this);
    try {
        co_await m_supabase->sendPasswordReset(email);
    } catch (const std::exception &error) {
        if (self)
            accountFailure(u"password_reset_send_failed"_s, error,
                           u"Couldn't send reset email: "_s + RestRows::description(error), Severity::error);
        co_return;
    }
    if (self)
        setAuthMessage(u"Check your email for a password-reset link."_s);
}

// Uses the same handleAuthCallback as sign-in; only what follows differs. Any earlier message is
// cleared first, and a failed link also leaves recovery mode.
QCoro::Task<> AppState::applyPasswordResetLink(QUrl url)
{
    QPointer<AppState> self(this);
    setAuthMessage(std::nullopt);
    // "Verified" only once the server accepted the link: a made-up one must
    // not show the new-password step while it is being checked.
    try {
        co_await m_supabase->handleAuthCallback(url);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        setIsPasswordRecovery(false);
        accountFailure(u"password_reset_apply_failed"_s, error,
                       u"This reset link didn't work. Open the reset link on the SAME device where you tapped "
                       u"“Forgot password?”, and use it promptly — links expire and can only be used once. Request "
                       u"a new link on this device, then open it here."_s,
                       Severity::error);
        co_return;
    }
    if (self)
        setIsPasswordRecovery(true);
}

// A successful update leaves recovery mode; a failure keeps it, so the user can try another
// password.
QCoro::Task<> AppState::updatePassword(QString newPassword)
{
    QPointer<AppState> self(this);
    try {
        co_await m_supabase->updatePassword(newPassword);
    } catch (const std::exception &error) {
        if (self)
            accountFailure(u"password_update_failed"_s, error,
                           u"Couldn't update password: "_s + RestRows::description(error), Severity::error);
        co_return;
    }
    if (!self)
        co_return;
    setIsPasswordRecovery(false);
    setAuthMessage(u"Password updated."_s);
}

// The recovery flag drops before the sign-out await, so the flag changes even if the backend never
// answers. restoreSession then reflects whatever session remains.
QCoro::Task<> AppState::cancelPasswordRecovery()
{
    QPointer<AppState> self(this);
    setIsPasswordRecovery(false);
    try {
        co_await m_supabase->signOut();
    } catch (const std::exception &) {
        // Leaving recovery does not depend on the backend.
    }
    if (self)
        restoreSession();
}

// Stores tier and sensitivity in local settings first, then writes the profile row. There is no
// QPointer here; m_hasOnboardedMac is read as an argument before the coroutine suspends.
QCoro::Task<> AppState::saveProfile(AIFilterTier tier, FilterSensitivity sensitivity)
{
    VelmoSettings settings = VelmoSettings::load();
    settings.filterTier = tier;
    settings.filterSensitivity = sensitivity;
    VelmoSettings::save(settings);
    co_await writeProfileRow(tier, sensitivity, m_hasOnboardedMac);
}

QCoro::Task<> AppState::updateAccount(QString firstName, QString zipCode)
{
    QPointer<AppState> self(this);
    // Spaces and tabs only: a line break inside is the user's own.
    const auto trimmed = [](const QString &text) {
        qsizetype first = 0;
        qsizetype last = text.size();
        const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
        while (first < last && blank(text.at(first)))
            ++first;
        while (last > first && blank(text.at(last - 1)))
            --last;
        return text.mid(first, last - first);
    };
    try {
        co_await m_supabase->saveProfile(trimmed(firstName), trimmed(zipCode));
    } catch (const std::exception &error) {
        // Unlike accountFailure, this path never sends anything to ErrorReporter.
        if (!self || isQuitCancellation(error))
            co_return;
        const QString description = RestRows::description(error);
        debugLog(u"⚠️ account_update_failed: "_s + description);
        setAuthMessage(u"Couldn't update account: "_s + description);
        co_return;
    }
    if (self)
        setAuthMessage(u"Account updated."_s);
}

QCoro::Task<> AppState::signOut()
{
    QPointer<AppState> self(this);
    // Read before the await, so the branch below follows the session that was being signed out.
    const bool demonstration = m_supabase->holdsOfflineSession();
    if (demonstration)
        ++m_demonstrationSignOuts;
    try {
        co_await m_supabase->signOut();
    } catch (const std::exception &) {
        // Local data goes whatever the backend answered.
    }
    if (!self)
        co_return;
    // A demonstration sign-out only forgets the demo; a real one purges local account data, tagged
    // sign_out.
    if (demonstration)
        forgetDemonstration();
    else
        purgeLocalAccountData(u"sign_out"_s);
    setPendingItems({});
    // The Review tab's badge and the tray count go with the account.
    setPendingCount(0);
    setVelmoTasks({});
    setVelmoEvents({});
    setCurrentVelmo(std::nullopt);
    restoreSession();
    setAuthMessage(std::nullopt);
}

// Unlike deleteAccount, the account, keychain and local settings stay. Only the in-memory lists
// are emptied and the pending count is refreshed.
QCoro::Task<> AppState::deleteAllData()
{
    QPointer<AppState> self(this);
    // What the demonstration shows is made up, and none of it is the user's.
    if (isDemonstration()) {
        setAuthMessage(u"The demo has no data of yours to erase."_s);
        co_return;
    }
    try {
        co_await m_supabase->deleteAllUserData();
    } catch (const std::exception &error) {
        // Cut off by our own quit: the server may have erased everything,
        // and no one is left to read a failure line.
        if (!self || isQuitCancellation(error))
            co_return;
        debugLog(u"⚠️ delete_all_data_failed: "_s + RestRows::description(error));
        // Shows friendlyErrorMessage, and nothing is reported.
        setAuthMessage(SupabaseService::friendlyErrorMessage(error));
        co_return;
    }
    if (!self)
        co_return;
    setPendingItems({});
    setVelmoTasks({});
    setVelmoEvents({});
    setCurrentVelmo(std::nullopt);
    co_await refreshPendingCount();
    if (self)
        setAuthMessage(u"All Velmo data deleted."_s);
}

QCoro::Task<> AppState::deleteAccount()
{
    QPointer<AppState> self(this);
    // A second deletion could only fail once the first is done, and say the
    // account still exists.
    if (m_isDeletingAccount)
        co_return;
    // The demonstration account is no one's to delete.
    if (isDemonstration()) {
        setAuthMessage(u"The demo has no account to delete."_s);
        co_return;
    }
    // The scope guard clears the flag on every exit after this point, failures and early returns
    // included. Because it captures self, it does nothing once AppState is gone.
    setIsDeletingAccount(true);
    const auto done = qScopeGuard([self] {
        if (self)
            self->setIsDeletingAccount(false);
    });
    try {
        co_await m_supabase->deleteAccount();
    } catch (const std::exception &error) {
        if (self)
            accountFailure(u"account_delete_failed"_s, error,
                           u"Deletion did NOT complete: "_s + SupabaseService::friendlyErrorMessage(error)
                               + u" Your account still exists — please try again."_s,
                           Severity::critical);
        co_return;
    }
    if (!self)
        co_return;
    // The keyring may keep a caller waiting; the store guards what it shares.
    co_await QtConcurrent::run([] { KeychainStore::purgeAll(); });
    if (!self)
        co_return;
    // Runs only after the keychain purge has finished and the object is confirmed alive.
    purgeLocalAccountData(u"account_deleted"_s);
    setPendingItems({});
    setVelmoTasks({});
    setVelmoEvents({});
    setCurrentVelmo(std::nullopt);
    co_await refreshPendingCount();
    if (!self)
        co_return;
    // Resets this user's onboarded flag only while a current user ID is still known;
    // refreshOnboardedFlag then re-reads it.
    if (const std::optional<QUuid> user = m_supabase->currentUserID())
        DefaultsStore::standard().setValue(onboardedFlagKey(QLatin1String(legacyOnboardedKey), *user), false);
    refreshOnboardedFlag();
    setAuthMessage(u"Your account and all data have been permanently deleted."_s);
}

// Prefers a non-empty first_name from the user metadata, otherwise the text before the first '@'
// of the session email, capitalized. Returns an empty string when neither exists, including when
// there is no session.
QString AppState::userDisplayName() const
{
    const std::optional<QString> firstName = m_supabase->userMetadataString(u"first_name"_s);
    if (firstName && !firstName->isEmpty())
        return capitalizeWords(*firstName);
    if (m_session) {
        const QStringList parts = m_session->email.split(u'@', Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            return capitalizeWords(parts.first());
    }
    return {};
}

} // namespace velmo
