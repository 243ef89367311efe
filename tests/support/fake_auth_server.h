#pragma once

#include "fake_http_server.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QUuid>

namespace velmo::test {

// The backend's authentication service and its users table, in memory, on a
// FakeHttpServer. Accounts with passwords and a confirmed flag; e-mails are
// not sent but kept with their links; link codes are bound to the S256
// challenge of the flow that asked for them and work once. Tokens are
// unsigned three-part tokens whose payload carries sub, email, session_id
// and exp.
class FakeAuthServer : public QObject
{
    Q_OBJECT
public:
    struct Email
    {
        QString to;
        QString type; // "signup", "magiclink", "recovery"
        QUrl link;    // redirect address with ?code=...
    };

    explicit FakeAuthServer(QObject *parent = nullptr);
    ~FakeAuthServer() override;

    FakeHttpServer &http() { return m_http; }
    QUrl url() const { return m_http.url(); }

    // Whether sign-up waits for a confirmed address (default true).
    void setConfirmationRequired(bool required) { m_confirmationRequired = required; }
    void setTokenLifetimeSeconds(qint64 seconds) { m_lifetime = seconds; }
    QUuid addUser(const QString &email, const QString &password, bool confirmed = true);
    // Deletes the account with its tokens and its users row, as the backend's
    // account deletion does.
    void removeUser(const QUuid &id);
    // Requests to this method and path go to the scripted responses of http().
    void bypass(const QByteArray &method, const QString &path);

    QList<Email> emails() const { return m_emails; }
    // The users table, by upper-case id.
    QMap<QString, QJsonObject> usersTable() const { return m_rows; }
    void setUsersRow(const QString &id, const QJsonObject &row) { m_rows.insert(id, row); }
    // Fails every users upsert with a 500 while set.
    void setUsersTableBroken(bool broken) { m_usersBroken = broken; }
    QJsonObject userMetadata(const QUuid &id) const;
    void setUserMetadata(const QUuid &id, const QJsonObject &metadata);
    QString password(const QUuid &id) const;
    // A well-formed access token for the user, as the server would issue it.
    QString accessTokenFor(const QUuid &id, const QString &sessionId, qint64 expiresAt) const;

private:
    struct Account
    {
        QUuid id;
        QString email;
        QString password;
        bool confirmed = false;
        QJsonObject metadata;
        QString signupChallenge;
    };
    struct Flow
    {
        QUuid user;
        QString challenge;
        bool recovery = false;
    };

    std::optional<ScriptedResponse> handle(const RecordedRequest &request);
    ScriptedResponse token(const RecordedRequest &request);
    ScriptedResponse signup(const RecordedRequest &request);
    ScriptedResponse otp(const RecordedRequest &request);
    ScriptedResponse resend(const RecordedRequest &request);
    ScriptedResponse recover(const RecordedRequest &request);
    ScriptedResponse user(const RecordedRequest &request);
    ScriptedResponse logout(const RecordedRequest &request);
    ScriptedResponse usersUpsert(const RecordedRequest &request);

    Account *accountByEmail(const QString &email);
    Account *accountByToken(const RecordedRequest &request);
    QJsonObject userJson(const Account &account) const;
    ScriptedResponse sessionFor(Account &account);
    void mail(const Account &account, const QString &type, const QString &challenge, const RecordedRequest &request);

    FakeHttpServer m_http;
    bool m_confirmationRequired = true;
    bool m_usersBroken = false;
    qint64 m_lifetime = 3600;
    QHash<QString, Account> m_accounts; // by lower-case e-mail
    QHash<QString, Flow> m_codes;
    QHash<QString, QUuid> m_refreshTokens;
    QHash<QString, QUuid> m_accessTokens;
    QSet<QString> m_bypassed;
    QList<Email> m_emails;
    QMap<QString, QJsonObject> m_rows;
    int m_serial = 0;
};

} // namespace velmo::test
