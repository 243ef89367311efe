/*
 * Turns the authentication client's state-change signal into an ordered queue of event kinds that
 * coroutines can await. handle logs each event with its session's expiry, seconds left and tag,
 * reports a sign-out together with the stored token's provenance, appends the kind to the shared
 * State, emits received and wakes the waiters. A waiter suspends through Arrival, which parks its
 * handle in State::waiters; wakeWaiters resumes them later from the event loop. State sits behind
 * a shared_ptr so suspended next() frames keep it after the feed is destroyed. The feed's
 * destructor and the client's destruction both set finished, so once the queue is empty every wait
 * ends with none.
 */
#include "backend/auth/auth_event_feed.h"

#include "backend/auth/auth_token_provenance.h"
#include "backend/error_reporter.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "records/date_coding.h"

#include <QCoreApplication>


namespace velmo {

namespace {

QString expiresText(const std::optional<AuthSession> &session)
{
    return session ? AuthTokenProvenance::formatWrittenAt(session->expiresAtDate()) : QStringLiteral("none");
}

QString sidText(const std::optional<AuthSession> &session)
{
    return session ? SupabaseService::sessionTag(session->accessToken).value_or(QStringLiteral("-"))
                   : QStringLiteral("-");
}

} // namespace

AuthEventFeed::AuthEventFeed(AuthClient *auth, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
{
    connect(auth, &AuthClient::authStateChanged, this, &AuthEventFeed::handle);
    // When the client goes away the feed finishes, but kinds already kept can still be taken;
    // next() returns none only after they are used up.
    connect(auth, &QObject::destroyed, this, [this] {
        m_state->finished = true;
        emit finished();
        wakeWaiters(m_state);
    });
}

AuthEventFeed::~AuthEventFeed()
{
    // Unlike the client's destruction, this path does not emit finished; waiters still resume
    // through the queued call, which holds its own reference to the state.
    m_state->finished = true;
    wakeWaiters(m_state);
}

QString AuthEventFeed::eventName(AuthChangeEvent event)
{
    switch (event) {
    case AuthChangeEvent::initialSession:
        return QStringLiteral("initialSession");
    case AuthChangeEvent::passwordRecovery:
        return QStringLiteral("passwordRecovery");
    case AuthChangeEvent::signedIn:
        return QStringLiteral("signedIn");
    case AuthChangeEvent::signedOut:
        return QStringLiteral("signedOut");
    case AuthChangeEvent::tokenRefreshed:
        return QStringLiteral("tokenRefreshed");
    case AuthChangeEvent::userUpdated:
        return QStringLiteral("userUpdated");
    case AuthChangeEvent::userDeleted:
        return QStringLiteral("userDeleted");
    case AuthChangeEvent::mfaChallengeVerified:
        return QStringLiteral("mfaChallengeVerified");
    }
    // Reached only for a value outside the listed cases, which gets an empty name.
    return {};
}

AuthEventFeed::Kind AuthEventFeed::kindOf(AuthChangeEvent event)
{
    switch (event) {
    case AuthChangeEvent::passwordRecovery:
        return Kind::passwordRecovery;
    case AuthChangeEvent::signedIn:
        return Kind::signedIn;
    case AuthChangeEvent::signedOut:
        return Kind::signedOut;
    // initialSession, tokenRefreshed, userUpdated, userDeleted and mfaChallengeVerified all become
    // other.
    default:
        return Kind::other;
    }
}

// Suspends a waiter until a kind is kept or the feed has finished.
struct AuthEventFeed::Arrival
{
    State *state;

    // Ready means the coroutine never suspends: a kept kind or a finished feed lets it go straight
    // on.
    bool await_ready() const noexcept { return !state->kinds.isEmpty() || state->finished; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiters.append(waiter); }
    void await_resume() const noexcept {}
};

QCoro::Task<std::optional<AuthEventFeed::Kind>> AuthEventFeed::next()
{
    // The frame keeps the state: after a suspension the feed may be gone.
    const std::shared_ptr<State> state = m_state;
    // A loop rather than one await, because one kind wakes every waiter: with two waiters and one
    // kind, the first resumed takes it and the second finds the queue empty and suspends again.
    while (state->kinds.isEmpty() && !state->finished)
        co_await Arrival{state.get()};
    if (state->kinds.isEmpty())
        co_return std::nullopt;
    co_return state->kinds.takeFirst();
}

void AuthEventFeed::wakeWaiters(const std::shared_ptr<State> &state)
{
    if (state->waiters.isEmpty())
        return;
    // From the event loop, so a waiter never runs inside the client's signal
    // or the feed's destructor.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state] {
            // The list is emptied before anything resumes, so a waiter that suspends again appends
            // to a fresh list instead of the one being walked.
            for (const std::coroutine_handle<> waiter : std::exchange(state->waiters, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

std::optional<AuthEventFeed::Kind> AuthEventFeed::take()
{
    if (m_state->kinds.isEmpty())
        return std::nullopt;
    return m_state->kinds.takeFirst();
}

void AuthEventFeed::handle(AuthChangeEvent event, const std::optional<AuthSession> &session)
{
    const QString expires = expiresText(session);
    QString ttl = QStringLiteral("-");
    if (session) {
        // For example, an expiresAt 100 s ahead of now gives "100s"; an expired session gives a
        // negative count.
        const qint64 millis = session->expiresAt * 1000 - Clock::current().now().toMSecsSinceEpoch();
        ttl = QString::number(millis / 1000) + QLatin1Char('s');
    }
    debugLog(QStringLiteral("auth event: ") + eventName(event) + QStringLiteral(" — session=")
             + (session ? QStringLiteral("present") : QStringLiteral("nil")) + QStringLiteral(" ")
             + QStringLiteral("expires=") + expires + QStringLiteral(" ttl=") + ttl + QStringLiteral(" sid=")
             + sidText(session));
    // The report is made before the kind is queued and before any waiter is woken.
    if (event == AuthChangeEvent::signedOut)
        reportSignOut(session, expires);
    const Kind kind = kindOf(event);
    m_state->kinds.append(kind);
    emit received(kind);
    wakeWaiters(m_state);
}

void AuthEventFeed::reportSignOut(const std::optional<AuthSession> &session, const QString &expires)
{
    // Straight from the store, past the session cache.
    const VelmoAuthStorage::Read read = m_auth ? m_auth->storage().backendRead : VelmoAuthStorage::Read{};
    const QString sessionKey = m_auth ? m_auth->sessionStorageKey() : QString();
    const AuthTokenProvenance::SignedOutCheck check = AuthTokenProvenance::checkSignedOut(
        [&read](const QString &account) -> std::optional<QByteArray> {
            if (!read)
                return std::nullopt;
            const KeychainStore::ReadOutcome outcome = read(account);
            // Every outcome other than found counts as nothing stored.
            if (outcome.kind != KeychainStore::ReadOutcome::Kind::found)
                return std::nullopt;
            return outcome.bytes;
        },
        sessionKey);

    ErrorReporter::shared().report(ErrorReporter::Subsystem::auth, QStringLiteral("auth_signed_out"),
                                   ErrorReporter::Severity::critical,
                                   {
                                       {QStringLiteral("event"), QStringLiteral("signedOut")},
                                       {QStringLiteral("occurred_at"), wholeSecondsTimestampText(Clock::current().now())},
                                       {QStringLiteral("had_session"), session ? QStringLiteral("yes") : QStringLiteral("no")},
                                       {QStringLiteral("expires_at"), expires},
                                       {QStringLiteral("token_provenance"), check.verdictText},
                                       {QStringLiteral("last_written"), check.lastWrittenText},
                                   });
}

} // namespace velmo
