#pragma once

#include "backend/auth/auth_session.h"
#include "backend/auth/velmo_auth_storage.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmo {

class BackendHttpClient;
class ClockTimer;
struct HttpResponse;

enum class AuthChangeEvent {
    initialSession,
    passwordRecovery,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    userDeleted,
    mfaChallengeVerified,
};

enum class SignOutScope { global, local, others };

// The client of the backend's authentication service. It keeps the session
// in a VelmoAuthStorage, signs in by password or by e-mailed link with a code
// verifier that never leaves this installation, refreshes the session before
// it expires and announces every change. Lives on the main thread; its calls
// use the client after they suspend, so it must outlive every call.
class AuthClient : public QObject
{
    Q_OBJECT
public:
    struct SignUpResponse
    {
        // Present when the server signed the user in at once.
        std::optional<AuthSession> session;
        AuthSession::User user;
    };

    struct UserAttributes
    {
        std::optional<QString> password;
        std::optional<QJsonObject> data;
    };

    // A session this close to its expiry counts as expired.
    static constexpr qint64 expiryMarginSeconds = 30;
    // The refresh timer looks every 30 s and refreshes within 90 s of expiry.
    static constexpr int refreshTickSeconds = 30;
    static constexpr qint64 refreshAheadSeconds = 90;

    AuthClient(BackendHttpClient *http, VelmoAuthStorage storage, QObject *parent = nullptr);
    ~AuthClient() override;

    // Starts the refresh timer and, from the event loop, announces the initial
    // session (refreshed first when the stored one has expired).
    void start();

    // The storage the session lives in (the sign-out diagnostics read its
    // backing store directly).
    const VelmoAuthStorage &storage() const { return m_storage; }
    const QString &sessionStorageKey() const { return m_sessionKey; }

    // The stored session as it is, expired or not; no request is made. The
    // offline demonstration session, while held, comes first.
    std::optional<AuthSession> currentSession() const;
    // Whether the offline demonstration session is held (OfflineDemo): kept
    // in memory only, never stored or refreshed, gone at sign-out.
    bool holdsOfflineSession() const { return m_offlineSession.has_value(); }

    QCoro::Task<AuthSession> signInWithPassword(QString email, QString password);
    QCoro::Task<SignUpResponse> signUp(QString email, QString password, QJsonObject data, QUrl redirectTo);
    QCoro::Task<> signInWithOtp(QString email, QUrl redirectTo, bool shouldCreateUser);
    QCoro::Task<> resendSignUpConfirmation(QString email, QUrl redirectTo);
    QCoro::Task<> resetPasswordForEmail(QString email, QUrl redirectTo);
    // Completes an e-mailed link: only a code of a flow this installation
    // began is exchanged; a link carrying tokens is refused.
    QCoro::Task<AuthSession> session(QUrl link);
    QCoro::Task<AuthSession::User> update(UserAttributes attributes);
    // Removes the local session at once (unless scope is others), then tells
    // the server; 401, 403 and 404 answers count as done.
    QCoro::Task<> signOut(SignOutScope scope, QPointer<QObject> cancelScope = {});
    // The session, refreshed first when it has expired; none when signed out.
    QCoro::Task<std::optional<AuthSession>> validSession();
    QCoro::Task<AuthSession> refreshSession();

signals:
    void authStateChanged(velmo::AuthChangeEvent event, const std::optional<velmo::AuthSession> &session);
    // Every sign-out call, before anything else happens.
    void signOutRequested(velmo::SignOutScope scope);
    void refreshSettled();

private:
    QCoro::Task<> announceInitialSession();
    void onRefreshTick();
    QCoro::Task<HttpResponse> post(QString path, QString grantOrEmpty, QJsonObject body, QUrl redirectTo = {});
    AuthSession sessionFrom(const HttpResponse &response) const;
    void save(const AuthSession &session);
    // Stores a fresh verifier and returns its challenge.
    QString beginCodeFlow(bool passwordRecovery);

    BackendHttpClient *m_http;
    VelmoAuthStorage m_storage;
    QString m_sessionKey;
    QString m_verifierKey;
    ClockTimer *m_refreshTimer = nullptr;
    bool m_refreshing = false;
    std::optional<AuthSession> m_offlineSession;
};

} // namespace velmo

Q_DECLARE_METATYPE(velmo::AuthChangeEvent)
Q_DECLARE_METATYPE(velmo::SignOutScope)
Q_DECLARE_METATYPE(std::optional<velmo::AuthSession>)
