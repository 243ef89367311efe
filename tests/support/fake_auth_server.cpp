/*
 * Serves the backend's auth endpoints and users table from memory. handle() routes each request by
 * method and path to one handler, or returns nothing so http() answers from its scripted
 * responses. Accounts are keyed by lower-case e-mail; sessionFor issues access and refresh tokens,
 * and two hashes map them back to an account id for later requests. Sign-up, magic-link and
 * recovery requests store a one-use code with its challenge through mail(), and the pkce grant
 * redeems that code and confirms the account. removeUser clears an account from the accounts, both
 * token maps and the users rows.
 */
#include "fake_auth_server.h"

#include "foundation/time/clock.h"

#include <QCryptographicHash>
#include <QJsonArray>

namespace velmo::test {

namespace {

// Base64url without padding, used for each token part and for the S256 challenge.
constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// The HTTP status is repeated in the body as its code member.
ScriptedResponse authError(int status, const char *code, const char *message)
{
    return ScriptedResponse::json(QJsonDocument(QJsonObject{
        {QStringLiteral("code"), status},
        {QStringLiteral("error_code"), QLatin1String(code)},
        {QStringLiteral("msg"), QLatin1String(message)},
    }), status);
}

// SHA-256 of the verifier's UTF-8 bytes, base64url-encoded without '=' padding, as compared with
// the challenge a flow stored.
QString s256(const QString &verifier)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256).toBase64(base64Url));
}


} // namespace

FakeAuthServer::FakeAuthServer(QObject *parent)
    : QObject(parent)
{
    // Every request to the server passes through handle first.
    m_http.setHandler([this](const RecordedRequest &request) { return handle(request); });
}

FakeAuthServer::~FakeAuthServer() = default;

QUuid FakeAuthServer::addUser(const QString &email, const QString &password, bool confirmed)
{
    Account account;
    account.id = QUuid::createUuid();
    account.email = email;
    account.password = password;
    account.confirmed = confirmed;
    // Inserting under the lower-case address replaces any account already stored there, with a
    // fresh id.
    m_accounts.insert(email.toLower(), account);
    return account.id;
}

void FakeAuthServer::removeUser(const QUuid &id)
{
    // Erasing returns the next iterator, so the loop advances by itself only past entries it
    // keeps.
    for (auto it = m_accounts.begin(); it != m_accounts.end();)
        it = it->id == id ? m_accounts.erase(it) : std::next(it);
    for (QHash<QString, QUuid> *tokens : {&m_accessTokens, &m_refreshTokens}) {
        for (auto it = tokens->begin(); it != tokens->end();)
            it = it.value() == id ? tokens->erase(it) : std::next(it);
    }
    // Users rows are removed under the upper-case id without braces.
    m_rows.remove(id.toString(QUuid::WithoutBraces).toUpper());
}

void FakeAuthServer::bypass(const QByteArray &method, const QString &path)
{
    m_bypassed.insert(QString::fromLatin1(method) + QLatin1Char(' ') + path);
}

QJsonObject FakeAuthServer::userMetadata(const QUuid &id) const
{
    for (const Account &account : m_accounts) {
        if (account.id == id)
            return account.metadata;
    }
    return {};
}

void FakeAuthServer::setUserMetadata(const QUuid &id, const QJsonObject &metadata)
{
    for (Account &account : m_accounts) {
        if (account.id == id)
            account.metadata = metadata;
    }
}

QString FakeAuthServer::password(const QUuid &id) const
{
    for (const Account &account : m_accounts) {
        if (account.id == id)
            return account.password;
    }
    return {};
}

// Builds header.payload.signature, each part base64url; the signature is a fixed string, and a
// token made here is only accepted by accountByToken once it is in m_accessTokens.
QString FakeAuthServer::accessTokenFor(const QUuid &id, const QString &sessionId, qint64 expiresAt) const
{
    QString email;
    // An unknown id leaves email empty rather than failing.
    for (const Account &account : m_accounts) {
        if (account.id == id)
            email = account.email;
    }
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject payload{
        {QStringLiteral("sub"), id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("email"), email},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("exp"), expiresAt},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
    };
    return QString::fromLatin1(QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(base64Url) + '.'
                               + QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(base64Url) + '.'
                               + QByteArray("fake-signature").toBase64(base64Url));
}

std::optional<ScriptedResponse> FakeAuthServer::handle(const RecordedRequest &request)
{
    // A bypassed method and path gets no response here, so http()'s scripted queue answers it.
    if (m_bypassed.contains(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path))
        return std::nullopt;
    const QString &path = request.path;
    if (request.method == "POST" && path == QLatin1String("/auth/v1/token"))
        return token(request);
    if (request.method == "POST" && path == QLatin1String("/auth/v1/signup"))
        return signup(request);
    if (request.method == "POST" && path == QLatin1String("/auth/v1/otp"))
        return otp(request);
    if (request.method == "POST" && path == QLatin1String("/auth/v1/resend"))
        return resend(request);
    if (request.method == "POST" && path == QLatin1String("/auth/v1/recover"))
        return recover(request);
    if ((request.method == "GET" || request.method == "PUT") && path == QLatin1String("/auth/v1/user"))
        return user(request);
    if (request.method == "POST" && path == QLatin1String("/auth/v1/logout"))
        return logout(request);
    if (request.method == "POST" && path == QLatin1String("/rest/v1/users"))
        return usersUpsert(request);
    return std::nullopt;
}

FakeAuthServer::Account *FakeAuthServer::accountByEmail(const QString &email)
{
    // Lower-casing makes every e-mail lookup case-insensitive.
    const auto it = m_accounts.find(email.toLower());
    return it == m_accounts.end() ? nullptr : &it.value();
}

FakeAuthServer::Account *FakeAuthServer::accountByToken(const RecordedRequest &request)
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer "))
        return nullptr;
    // mid(7) strips the seven-character "Bearer " prefix; a token missing from the map yields a
    // null id.
    const QUuid id = m_accessTokens.value(QString::fromLatin1(authorization.mid(7)));
    for (Account &account : m_accounts) {
        // The isNull check keeps an unknown token from matching any account.
        if (!id.isNull() && account.id == id)
            return &account;
    }
    return nullptr;
}

QJsonObject FakeAuthServer::userJson(const Account &account) const
{
    return {
        {QStringLiteral("id"), account.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("email"), account.email},
        {QStringLiteral("user_metadata"), account.metadata},
        {QStringLiteral("identities"),
         QJsonArray{QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                                {QStringLiteral("id"), account.id.toString(QUuid::WithoutBraces)}}}},
    };
}

// Each call starts a new session id and a new pair of tokens, and earlier tokens of the account
// stay valid.
ScriptedResponse FakeAuthServer::sessionFor(Account &account)
{
    const qint64 now = Clock::current().now().toSecsSinceEpoch();
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Expiry is now plus m_lifetime, 3600 seconds unless changed.
    const QString access = accessTokenFor(account.id, sessionId, now + m_lifetime);
    // A counter numbers refresh tokens: refresh-1, refresh-2, and so on.
    const QString refresh = QStringLiteral("refresh-%1").arg(++m_serial);
    m_accessTokens.insert(access, account.id);
    m_refreshTokens.insert(refresh, account.id);
    return ScriptedResponse::json(QJsonDocument(QJsonObject{
        {QStringLiteral("access_token"), access},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), m_lifetime},
        {QStringLiteral("expires_at"), now + m_lifetime},
        {QStringLiteral("refresh_token"), refresh},
        {QStringLiteral("user"), userJson(account)},
    }));
}

void FakeAuthServer::mail(const Account &account, const QString &type, const QString &challenge,
                          const RecordedRequest &request)
{
    // A random uuid serves as the code; the flow keeps the account, the challenge and whether it
    // is a recovery.
    const QString code = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_codes.insert(code, Flow{account.id, challenge, type == QLatin1String("recovery")});
    // The link is the request's redirect_to with its query replaced by code=..., so any query the
    // redirect carried is dropped.
    QUrl link(request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
    link.setQuery(QStringLiteral("code=") + code);
    m_emails.append({account.email, type, link});
}

ScriptedResponse FakeAuthServer::token(const RecordedRequest &request)
{
    const QString grant = request.query.queryItemValue(QStringLiteral("grant_type"));
    const QJsonObject body = request.json().object();
    if (grant == QLatin1String("password")) {
        Account *account = accountByEmail(body.value(QLatin1String("email")).toString());
        if (!account || account->password != body.value(QLatin1String("password")).toString())
            return authError(400, "invalid_credentials", "Invalid login credentials");
        if (!account->confirmed)
            return authError(400, "email_not_confirmed", "Email not confirmed");
        return sessionFor(*account);
    }
    if (grant == QLatin1String("refresh_token")) {
        // take() removes the refresh token, so each works once; a reused or unknown token gives a
        // null id and falls through to the error.
        const QUuid id = m_refreshTokens.take(body.value(QLatin1String("refresh_token")).toString());
        for (Account &account : m_accounts) {
            if (!id.isNull() && account.id == id)
                return sessionFor(account);
        }
        return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    }
    if (grant == QLatin1String("pkce")) {
        const QString code = body.value(QLatin1String("auth_code")).toString();
        if (!m_codes.contains(code))
            return authError(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
        const Flow flow = m_codes.value(code);
        // On a mismatch the code stays stored, so a later request with the right verifier can
        // still redeem it.
        if (s256(body.value(QLatin1String("code_verifier")).toString()) != flow.challenge)
            return authError(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
        // Removing the code before issuing the session makes it work once.
        m_codes.remove(code);
        for (Account &account : m_accounts) {
            if (account.id == flow.user) {
                // Redeeming any code, recovery included, confirms the address.
                account.confirmed = true;
                return sessionFor(account);
            }
        }
    }
    // Also reached when a valid pkce code's account no longer exists.
    return authError(400, "validation_failed", "unsupported grant type");
}

ScriptedResponse FakeAuthServer::signup(const RecordedRequest &request)
{
    const QJsonObject body = request.json().object();
    const QString email = body.value(QLatin1String("email")).toString();
    if (Account *existing = accountByEmail(email)) {
        // When confirmation is off an existing address is an error; when it is on, a confirmed
        // address gets a decoy reply, and an unconfirmed one falls through and is signed up again.
        if (!m_confirmationRequired)
            return authError(422, "user_already_exists", "User already registered");
        if (existing->confirmed) {
            // The server hides that the address is taken: a made-up user
            // without identities.
            return ScriptedResponse::json(QJsonDocument(QJsonObject{
                {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {QStringLiteral("email"), email},
                {QStringLiteral("identities"), QJsonArray{}},
            }));
        }
    }
    // Replaces any unconfirmed account under that address with a new id; the account is confirmed
    // at once only when confirmation is off.
    addUser(email, body.value(QLatin1String("password")).toString(), !m_confirmationRequired);
    Account &account = *accountByEmail(email);
    account.metadata = body.value(QLatin1String("data")).toObject();
    // The challenge is kept so resend can mail a new code bound to the same flow.
    account.signupChallenge = body.value(QLatin1String("code_challenge")).toString();
    if (!m_confirmationRequired)
        return sessionFor(account);
    mail(account, QStringLiteral("signup"), account.signupChallenge, request);
    return ScriptedResponse::json(QJsonDocument(userJson(account)));
}

ScriptedResponse FakeAuthServer::otp(const RecordedRequest &request)
{
    const QJsonObject body = request.json().object();
    const QString email = body.value(QLatin1String("email")).toString();
    // An unknown address is created unconfirmed with an empty password only when create_user is
    // set.
    if (!accountByEmail(email)) {
        if (!body.value(QLatin1String("create_user")).toBool())
            return authError(422, "otp_disabled", "Signups not allowed for otp");
        addUser(email, QString(), false);
    }
    mail(*accountByEmail(email), QStringLiteral("magiclink"), body.value(QLatin1String("code_challenge")).toString(),
         request);
    return ScriptedResponse::json(QByteArray("{}"));
}

ScriptedResponse FakeAuthServer::resend(const RecordedRequest &request)
{
    Account *account = accountByEmail(request.json().object().value(QLatin1String("email")).toString());
    // Only unconfirmed accounts are mailed again; every request gets the same empty object.
    if (account && !account->confirmed)
        mail(*account, QStringLiteral("signup"), account->signupChallenge, request);
    return ScriptedResponse::json(QByteArray("{}"));
}

ScriptedResponse FakeAuthServer::recover(const RecordedRequest &request)
{
    const QJsonObject body = request.json().object();
    // Unknown addresses get the same empty answer, so the response does not show whether the
    // account exists.
    if (Account *account = accountByEmail(body.value(QLatin1String("email")).toString()))
        mail(*account, QStringLiteral("recovery"), body.value(QLatin1String("code_challenge")).toString(), request);
    return ScriptedResponse::json(QByteArray("{}"));
}

ScriptedResponse FakeAuthServer::user(const RecordedRequest &request)
{
    Account *account = accountByToken(request);
    if (!account)
        return authError(401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
    // PUT replaces the password when given and merges data into the metadata member by member,
    // keeping members it does not name.
    if (request.method == "PUT") {
        const QJsonObject body = request.json().object();
        if (body.contains(QLatin1String("password")))
            account->password = body.value(QLatin1String("password")).toString();
        const QJsonObject data = body.value(QLatin1String("data")).toObject();
        for (auto it = data.begin(); it != data.end(); ++it)
            account->metadata.insert(it.key(), it.value());
    }
    return ScriptedResponse::json(QJsonDocument(userJson(*account)));
}

ScriptedResponse FakeAuthServer::logout(const RecordedRequest &request)
{
    Account *account = accountByToken(request);
    if (!account)
        return authError(401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
    // Only the presented access token is dropped; refresh tokens and other sessions remain.
    m_accessTokens.remove(QString::fromLatin1(request.header("Authorization").mid(7)));
    return ScriptedResponse::text(QByteArray(), 204);
}

ScriptedResponse FakeAuthServer::usersUpsert(const RecordedRequest &request)
{
    // The broken flag is checked before the token, so even unauthenticated upserts get the 500.
    if (m_usersBroken) {
        return ScriptedResponse::json(QByteArray(R"({"code":"XX000","message":"users table is unavailable"})"), 500);
    }
    if (!accountByToken(request))
        return ScriptedResponse::json(QByteArray(R"({"code":"PGRST301","message":"JWT expired"})"), 401);
    const QJsonDocument document = request.json();
    // A single-object body is treated as a one-row array.
    const QJsonArray rows = document.isArray() ? document.array() : QJsonArray{document.object()};
    const bool ignore = request.header("Prefer").contains("resolution=ignore-duplicates");
    QJsonArray written;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        // Rows are keyed by the id string as sent; removeUser looks them up by the upper-case
        // form.
        const QString id = row.value(QLatin1String("id")).toString();
        if (m_rows.contains(id)) {
            // With resolution=ignore-duplicates an existing row stays as it is and is left out of
            // the returned rows.
            if (ignore)
                continue;
            // Sent members override stored ones and the rest are kept: stored {id, zip} plus sent
            // {id, name} gives {id, zip, name}.
            QJsonObject merged = m_rows.value(id);
            for (auto it = row.begin(); it != row.end(); ++it)
                merged.insert(it.key(), it.value());
            m_rows.insert(id, merged);
        } else {
            m_rows.insert(id, row);
        }
        written.append(m_rows.value(id));
    }
    // return=representation gets the written rows back; otherwise the answer is an empty 201.
    if (request.header("Prefer").contains("return=representation"))
        return ScriptedResponse::json(QJsonDocument(written), 201);
    return ScriptedResponse::text(QByteArray(), 201);
}

} // namespace velmo::test
