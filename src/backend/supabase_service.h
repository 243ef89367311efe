#pragma once

#include "backend/backend_configuration.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace velmo {

class AuthClient;
class BackendHttpClient;
class RestClient;

// The program's one gateway to the hosted backend: the authentication flows
// and the session, and (through rest()) the tables. Lives on the main thread
// for the whole run.
class SupabaseService final : public QObject
{
    Q_OBJECT
public:
    // How long sign-out waits for the server before it gives up on it.
    static constexpr std::chrono::seconds signOutRaceLimit{4};

    explicit SupabaseService(const BackendConfiguration &configuration = BackendConfiguration::fromBuildSettings(),
                             QObject *parent = nullptr);
    ~SupabaseService() override;

    // The most recently constructed service that still exists (not owned).
    static SupabaseService *current();

    static QUrl backendBaseURL();
    static QUrl authCallbackURL();  // "velmo://login-callback"
    static QUrl passwordResetURL(); // "velmo://reset-password"

    AuthClient &auth() const { return *m_auth; }
    RestClient &rest() const { return *m_rest; }
    const BackendConfiguration &configuration() const { return m_configuration; }

    // The locally held session's facts; no request, no refresh.
    std::optional<QUuid> currentUserID() const;
    std::optional<QString> currentUserEmail() const;
    std::optional<QString> currentAccessToken() const;
    // A metadata value of the current user when it is a non-empty text.
    std::optional<QString> userMetadataString(const QString &key) const;

    // A user id as filters and payloads carry it: 36 characters, upper case.
    static QString userIdText(const QUuid &id);

    QCoro::Task<QUuid> signIn(QString email, QString password);
    // None: signed in at once; true: the address already has an account;
    // false: a confirmation e-mail was sent.
    QCoro::Task<std::optional<bool>> signUp(QString email, QString password, QString firstName, QString zipCode);
    QCoro::Task<> sendMagicLink(QString email);
    QCoro::Task<> resendConfirmation(QString email);
    QCoro::Task<QUuid> handleAuthCallback(QUrl url);
    QCoro::Task<> sendPasswordReset(QString email);
    QCoro::Task<> updatePassword(QString newPassword);
    // Never throws; returns within about signOutRaceLimit, holding no session.
    QCoro::Task<> signOut();
    QCoro::Task<> saveProfile(QString firstName, QString zipCode);
    // Never throws.
    QCoro::Task<> ensureUsersRow();

    // The users-row payloads, keys in their fixed order.
    static QByteArray ensureRowPayload(const QUuid &userId, const std::optional<QString> &email);
    static QByteArray profileRowPayload(const QUuid &userId, const std::optional<QString> &email,
                                        const std::optional<QString> &firstName,
                                        const std::optional<QString> &zipCode);

    // The user texts of failed operations.
    static QString signInErrorMessage(const std::exception &error);
    static QString friendlyErrorMessage(const std::exception &error);

    // The first 8 characters of the access token's "session_id" claim.
    static std::optional<QString> sessionTag(const QString &accessToken);

private:
    BackendConfiguration m_configuration;
    BackendHttpClient *m_http;
    AuthClient *m_auth;
    std::unique_ptr<RestClient> m_rest;
};

} // namespace velmo
