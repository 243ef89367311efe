/*
 * Talks to the /auth/v1 endpoints of the sign-in server: password sign-in, sign-up, one-time-code
 * and recovery requests, the exchange of an e-mailed link's code, user updates, sign-out and token
 * refresh. A session lives in the storage under the configuration's session key. In the offline
 * demo it is held in memory instead, and the HTTP client is given an offline table copy. The code
 * flows store a PKCE verifier, tagged when the flow is a password recovery, which session(link)
 * reads back to finish the exchange. Each change to the session is announced through
 * authStateChanged, and refreshSession lets one refresh run at a time while later callers wait for
 * refreshSettled.
 */
#include "backend/auth/auth_client.h"

#include "backend/auth/pkce.h"
#include "backend/backend_error.h"
#include "backend/offline/offline_demo.h"
#include "backend/offline/offline_table_copy.h"
#include "backend/rest/backend_http_client.h"
#include "foundation/time/clock.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>

#include <exception>

namespace velmo {

namespace {

// Appended to the stored verifier of a recovery flow, so the finished link is announced as
// passwordRecovery rather than signedIn. session(link) strips it before the verifier is sent.
constexpr auto recoveryMark = "/PASSWORD_RECOVERY";

// Returns the first key whose value is a non-empty string, or an empty text when there is none.
// For example, {"msg": "", "error": "x"} with keys msg then error gives "x".
QString firstText(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

// The message falls back through msg, error_description, message and error, then to a sentence
// naming the status when all are empty. The error code is error_code, else error.
BackendError apiError(const HttpResponse &response)
{
    const QJsonObject object = response.json().object();
    QString message = firstText(object, {"msg", "error_description", "message", "error"});
    if (message.isEmpty())
        message = QStringLiteral("The sign-in server answered with status %1.").arg(response.status);
    return BackendError(QLatin1String(BackendError::authApiDomain), response.status, message,
                        firstText(object, {"error_code", "error"}));
}

// A value of an e-mailed link; forms encode spaces as "+".
QString linkValue(const QUrlQuery &query, const QString &key)
{
    // The value is taken fully encoded, so a "+" is still literal when it is turned into a space;
    // a real plus arrives as %2B and only decodes after the replace. For example, hello+world%2B
    // gives "hello world+".
    QString raw = query.queryItemValue(key, QUrl::FullyEncoded);
    raw.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(raw.toUtf8());
}

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Every path gets the prefix, so "/token" becomes "/auth/v1/token".
HttpRequest authRequest(QByteArray method, QString path)
{
    HttpRequest request;
    request.method = std::move(method);
    request.path = QStringLiteral("/auth/v1") + path;
    return request;
}

void authorize(HttpRequest &request, const AuthSession &session)
{
    request.headers.append({"Authorization", "Bearer " + session.accessToken.toUtf8()});
}

} // namespace

// The session and verifier keys are read from the configuration once, here. Registering the meta
// types lets the signal payloads cross queued connections.
AuthClient::AuthClient(BackendHttpClient *http, VelmoAuthStorage storage, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_storage(std::move(storage))
    , m_sessionKey(http->configuration().sessionStorageKey())
    , m_verifierKey(http->configuration().codeVerifierStorageKey())
{
    qRegisterMetaType<velmo::AuthChangeEvent>();
    qRegisterMetaType<velmo::SignOutScope>();
    qRegisterMetaType<std::optional<velmo::AuthSession>>();
}

AuthClient::~AuthClient() = default;

// A second call creates no second timer but does announce the session again. The announcement is
// queued, so connections made right after start() still receive the initial session.
void AuthClient::start()
{
    if (!m_refreshTimer) {
        m_refreshTimer = Clock::current().createTimer(this);
        connect(m_refreshTimer, &ClockTimer::timeout, this, &AuthClient::onRefreshTick);
        m_refreshTimer->start(std::chrono::seconds(refreshTickSeconds), true);
    }
    QMetaObject::invokeMethod(this, [this] { announceInitialSession(); }, Qt::QueuedConnection);
}

// The offline session takes precedence over storage. A missing stored record, or one that decode
// rejects, gives none.
std::optional<AuthSession> AuthClient::currentSession() const
{
    if (m_offlineSession)
        return m_offlineSession;
    const std::optional<QByteArray> bytes = m_storage.retrieve(m_sessionKey);
    return bytes ? AuthSession::decode(*bytes) : std::nullopt;
}

// A stored session within expiryMarginSeconds of expiry is refreshed first, so the first
// announcement carries the newest tokens. The session is read again afterwards, because the
// refresh may have replaced or removed it.
QCoro::Task<> AuthClient::announceInitialSession()
{
    const std::optional<AuthSession> stored = currentSession();
    if (stored && stored->expiresWithin(expiryMarginSeconds, Clock::current().now())) {
        try {
            co_await refreshSession();
        } catch (const std::exception &) {
            // A failed refresh leaves what the refresh decided: the session
            // kept (no network) or removed (refused by the server).
        }
    }
    emit authStateChanged(AuthChangeEvent::initialSession, currentSession());
}

// Acts only when a session exists, no refresh is running, and the session expires within
// refreshAheadSeconds.
void AuthClient::onRefreshTick()
{
    const std::optional<AuthSession> session = currentSession();
    if (!session || m_refreshing || !session->expiresWithin(refreshAheadSeconds, Clock::current().now()))
        return;
    // The lambda takes this as a parameter, not a capture: the lambda object dies at the end of
    // the statement, while the coroutine frame keeps its own copies of the parameters. The
    // coroutine swallows its failure, so the tick returns without waiting.
    [](AuthClient *self) -> QCoro::Task<> {
        try {
            co_await self->refreshSession();
        } catch (const std::exception &) {
            // The next tick tries again while the session is kept.
        }
    }(this);
}

// An empty grant adds no grant_type, and an invalid redirect adds no redirect_to. The body is
// always sent as compact JSON.
QCoro::Task<HttpResponse> AuthClient::post(QString path, QString grant, QJsonObject body, QUrl redirectTo)
{
    HttpRequest request = authRequest("POST", path);
    if (!grant.isEmpty())
        request.query.addQueryItem(QStringLiteral("grant_type"), grant);
    if (redirectTo.isValid())
        request.query.addQueryItem(QStringLiteral("redirect_to"), redirectTo.toString(QUrl::FullyEncoded));
    request.body = jsonBytes(body);
    co_return co_await m_http->send(std::move(request));
}

// Throws when the answer holds no session. It throws malformedToken when an access_token is
// present but fails hasThreeTokenParts, and invalidResponse otherwise.
AuthSession AuthClient::sessionFrom(const HttpResponse &response) const
{
    const QJsonObject object = response.json().object();
    if (std::optional<AuthSession> session = AuthSession::fromJson(object, Clock::current().now()))
        return *session;
    if (object.contains(QLatin1String("access_token"))
        && !hasThreeTokenParts(object.value(QLatin1String("access_token")).toString())) {
        throw BackendError::client(BackendError::malformedToken,
                                   QStringLiteral("The server sent a sign-in token that is not valid."));
    }
    throw BackendError::client(BackendError::invalidResponse,
                               QStringLiteral("The sign-in server's answer could not be read."));
}

void AuthClient::save(const AuthSession &session)
{
    m_storage.store(m_sessionKey, session.encode());
}

// Stores a fresh verifier under the one verifier key and returns its challenge for the request. A
// later flow stores its own verifier under the same key, so an earlier link no longer matches.
QString AuthClient::beginCodeFlow(bool passwordRecovery)
{
    const QString verifier = Pkce::makeVerifier();
    const QString stored = passwordRecovery ? verifier + QLatin1String(recoveryMark) : verifier;
    m_storage.store(m_verifierKey, stored.toUtf8());
    return Pkce::challenge(verifier);
}

// Offline, only the demo address can sign in. It gets an in-memory session and an offline table
// copy for the HTTP client, and nothing is written to storage.
QCoro::Task<AuthSession> AuthClient::signInWithPassword(QString email, QString password)
{
    // Offline there is no server to ask about any other address.
    if (OfflineDemo::offered(m_http->configuration()) && !OfflineDemo::isDemoAddress(email))
        throw BackendError::velmoAuth(OfflineDemo::otherAddressText());
    if (OfflineDemo::offered(m_http->configuration())) {
        m_offlineSession = OfflineDemo::session(email);
        m_http->setOfflineCopy(std::make_unique<OfflineTableCopy>(OfflineDemo::userId()));
        emit authStateChanged(AuthChangeEvent::signedIn, m_offlineSession);
        // A copy: QCoro's co_return moves from a non-const reference.
        const AuthSession session = *m_offlineSession;
        co_return session;
    }
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    // A refusal is thrown as the server's own error. On success the session is stored before it is
    // announced, so listeners reading currentSession see it.
    const HttpResponse response = co_await post(QStringLiteral("/token"), QStringLiteral("password"), body);
    if (!response.ok())
        throw apiError(response);
    const AuthSession session = sessionFrom(response);
    save(session);
    emit authStateChanged(AuthChangeEvent::signedIn, session);
    co_return session;
}

// When the answer holds an access token, the account is signed in at once and announced. Otherwise
// only the user comes back, with no session, and the stored verifier is kept for a later link
// exchange.
QCoro::Task<AuthClient::SignUpResponse> AuthClient::signUp(QString email, QString password, QJsonObject data,
                                                           QUrl redirectTo)
{
    const QString challenge = beginCodeFlow(false);
    const QJsonObject body{
        {QStringLiteral("email"), email},
        {QStringLiteral("password"), password},
        {QStringLiteral("data"), data},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QLatin1String(Pkce::challengeMethod)},
    };
    const HttpResponse response = co_await post(QStringLiteral("/signup"), {}, body, redirectTo);
    if (!response.ok())
        throw apiError(response);
    const QJsonObject object = response.json().object();
    if (object.contains(QLatin1String("access_token"))) {
        const AuthSession session = sessionFrom(response);
        save(session);
        emit authStateChanged(AuthChangeEvent::signedIn, session);
        co_return SignUpResponse{session, session.user};
    }
    const std::optional<AuthSession::User> user = AuthSession::User::fromJson(object);
    if (!user) {
        throw BackendError::client(BackendError::invalidResponse,
                                   QStringLiteral("The sign-in server's answer could not be read."));
    }
    co_return SignUpResponse{std::nullopt, *user};
}

// Starts an e-mailed sign-in. The session arrives later through session(link), using the verifier
// stored here.
QCoro::Task<> AuthClient::signInWithOtp(QString email, QUrl redirectTo, bool shouldCreateUser)
{
    const QString challenge = beginCodeFlow(false);
    const QJsonObject body{
        {QStringLiteral("email"), email},
        {QStringLiteral("create_user"), shouldCreateUser},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QLatin1String(Pkce::challengeMethod)},
    };
    const HttpResponse response = co_await post(QStringLiteral("/otp"), {}, body, redirectTo);
    if (!response.ok())
        throw apiError(response);
}

// Stores no verifier: the request carries only the address and the signup type.
QCoro::Task<> AuthClient::resendSignUpConfirmation(QString email, QUrl redirectTo)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("type"), QStringLiteral("signup")}};
    const HttpResponse response = co_await post(QStringLiteral("/resend"), {}, body, redirectTo);
    if (!response.ok())
        throw apiError(response);
}

// The verifier is stored with the recovery mark, so the exchange of this link is announced as
// passwordRecovery.
QCoro::Task<> AuthClient::resetPasswordForEmail(QString email, QUrl redirectTo)
{
    const QString challenge = beginCodeFlow(true);
    const QJsonObject body{
        {QStringLiteral("email"), email},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QLatin1String(Pkce::challengeMethod)},
    };
    const HttpResponse response = co_await post(QStringLiteral("/recover"), {}, body, redirectTo);
    if (!response.ok())
        throw apiError(response);
}

// Checks both the query and the fragment. An error in either is thrown as linkError, and any token
// in either refuses the link, so only a code exchanged with this installation's verifier can sign
// in. The code itself is read from the query only.
QCoro::Task<AuthSession> AuthClient::session(QUrl link)
{
    const QUrlQuery query(link.query(QUrl::FullyEncoded));
    const QUrlQuery fragment(link.fragment(QUrl::FullyEncoded));
    for (const QUrlQuery &part : {query, fragment}) {
        if (part.hasQueryItem(QStringLiteral("error")) || part.hasQueryItem(QStringLiteral("error_description"))) {
            QString description = linkValue(part, QStringLiteral("error_description"));
            if (description.isEmpty())
                description = QStringLiteral("The sign-in link reports an error.");
            throw BackendError::client(BackendError::linkError, description);
        }
        if (part.hasQueryItem(QStringLiteral("access_token")) || part.hasQueryItem(QStringLiteral("refresh_token"))) {
            throw BackendError::client(BackendError::refusedLink,
                                       QStringLiteral("This link carries sign-in tokens and is refused; only a "
                                                      "link this app asked for can sign in."));
        }
    }
    const QString code = linkValue(query, QStringLiteral("code"));
    if (code.isEmpty()) {
        throw BackendError::client(BackendError::foreignLink, QStringLiteral("The link holds no sign-in code."));
    }
    // A missing or empty verifier means no flow was started here, or it was already used, since a
    // successful exchange removes it.
    const std::optional<QByteArray> stored = m_storage.retrieve(m_verifierKey);
    if (!stored || stored->isEmpty()) {
        throw BackendError::client(BackendError::foreignLink,
                                   QStringLiteral("This link was not requested from this installation — ask for "
                                                  "a new one here."));
    }
    QString verifier = QString::fromUtf8(*stored);
    // For example, stored text abc/PASSWORD_RECOVERY is marked as recovery, loses its last 18
    // characters, and abc is sent as the verifier.
    const bool recovery = verifier.endsWith(QLatin1String(recoveryMark));
    if (recovery)
        verifier.chop(int(qstrlen(recoveryMark)));

    QJsonObject body;
    body.insert(QStringLiteral("auth_code"), code);
    body.insert(QStringLiteral("code_verifier"), verifier);
    const HttpResponse response = co_await post(QStringLiteral("/token"), QStringLiteral("pkce"), body);
    if (!response.ok())
        throw apiError(response);
    const AuthSession session = sessionFrom(response);
    save(session);
    // The verifier is removed only after a session was read and saved. A refused or unreadable
    // exchange throws earlier and leaves the verifier in place.
    m_storage.remove(m_verifierKey);
    emit authStateChanged(recovery ? AuthChangeEvent::passwordRecovery : AuthChangeEvent::signedIn, session);
    co_return session;
}

// Refreshes the session first when it is near expiry. Only the attributes given are sent; with
// none, the body is an empty object.
QCoro::Task<AuthSession::User> AuthClient::update(UserAttributes attributes)
{
    const std::optional<AuthSession> session = co_await validSession();
    if (!session)
        throw BackendError::client(BackendError::notSignedIn, QStringLiteral("Not signed in."));
    QJsonObject body;
    if (attributes.password)
        body.insert(QStringLiteral("password"), *attributes.password);
    if (attributes.data)
        body.insert(QStringLiteral("data"), *attributes.data);
    HttpRequest request = authRequest("PUT", QStringLiteral("/user"));
    authorize(request, *session);
    request.body = jsonBytes(body);
    const HttpResponse response = co_await m_http->send(std::move(request));
    if (!response.ok())
        throw apiError(response);
    const std::optional<AuthSession::User> user = AuthSession::User::fromJson(response.json().object());
    if (!user) {
        throw BackendError::client(BackendError::invalidResponse,
                                   QStringLiteral("The sign-in server's answer could not be read."));
    }
    // Keep the stored session's user current unless it changed meanwhile.
    std::optional<AuthSession> now = currentSession();
    // The refresh token stands for the session. If the stored session was replaced or removed
    // during the request, it is left as it is and no userUpdated is sent, though the user is still
    // returned.
    if (now && now->refreshToken == session->refreshToken) {
        now->user = *user;
        save(*now);
        emit authStateChanged(AuthChangeEvent::userUpdated, now);
    }
    co_return *user;
}

// signOutRequested fires first in every case. Offline, the others scope does nothing, and any
// other scope drops the in-memory session and the offline table copy.
QCoro::Task<> AuthClient::signOut(SignOutScope scope, QPointer<QObject> cancelScope)
{
    emit signOutRequested(scope);
    if (m_offlineSession) {
        if (scope == SignOutScope::others)
            co_return;
        m_offlineSession.reset();
        m_http->setOfflineCopy(nullptr);
        emit authStateChanged(AuthChangeEvent::signedOut, std::nullopt);
        co_return;
    }
    const std::optional<AuthSession> session = currentSession();
    if (!session)
        co_return;
    // For every scope but others, the local session is removed and signedOut announced before the
    // request. A failed request therefore still leaves this installation signed out.
    if (scope != SignOutScope::others) {
        m_storage.remove(m_sessionKey);
        emit authStateChanged(AuthChangeEvent::signedOut, std::nullopt);
    }
    HttpRequest request = authRequest("POST", QStringLiteral("/logout"));
    const char *scopeName = scope == SignOutScope::global ? "global" : scope == SignOutScope::local ? "local" : "others";
    request.query.addQueryItem(QStringLiteral("scope"), QLatin1String(scopeName));
    authorize(request, *session);
    request.cancelScope = cancelScope;
    const HttpResponse response = co_await m_http->send(std::move(request));
    // 401, 403 and 404 are not treated as errors; any other failure status is thrown.
    if (!response.ok() && response.status != 401 && response.status != 403 && response.status != 404)
        throw apiError(response);
}

// Returns the stored session unchanged unless it expires within expiryMarginSeconds. Gives none
// when signed out.
QCoro::Task<std::optional<AuthSession>> AuthClient::validSession()
{
    const std::optional<AuthSession> session = currentSession();
    if (!session || !session->expiresWithin(expiryMarginSeconds, Clock::current().now()))
        co_return session;
    co_return co_await refreshSession();
}

// Offline, the in-memory session comes back unchanged. A call made while another refresh runs
// waits for refreshSettled and returns whatever is stored then, so one refresh token goes to the
// server at a time.
QCoro::Task<AuthSession> AuthClient::refreshSession()
{
    if (m_offlineSession) {
        const AuthSession session = *m_offlineSession;
        co_return session;
    }
    if (m_refreshing) {
        co_await qCoro(this, &AuthClient::refreshSettled);
        if (std::optional<AuthSession> session = currentSession())
            co_return *session;
        throw BackendError::client(BackendError::notSignedIn, QStringLiteral("Not signed in."));
    }
    const std::optional<AuthSession> old = currentSession();
    if (!old)
        throw BackendError::client(BackendError::notSignedIn, QStringLiteral("Not signed in."));

    // From here on, every path, failures included, clears m_refreshing and emits refreshSettled
    // before rethrowing. Without that, waiting callers and later ticks would be blocked for good.
    m_refreshing = true;
    std::exception_ptr failure;
    AuthSession refreshed;
    QJsonObject body;
    body.insert(QStringLiteral("refresh_token"), old->refreshToken);
    try {
        const HttpResponse response = co_await post(QStringLiteral("/token"), QStringLiteral("refresh_token"), body);
        // A refusal with status 400, 401, 403 or 404 removes the session, but only if the stored
        // session is still the one being refreshed. Any other failure keeps it for the next try.
        const bool sessionRefused = response.status == 400 || response.status == 401 || response.status == 403
            || response.status == 404;
        if (!response.ok() && sessionRefused && currentSession() && currentSession()->refreshToken == old->refreshToken) {
            m_storage.remove(m_sessionKey);
            emit authStateChanged(AuthChangeEvent::signedOut, std::nullopt);
        }
        if (!response.ok())
            throw apiError(response);
        refreshed = sessionFrom(response);
        // A sign-in or sign-out while we waited wins over this refresh.
        const std::optional<AuthSession> now = currentSession();
        // If the session is unchanged, the new tokens are stored and announced. If it was
        // replaced, the replacement is returned. If it is gone, the user signed out meanwhile and
        // this refresh fails.
        if (now && now->refreshToken == old->refreshToken) {
            save(refreshed);
            emit authStateChanged(AuthChangeEvent::tokenRefreshed, refreshed);
        } else if (now) {
            refreshed = *now;
        } else {
            throw BackendError::client(BackendError::notSignedIn, QStringLiteral("Not signed in."));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    m_refreshing = false;
    emit refreshSettled();
    if (failure)
        std::rethrow_exception(failure);
    co_return refreshed;
}

} // namespace velmo
