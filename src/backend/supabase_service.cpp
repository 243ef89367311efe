/*
 * Implements the backend gateway. The constructor wires one HTTP client, an auth client over it
 * and a REST client over both, then starts the auth client and registers the service as current.
 * Password sign-in and the auth callback both end in ensureUsersRow, which upserts the users row
 * so that an existing row is left untouched. saveProfile updates the auth metadata first and then
 * merges the same values into that row. Sign-out races the server request against a clock timer
 * and then signs out locally whatever the outcome. Static helpers build the row payloads with
 * their keys in a fixed order and turn failures into user texts.
 */
#include "backend/supabase_service.h"

#include "backend/auth/auth_client.h"
#include "backend/auth/velmo_auth_storage.h"
#include "backend/backend_error.h"
#include "backend/offline/offline_table_copy.h"
#include "backend/rest/backend_http_client.h"
#include "backend/rest/rest_client.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace velmo {

namespace {

// Each constructor sets this. Only the destructor of the service it points to clears it, so
// destroying an older service does not unregister a newer one.
SupabaseService *currentService = nullptr;

// Settles once, when the sign-out request ends or the time limit passes.
class SignOutRace : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool isSettled() const { return m_settled; }
    void settle()
    {
        // Both the timer and the request may call settle; this guard keeps settled() from being
        // emitted twice.
        if (m_settled)
            return;
        m_settled = true;
        emit settled();
    }

signals:
    void settled();

private:
    bool m_settled = false;
};

QByteArray jsonText(const QJsonValue &value)
{
    // QJsonDocument serialises only arrays and objects, so the value is wrapped in a one-element
    // array and the brackets are cut off. The string id gives ["id"], which becomes "id" with its
    // quotes and escapes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// JSON object text with its members in the given order.
QByteArray orderedObject(const QList<QPair<QString, QJsonValue>> &members)
{
    QByteArray text = "{";
    for (const auto &[key, value] : members) {
        // A size above 1 means a member was already written, so commas fall only between members;
        // an empty list gives {}.
        if (text.size() > 1)
            text += ',';
        text += jsonText(key) + ':' + jsonText(value);
    }
    return text + '}';
}

QString descriptionOf(const std::exception &error)
{
    // A BackendError's localized description is preferred over what().
    if (const auto *backend = dynamic_cast<const BackendError *>(&error))
        return backend->localizedDescription();
    return QString::fromUtf8(error.what());
}

} // namespace

SupabaseService::SupabaseService(const BackendConfiguration &configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(configuration)
    , m_http(new BackendHttpClient(configuration, this))
    , m_auth(new AuthClient(m_http, VelmoAuthStorage::makeDefault(), this))
    , m_rest(std::make_unique<RestClient>(m_http, m_auth))
{
    // The auth client is started before any caller can ask this service for the session.
    m_auth->start();
    currentService = this;
}

SupabaseService::~SupabaseService()
{
    if (currentService == this)
        currentService = nullptr;
}

SupabaseService *SupabaseService::current()
{
    return currentService;
}

QUrl SupabaseService::backendBaseURL()
{
    return BackendConfiguration::fromBuildSettings().baseUrl;
}

QUrl SupabaseService::authCallbackURL()
{
    return QUrl(QStringLiteral("velmo://login-callback"));
}

QUrl SupabaseService::passwordResetURL()
{
    return QUrl(QStringLiteral("velmo://reset-password"));
}

std::optional<QUuid> SupabaseService::currentUserID() const
{
    const std::optional<AuthSession> session = m_auth->currentSession();
    return session ? std::optional<QUuid>(session->user.id) : std::nullopt;
}

std::optional<QString> SupabaseService::currentUserEmail() const
{
    const std::optional<AuthSession> session = m_auth->currentSession();
    return session ? session->user.email : std::nullopt;
}

std::optional<QString> SupabaseService::currentAccessToken() const
{
    const std::optional<AuthSession> session = m_auth->currentSession();
    // A session holding an empty token, as the offline demonstration does, yields none instead of
    // an empty string.
    return session && !session->accessToken.isEmpty() ? std::optional<QString>(session->accessToken) : std::nullopt;
}

bool SupabaseService::holdsOfflineSession() const
{
    return m_auth->holdsOfflineSession();
}

void SupabaseService::replaceOfflineCopy(const QList<PendingItem> &items, const QList<VelmoTask> &tasks,
                                         const QList<VelmoEvent> &events, const std::optional<DailyVelmo> &digest)
{
    // The copy is replaced only when the HTTP client has one and the offline session is held;
    // otherwise the rows are dropped.
    if (OfflineTableCopy *copy = m_http->offlineCopy(); copy && holdsOfflineSession())
        copy->replace(items, tasks, events, digest);
}

std::optional<QString> SupabaseService::userMetadataString(const QString &key) const
{
    const std::optional<AuthSession> session = m_auth->currentSession();
    if (!session)
        return std::nullopt;
    const QJsonValue value = session->user.userMetadata.value(key);
    // A missing key, a non-string value and an empty string all yield none.
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

QString SupabaseService::userIdText(const QUuid &id)
{
    // Gives 36 upper-case characters with hyphens and no braces.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<QUuid> SupabaseService::signIn(QString email, QString password)
{
    co_await m_auth->signInWithPassword(email, password);
    // A password sign-in that returns but leaves no session held is reported as an error instead
    // of returning a null id.
    const std::optional<QUuid> id = currentUserID();
    if (!id)
        throw BackendError::velmoAuth(QStringLiteral("Signed in but no session."));
    // ensureUsersRow swallows its failures, so a sign-in never fails because the row could not be
    // written.
    co_await ensureUsersRow();
    co_return *id;
}

QCoro::Task<std::optional<bool>> SupabaseService::signUp(QString email, QString password, QString firstName,
                                                         QString zipCode)
{
    const QJsonObject metadata{{QStringLiteral("first_name"), firstName}, {QStringLiteral("zip_code"), zipCode}};
    const AuthClient::SignUpResponse response = co_await m_auth->signUp(email, password, metadata, authCallbackURL());
    if (response.session)
        co_return std::nullopt;
    // A user with a missing or empty identities list is read as an address that already has an
    // account; a non-empty list means a confirmation mail was sent.
    co_return !response.user.identities || response.user.identities->isEmpty();
}

QCoro::Task<> SupabaseService::sendMagicLink(QString email)
{
    co_await m_auth->signInWithOtp(email, authCallbackURL(), true);
}

QCoro::Task<> SupabaseService::resendConfirmation(QString email)
{
    co_await m_auth->resendSignUpConfirmation(email, authCallbackURL());
}

QCoro::Task<QUuid> SupabaseService::handleAuthCallback(QUrl url)
{
    // Only the program's own links complete a sign-in.
    if (url.scheme() != QLatin1String("velmo")) {
        throw BackendError::client(BackendError::foreignLink,
                                   QStringLiteral("This link does not belong to Velmo."));
    }
    // Lets the auth client complete the sign-in from the link; the session is then read back
    // below.
    co_await m_auth->session(url);
    const std::optional<QUuid> id = currentUserID();
    if (!id)
        throw BackendError::velmoAuth(QStringLiteral("Sign-in callback handled but no session was established."));
    co_await ensureUsersRow();
    co_return *id;
}

QCoro::Task<> SupabaseService::sendPasswordReset(QString email)
{
    co_await m_auth->resetPasswordForEmail(email, passwordResetURL());
}

QCoro::Task<> SupabaseService::updatePassword(QString newPassword)
{
    AuthClient::UserAttributes attributes;
    attributes.password = newPassword;
    co_await m_auth->update(attributes);
}

QCoro::Task<> SupabaseService::signOut()
{
    AuthClient *auth = m_auth;
    // The timer and the cancel scope are children of the race, so deleting the race later releases
    // them too.
    auto *race = new SignOutRace(this);
    auto *cancelScope = new QObject(race);
    ClockTimer *limit = Clock::current().createTimer(race);
    connect(limit, &ClockTimer::timeout, race, &SignOutRace::settle);
    limit->start(signOutRaceLimit, false);

    // Runs the request as its own task, started at once, holding only guarded pointers. Once the
    // scope or race is deleted, the task sees null and does not touch it.
    QCoro::Task<> request = [](AuthClient *auth, QPointer<QObject> scope, QPointer<SignOutRace> race) -> QCoro::Task<> {
        try {
            co_await auth->signOut(SignOutScope::local, scope);
        } catch (const std::exception &) {
            // The server's answer changes nothing: the local session is gone.
        }
        if (race)
            race->settle();
    }(auth, cancelScope, race);

    // The request may already have settled the race before this point; waiting for a signal
    // already emitted would never return.
    if (!race->isSettled())
        co_await qCoro(race, &SignOutRace::settled);
    limit->stop();
    // Aborts the request if it still runs, and waits for it to end.
    delete cancelScope;
    // Waits for the request task to end before the race is released.
    co_await request;
    race->deleteLater();

    try {
        // A second local sign-out, with no cancel scope and its errors ignored, drops the local
        // session even when the first request was aborted by the limit.
        co_await auth->signOut(SignOutScope::local);
    } catch (const std::exception &) {
    }
}

QCoro::Task<> SupabaseService::saveProfile(QString firstName, QString zipCode)
{
    AuthClient::UserAttributes attributes;
    attributes.data = QJsonObject{{QStringLiteral("first_name"), firstName}, {QStringLiteral("zip_code"), zipCode}};
    // If the metadata update throws, the row is never written.
    co_await m_auth->update(attributes);

    const std::optional<QUuid> id = currentUserID();
    // Without a session after the update there is no row to write, and the call ends without
    // error.
    if (!id)
        co_return;
    RestClient::Upsert upsert;
    upsert.table = QStringLiteral("users");
    upsert.rows = profileRowPayload(*id, currentUserEmail(), firstName, zipCode);
    upsert.onConflict = QStringLiteral("id");
    // Merge resolution, so the stored row's name and ZIP code are overwritten with these values.
    upsert.ignoreDuplicates = false;
    try {
        co_await m_rest->upsert(upsert);
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("DB upsert users profile FAILED: ") + descriptionOf(error));
        // The failure is logged and then passed on to the caller unchanged.
        throw;
    }
}

QCoro::Task<> SupabaseService::ensureUsersRow()
{
    const std::optional<QUuid> id = currentUserID();
    // The offline demonstration has no users table to make a row in.
    if (!id || holdsOfflineSession())
        co_return;
    RestClient::Upsert upsert;
    upsert.table = QStringLiteral("users");
    upsert.rows = ensureRowPayload(*id, currentUserEmail());
    upsert.onConflict = QStringLiteral("id");
    // Ignore-duplicates keeps an existing row as it is, so a row already filled by saveProfile is
    // not overwritten by this id-and-email payload.
    upsert.ignoreDuplicates = true;
    upsert.returnRows = true;
    try {
        co_await m_rest->upsert(upsert);
    } catch (const std::exception &) {
        // Silent: the next completed sign-in tries again.
    }
}

QByteArray SupabaseService::ensureRowPayload(const QUuid &userId, const std::optional<QString> &email)
{
    // For example, an id with an email gives {"id":"…","email":"…"}; without an email only the id
    // member is written.
    QList<QPair<QString, QJsonValue>> members{{QStringLiteral("id"), userIdText(userId)}};
    if (email)
        members.append({QStringLiteral("email"), *email});
    return orderedObject(members);
}

QByteArray SupabaseService::profileRowPayload(const QUuid &userId, const std::optional<QString> &email,
                                              const std::optional<QString> &firstName,
                                              const std::optional<QString> &zipCode)
{
    QList<QPair<QString, QJsonValue>> members{{QStringLiteral("id"), userIdText(userId)}};
    if (email)
        members.append({QStringLiteral("email"), *email});
    if (firstName)
        members.append({QStringLiteral("first_name"), *firstName});
    if (zipCode)
        members.append({QStringLiteral("zip_code"), *zipCode});
    // The filter tier and sensitivity are never set here, so the row keeps them.
    members.append({QStringLiteral("onboarding_completed"), true});
    // Absent optional fields are left out, not written as null, so the merge leaves those stored
    // columns alone.
    return orderedObject(members);
}

QString SupabaseService::signInErrorMessage(const std::exception &error)
{
    const QString description = descriptionOf(error);
    const QString d = description.toLower();
    // The description is lowered, so the match ignores case. Either the exact phrase or any text
    // holding both "invalid" and "credential" counts.
    if (d.contains(QLatin1String("invalid login credentials"))
        || (d.contains(QLatin1String("invalid")) && d.contains(QLatin1String("credential")))) {
        return QStringLiteral("That email and password didn't match. If you haven't signed up yet, use Create "
                              "Account — or “Email me a sign-in link” to sign in without a password.");
    }
    if (d.contains(QLatin1String("email not confirmed")) || d.contains(QLatin1String("not confirmed")))
        return QStringLiteral("Confirm your email first — check your inbox for the verification link, then sign in.");
    return QStringLiteral("Sign-in failed: ") + description;
}

QString SupabaseService::friendlyErrorMessage(const std::exception &error)
{
    const QString connect = QStringLiteral("Couldn't connect — check your internet connection.");
    if (const auto *backend = dynamic_cast<const BackendError *>(&error)) {
        // A URL-loading code decides before any text matching: a timeout gets its own text, and
        // every other code gets the connection text.
        if (const std::optional<UrlLoadingCode> code = backend->urlLoadingCode()) {
            if (*code == UrlLoadingCode::timedOut)
                return QStringLiteral("The connection timed out — try again.");
            return connect;
        }
    }
    const QString d = descriptionOf(error).toLower();
    // The signed-out words are tested before the network words, so "network session expired" reads
    // as signed out.
    if (d.contains(QLatin1String("jwt")) || d.contains(QLatin1String("expired"))
        || d.contains(QLatin1String("not authenticated"))) {
        return QStringLiteral("You're signed out — sign in again.");
    }
    if (d.contains(QLatin1String("offline")) || d.contains(QLatin1String("network"))
        || d.contains(QLatin1String("connection"))) {
        return connect;
    }
    // Anything unmatched gets the generic sync text; the description itself is not shown.
    return QStringLiteral("Couldn't sync your data — please try again.");
}

std::optional<QString> SupabaseService::sessionTag(const QString &accessToken)
{
    // A JWT has three dot-separated parts, and the middle one is base64url without padding. The
    // '-' and '_' characters are mapped back to '+' and '/', and '=' is added until the length is
    // a multiple of 4, so a 22-character payload gets two.
    const QStringList parts = accessToken.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    QString payload = parts.at(1);
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0)
        payload.append(QLatin1Char('='));
    // Aborting on decoding errors turns any stray character into none instead of partial bytes.
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue sessionId = document.object().value(QLatin1String("session_id"));
    if (!sessionId.isString())
        return std::nullopt;
    // An id shorter than 8 characters is returned whole.
    return sessionId.toString().left(8);
}

} // namespace velmo

#include "supabase_service.moc"
