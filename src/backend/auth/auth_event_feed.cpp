#include "backend/auth/auth_event_feed.h"

#include "backend/auth/auth_token_provenance.h"
#include "backend/error_reporter.h"
#include "foundation/clock.h"
#include "foundation/debug_log.h"
#include "records/date_coding.h"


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
    connect(auth, &QObject::destroyed, this, [this] {
        m_finished = true;
        emit finished();
        wakeConsumer();
    });
}

AuthEventFeed::~AuthEventFeed() = default;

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
    default:
        return Kind::other;
    }
}

// Suspends the consumer until a kind is kept or the feed has finished.
struct AuthEventFeed::Arrival
{
    AuthEventFeed *feed;

    bool await_ready() const noexcept { return !feed->m_kinds.isEmpty() || feed->m_finished; }
    void await_suspend(std::coroutine_handle<> consumer) noexcept { feed->m_consumer = consumer; }
    void await_resume() const noexcept {}
};

QCoro::Task<std::optional<AuthEventFeed::Kind>> AuthEventFeed::next()
{
    while (m_kinds.isEmpty() && !m_finished)
        co_await Arrival{this};
    co_return take();
}

void AuthEventFeed::wakeConsumer()
{
    // From the event loop, so the consumer never runs inside the client's
    // signal; a feed destroyed meanwhile drops the call.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (const std::coroutine_handle<> consumer = std::exchange(m_consumer, {}))
                consumer.resume();
        },
        Qt::QueuedConnection);
}

std::optional<AuthEventFeed::Kind> AuthEventFeed::take()
{
    if (m_kinds.isEmpty())
        return std::nullopt;
    return m_kinds.takeFirst();
}

void AuthEventFeed::handle(AuthChangeEvent event, const std::optional<AuthSession> &session)
{
    const QString expires = expiresText(session);
    QString ttl = QStringLiteral("-");
    if (session) {
        const qint64 millis = session->expiresAt * 1000 - Clock::current().now().toMSecsSinceEpoch();
        ttl = QString::number(millis / 1000) + QLatin1Char('s');
    }
    debugLog(QStringLiteral("auth event: ") + eventName(event) + QStringLiteral(" — session=")
             + (session ? QStringLiteral("present") : QStringLiteral("nil")) + QStringLiteral(" ")
             + QStringLiteral("expires=") + expires + QStringLiteral(" ttl=") + ttl + QStringLiteral(" sid=")
             + sidText(session));
    if (event == AuthChangeEvent::signedOut)
        reportSignOut(session, expires);
    const Kind kind = kindOf(event);
    m_kinds.append(kind);
    emit received(kind);
    wakeConsumer();
}

void AuthEventFeed::reportSignOut(const std::optional<AuthSession> &session, const QString &expires)
{
    // Straight from the store, past the session cache.
    const VelmoAuthStorage::Read read = m_auth ? m_auth->storage().backendRead : VelmoAuthStorage::Read{};
    const QString sessionKey = m_auth ? m_auth->sessionStorageKey() : QString();
    const AuthTokenProvenance::SignedOutCheck check = AuthTokenProvenance::checkSignedOut(
        [&read](const QString &account) { return read ? read(account) : std::nullopt; }, sessionKey);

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
