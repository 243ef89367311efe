/*
 * Drives SupabaseService against a fake auth server that also records REST requests, with a manual
 * clock, a session cache and a test keychain. setUp clears the session cache, starts the keychain
 * as usable and builds a fresh fake and service. restart() simulates a new launch by dropping the
 * service and cache while the keychain and defaults persist. The slots cover sign-up, sign-in and
 * the users-row upsert, as well as session persistence with and without a keychain. They also
 * cover sign-out against a silent server, magic-link and recovery callbacks, token refresh and
 * profile writes, and they check that secrets stay out of files and logs.
 */
#include "backend/auth/auth_client.h"
#include "backend/supabase_service.h"
#include "backend_test_support.h"
#include "fake_auth_server.h"
#include "foundation/settings/session_cache.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"
#include "test_environment.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace velmo;
using namespace Qt::StringLiterals;
using namespace velmo::test;

namespace {

const QString annEmail = QStringLiteral("ann@example.com");
const QString annPassword = QStringLiteral("correct horse");

// The match is on the exact path, so requests to the same endpoint with different queries are all
// collected.
QList<RecordedRequest> requestsTo(FakeAuthServer &fake, const QString &path)
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : fake.http().requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

// Files under the test's home that contain the bytes.
QStringList filesContaining(const QByteArray &needle)
{
    // Flushes the defaults store first so its pending writes are on disk before the scan, or a
    // leaked token there could go unnoticed.
    DefaultsStore::standard().synchronize();
    QStringList found;
    // Hidden files and subdirectories are included, so dot-files under the temporary home are
    // searched as well.
    QDirIterator it(temporaryHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found.append(file.fileName());
    }
    return found;
}

// Each spy entry's first argument is the event kind; the second, the session, is read separately
// where it is needed.
QList<AuthChangeEvent> events(const QSignalSpy &spy)
{
    QList<AuthChangeEvent> kinds;
    for (const QList<QVariant> &arguments : spy)
        kinds.append(arguments.at(0).value<AuthChangeEvent>());
    return kinds;
}

} // namespace

class SupabaseServiceTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        SessionCache::clear();
        // The second argument marks the keychain as usable; the keychain test restarts it with
        // false.
        startKeychain(secrets(), true);
        // The fake must exist before makeService(), which reads its URL.
        m_fake = std::make_unique<FakeAuthServer>();
        m_service = makeService();
    }

    void tearDown() override
    {
        // The service is reset before the fake server it was built against.
        m_service.reset();
        m_fake.reset();
    }

    std::unique_ptr<SupabaseService> makeService()
    {
        // Each call builds a new service on the fake's URL with a fixed public key; nothing in
        // memory carries over from the previous one.
        return std::make_unique<SupabaseService>(BackendConfiguration{m_fake->url(), QStringLiteral("public-key")});
    }

    // A new launch: nothing in memory survives, the stores do.
    void restart()
    {
        // Only the service and the session cache are dropped; the keychain and defaults keep
        // whatever was stored.
        m_service.reset();
        SessionCache::clear();
        m_service = makeService();
    }

    QUuid signInAnn()
    {
        const Outcome<QUuid> outcome = await(m_service->signIn(annEmail, annPassword));
        if (outcome.error)
            QTest::qFail(qPrintable(u"sign-in failed: "_s + outcome.error->localizedDescription()), __FILE__, __LINE__);
        return outcome.value.value_or(QUuid());
    }

    std::unique_ptr<FakeAuthServer> m_fake;
    std::unique_ptr<SupabaseService> m_service;

private slots:
    void signedOutAccessorsGiveNothing()
    {
        QCOMPARE(m_service->currentUserID(), std::nullopt);
        QCOMPARE(m_service->currentUserEmail(), std::nullopt);
        QCOMPARE(m_service->currentAccessToken(), std::nullopt);
        QCOMPARE(m_service->userMetadataString(QStringLiteral("first_name")), std::nullopt);
        // Signed out, ensuring the users row succeeds as a no-op that sends no request.
        QVERIFY(await(m_service->ensureUsersRow()).value);
        QVERIFY(m_fake->http().requests().isEmpty());
        // Constructing a service makes it the one current() returns.
        QCOMPARE(SupabaseService::current(), m_service.get());
    }

    void signUp_data()
    {
        QTest::addColumn<bool>("confirmationRequired");
        QTest::addColumn<bool>("addressTaken");
        // expected holds the sign-up answer as 0 or 1, or -1 when the answer is empty because a
        // session was created at once.
        QTest::addColumn<int>("expected"); // -1: none (signed in at once)
        QTest::newRow("address taken") << true << true << 1;
        QTest::newRow("confirmation sent") << true << false << 0;
        QTest::newRow("signed in at once") << false << false << -1;
    }

    void signUp()
    {
        QFETCH(bool, confirmationRequired);
        QFETCH(bool, addressTaken);
        QFETCH(int, expected);
        m_fake->setConfirmationRequired(confirmationRequired);
        if (addressTaken)
            m_fake->addUser(annEmail, annPassword);

        const Outcome<std::optional<bool>> outcome =
            await(m_service->signUp(annEmail, annPassword, QString(), QString()));
        QVERIFY(outcome.value);
        // The inner optional bool is mapped to 1, 0 or -1 to compare with the data column; only
        // the -1 case leaves a signed-in user.
        QCOMPARE(outcome.value->has_value() ? int(**outcome.value) : -1, expected);
        QCOMPARE(m_service->currentUserID().has_value(), expected == -1);

        const RecordedRequest request = requestsTo(*m_fake, QStringLiteral("/auth/v1/signup")).first();
        const QJsonObject body = request.json().object();
        // The first name and ZIP code are sent as empty strings in the metadata rather than left
        // out.
        QCOMPARE(body.value(QLatin1String("data")).toObject(),
                 (QJsonObject{{QStringLiteral("first_name"), QString()}, {QStringLiteral("zip_code"), QString()}}));
        // The sign-up carries a PKCE challenge with method s256, so the link's code can only be
        // exchanged alongside its verifier.
        QCOMPARE(body.value(QLatin1String("code_challenge_method")).toString(), QStringLiteral("s256"));
        QVERIFY(!body.value(QLatin1String("code_challenge")).toString().isEmpty());
        QCOMPARE(request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
                 QStringLiteral("velmo://login-callback"));
        // Sign-up leaves the users row to the first completed sign-in.
        QVERIFY(m_fake->usersTable().isEmpty());
    }

    void signInEnsuresTheUsersRowOnce()
    {
        const QUuid id = m_fake->addUser(annEmail, annPassword);
        QCOMPARE(signInAnn(), id);
        // The service sends user ids as uppercase text without braces, which this matches.
        const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
        QCOMPARE(m_service->currentUserEmail(), std::optional<QString>(annEmail));

        const RecordedRequest upsert = requestsTo(*m_fake, QStringLiteral("/rest/v1/users")).first();
        QCOMPARE(upsert.body, QByteArray("{\"id\":\"" + idText.toLatin1() + "\",\"email\":\"ann@example.com\"}"));
        QCOMPARE(upsert.query.queryItemValue(QStringLiteral("on_conflict")), QStringLiteral("id"));
        // The ensure-row upsert ignores duplicates, so it can create the row but never overwrite
        // it.
        QCOMPARE(upsert.header("Prefer"), QByteArray("resolution=ignore-duplicates,return=representation"));
        QCOMPARE(upsert.header("Authorization"), "Bearer " + m_service->currentAccessToken()->toUtf8());

        const QJsonObject edited{{QStringLiteral("id"), idText},
                                 {QStringLiteral("email"), QStringLiteral("edited@example.com")},
                                 {QStringLiteral("first_name"), QStringLiteral("Annie")}};
        // Changing the row on the server before the second sign-in tests that the repeated upsert
        // leaves it as it is.
        m_fake->setUsersRow(idText, edited);
        QCOMPARE(signInAnn(), id);
        // A second sign-in sends the upsert again, yet the edited row is unchanged.
        QCOMPARE(requestsTo(*m_fake, QStringLiteral("/rest/v1/users")).size(), 2);
        QCOMPARE(m_fake->usersTable().value(idText), edited);
    }

    void failedSignInKeepsTheSession_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password")
            << true << "wrong"
            << "That email and password didn't match. If you haven't signed up yet, use Create Account — or “Email "
               "me a sign-in link” to sign in without a password.";
        QTest::newRow("unconfirmed") << false << annPassword
                                     << "Confirm your email first — check your inbox for the verification link, then "
                                        "sign in.";
    }

    // Bob is signed in first. Ann's failed sign-in must leave Bob's user id and access token
    // exactly as they were, whatever the reason for the failure.
    void failedSignInKeepsTheSession()
    {
        QFETCH(bool, confirmed);
        QFETCH(QString, password);
        QFETCH(QString, text);
        const QUuid bob = m_fake->addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob-pass"));
        QVERIFY(await(m_service->signIn(QStringLiteral("bob@example.com"), QStringLiteral("bob-pass"))).value);
        const std::optional<QString> token = m_service->currentAccessToken();
        m_fake->addUser(annEmail, annPassword, confirmed);

        const Outcome<QUuid> outcome = await(m_service->signIn(annEmail, password));
        QVERIFY(outcome.error);
        // signInErrorMessage turns the server's error into the message shown to the user; each row
        // checks one of these texts.
        QCOMPARE(SupabaseService::signInErrorMessage(*outcome.error), text);
        QCOMPARE(m_service->currentUserID(), std::optional<QUuid>(bob));
        QCOMPARE(m_service->currentAccessToken(), token);
    }

    void tokenNotOfThreePartsIsRefused()
    {
        m_fake->addUser(annEmail, annPassword);
        // Bypassing the fake's token handler lets the enqueued reply answer the next sign-in in
        // its place.
        m_fake->bypass("POST", QStringLiteral("/auth/v1/token"));
        m_fake->http().enqueue("POST", QStringLiteral("/auth/v1/token"),
                               ScriptedResponse::json(QByteArray("{\"access_token\":\"two.parts\",\"refresh_token\":\"r\","
                                                                 "\"expires_in\":3600,\"user\":{\"id\":\"0b6c3c53-5d4f-4b8c-9a43-6f0c3d0a9f11\"}}")));
        const Outcome<QUuid> outcome = await(m_service->signIn(annEmail, annPassword));
        // An access token without three dot-separated parts is refused as malformed. No session is
        // kept and no users-row upsert is sent.
        QCOMPARE(outcome.error->code(), int(BackendError::malformedToken));
        QCOMPARE(m_service->currentUserID(), std::nullopt);
        QVERIFY(requestsTo(*m_fake, QStringLiteral("/rest/v1/users")).isEmpty());
    }

    // An expiry no clock can reach is a malformed answer, not a session that
    // never expires.
    void expiryOutOfRangeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("expiry");
        // One row is an absolute expiry far beyond any clock; the other is a relative expiry large
        // and negative.
        QTest::newRow("expires_at") << QByteArray("\"expires_in\":3600,\"expires_at\":1e300");
        QTest::newRow("expires_in") << QByteArray("\"expires_in\":-1e19");
    }

    void expiryOutOfRangeIsRefused()
    {
        QFETCH(QByteArray, expiry);
        const QUuid id = m_fake->addUser(annEmail, annPassword);
        // The access token is a well-formed one from the fake, so only the expiry field can be at
        // fault.
        const QString token = m_fake->accessTokenFor(id, QStringLiteral("sess"), 1768482000);
        m_fake->bypass("POST", QStringLiteral("/auth/v1/token"));
        m_fake->http().enqueue("POST", QStringLiteral("/auth/v1/token"),
                               ScriptedResponse::json("{\"access_token\":\"" + token.toLatin1()
                                                      + "\",\"refresh_token\":\"r\"," + expiry + ",\"user\":{\"id\":\""
                                                      + id.toString(QUuid::WithoutBraces).toLatin1() + "\"}}"));
        const Outcome<QUuid> outcome = await(m_service->signIn(annEmail, annPassword));
        QVERIFY(outcome.error);
        // Both expiries are refused as an invalid response and leave the service signed out.
        QCOMPARE(outcome.error->code(), int(BackendError::invalidResponse));
        QCOMPARE(m_service->currentUserID(), std::nullopt);
    }

    void sessionSurvivesARestart()
    {
        const QUuid id = m_fake->addUser(annEmail, annPassword);
        signInAnn();
        // The restored session comes from storage alone, since restart() clears the cache and
        // builds a new service.
        restart();
        QCOMPARE(m_service->currentUserID(), std::optional<QUuid>(id));
        QCOMPARE(m_service->currentUserEmail(), std::optional<QString>(annEmail));
        QCOMPARE(SupabaseService::current(), m_service.get());
    }

    // Without a usable keychain the session must not reach a file: it is held
    // in memory for the run and gone after a restart.
    void withoutKeychainTheSessionStaysInMemory()
    {
        // Restarts the shared keychain marked unusable before any sign-in.
        startKeychain(secrets(), false);
        m_fake->addUser(annEmail, annPassword);
        QVERIFY(!signInAnn().isNull());
        const QByteArray token = m_service->currentAccessToken()->toUtf8();
        QVERIFY(m_service->currentUserID());

        QCOMPARE(filesContaining(token), QStringList());
        QCOMPARE(filesContaining("refresh-"), QStringList());
        // The keychain holds no item either, in both data protection classes.
        QCOMPARE(secrets().itemCount(Keychain::DataProtection) + secrets().itemCount(Keychain::Legacy), 0);

        restart();
        // With nothing stored anywhere, the new launch starts signed out.
        QCOMPARE(m_service->currentUserID(), std::nullopt);
    }

    void signOutRacesASilentServer()
    {
        m_fake->addUser(annEmail, annPassword);
        signInAnn();
        m_fake->bypass("POST", QStringLiteral("/auth/v1/logout"));
        // The logout request is answered by silence, so sign-out must end on its own timeout.
        m_fake->http().enqueue("POST", QStringLiteral("/auth/v1/logout"), ScriptedResponse::silent());
        QSignalSpy signOuts(&m_service->auth(), &AuthClient::signOutRequested);

        // caught() keeps any error inside the outcome while the task runs in the background.
        QCoro::Task<Outcome<Done>> pending = caught(m_service->signOut());
        // Waits until the logout request has reached the fake; by then the local session is
        // already gone.
        QVERIFY(m_fake->http().waitForRequests(int(m_fake->http().requests().size()) + 1));
        QCOMPARE(m_service->currentUserID(), std::nullopt);
        // At 3999 ms of manual clock the sign-out is still waiting; one more millisecond, 4000 ms
        // in all, ends it with success.
        clock().advance(std::chrono::milliseconds(3999));
        QVERIFY(!pending.isReady());
        clock().advance(std::chrono::milliseconds(1));
        QVERIFY(QCoro::waitFor(std::move(pending)).value);

        // Two sign-out requests are seen from the auth client for one signOut() call, the same as
        // when the server answers.
        QCOMPARE(signOuts.size(), 2);
        QCOMPARE(m_service->currentAccessToken(), std::nullopt);
        const RecordedRequest logout = requestsTo(*m_fake, QStringLiteral("/auth/v1/logout")).first();
        // The logout asks only for the local scope.
        QCOMPARE(logout.query.queryItemValue(QStringLiteral("scope")), QStringLiteral("local"));
        // The cleared session is also gone from storage, so a new launch is signed out.
        restart();
        QCOMPARE(m_service->currentUserID(), std::nullopt);
    }

    void signOutReturnsWhenTheServerAnswers()
    {
        m_fake->addUser(annEmail, annPassword);
        signInAnn();
        QSignalSpy signOuts(&m_service->auth(), &AuthClient::signOutRequested);
        QVERIFY(await(m_service->signOut()).value);
        QCOMPARE(signOuts.size(), 2);
        QCOMPARE(m_service->currentUserID(), std::nullopt);
    }

    void linkCompletesOnlyWhereItWasAsked()
    {
        // A magic link to an unknown address asks the server to create the user.
        QVERIFY(await(m_service->sendMagicLink(QStringLiteral("new@example.com"))).value);
        const RecordedRequest otp = requestsTo(*m_fake, QStringLiteral("/auth/v1/otp")).first();
        QCOMPARE(otp.json().object().value(QLatin1String("create_user")).toBool(), true);
        // The emailed link returns to the app's login callback.
        const QUrl link = m_fake->emails().last().link;
        QCOMPARE(link.toString(QUrl::RemoveQuery), QStringLiteral("velmo://login-callback"));

        // Another installation: a keychain of its own, nothing in memory.
        {
            FakeSecretStore otherKeychain;
            // The replacement store lives only in this block, so the service built on it is reset
            // and the shared instance restored before the block ends.
            SecretStore::setInstance(&otherKeychain);
            startKeychain(otherKeychain, true);
            restart();
            const Outcome<QUuid> elsewhere = await(m_service->handleAuthCallback(link));
            // The new installation lacks the verifier stored when the link was requested. It
            // refuses the link as foreign without ever calling the token endpoint.
            QCOMPARE(elsewhere.error->code(), int(BackendError::foreignLink));
            QVERIFY(requestsTo(*m_fake, QStringLiteral("/auth/v1/token")).isEmpty());
            QCOMPARE(m_service->currentUserID(), std::nullopt);
            m_service.reset();
            SecretStore::setInstance(&secrets());
        }

        // The installation that asked.
        startKeychain(secrets(), true);
        restart();
        QSignalSpy changes(&m_service->auth(), &AuthClient::authStateChanged);
        const Outcome<QUuid> here = await(m_service->handleAuthCallback(link));
        QVERIFY(here.value);
        QCOMPARE(m_service->currentUserEmail(), std::optional<QString>(QStringLiteral("new@example.com")));
        QVERIFY(events(changes).contains(AuthChangeEvent::signedIn));
        // Completing the link creates the users row, as a sign-in does.
        QCOMPARE(m_fake->usersTable().size(), 1);

        // The verifier is spent with its code.
        QVERIFY(await(m_service->handleAuthCallback(link)).error);
        // The failed reuse leaves the session from the first exchange in place.
        QCOMPARE(m_service->currentUserID(), here.value);
    }

    void recoveryLinkRaisesTheRecoveryEvent()
    {
        const QUuid id = m_fake->addUser(annEmail, annPassword);
        QVERIFY(await(m_service->sendPasswordReset(annEmail)).value);
        const FakeAuthServer::Email email = m_fake->emails().last();
        QCOMPARE(email.type, QStringLiteral("recovery"));
        QCOMPARE(email.link.toString(QUrl::RemoveQuery), QStringLiteral("velmo://reset-password"));

        QSignalSpy changes(&m_service->auth(), &AuthClient::authStateChanged);
        // A recovery link signs the user in but raises passwordRecovery instead of signedIn, so
        // the app can ask for a new password.
        QCOMPARE(await(m_service->handleAuthCallback(email.link)).value, std::optional<QUuid>(id));
        QVERIFY(events(changes).contains(AuthChangeEvent::passwordRecovery));
        QVERIFY(!events(changes).contains(AuthChangeEvent::signedIn));

        // With the recovery session active, the password can be changed on the server.
        QVERIFY(await(m_service->updatePassword(QStringLiteral("new secret"))).value);
        QCOMPARE(m_fake->password(id), QStringLiteral("new secret"));
    }

    void badLinksAreRefused_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        const QString client = QLatin1String(BackendError::clientDomain);
        // Tokens in the fragment are refused outright. An error query maps to linkError, and a
        // link without a code or with a foreign scheme counts as foreign. Only the unknown code
        // reaches the server, which answers 404 in the auth API domain.
        QTest::newRow("tokens") << "velmo://login-callback#access_token=a.b.c&refresh_token=r&type=magiclink" << client
                                << int(BackendError::refusedLink);
        QTest::newRow("error") << "velmo://login-callback?error=access_denied&error_description=Email+link+is+invalid"
                               << client << int(BackendError::linkError);
        QTest::newRow("no code") << "velmo://login-callback" << client << int(BackendError::foreignLink);
        QTest::newRow("foreign scheme") << "https://evil.example/callback?code=abc" << client
                                        << int(BackendError::foreignLink);
        QTest::newRow("unknown code") << "velmo://login-callback?code=bogus" << QString(BackendError::authApiDomain) << 404;
    }

    void badLinksAreRefused()
    {
        QFETCH(QString, link);
        QFETCH(QString, domain);
        QFETCH(int, code);
        const QUuid ann = m_fake->addUser(annEmail, annPassword);
        signInAnn();
        // A real link is requested first, so a stored verifier exists and is available to be spent
        // wrongly.
        QVERIFY(await(m_service->sendMagicLink(annEmail)).value);

        const Outcome<QUuid> outcome = await(m_service->handleAuthCallback(QUrl(link)));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->domain(), domain);
        QCOMPARE(outcome.error->code(), code);
        // The error text never echoes the code taken from the link.
        QVERIFY(!outcome.error->localizedDescription().contains(QLatin1String("bogus")));
        // A refused link leaves the current session in place and does not spend the stored
        // verifier, so the genuine link still completes.
        QCOMPARE(m_service->currentUserID(), std::optional<QUuid>(ann));
        // The link asked for here still completes.
        QVERIFY(await(m_service->handleAuthCallback(m_fake->emails().last().link)).value);
    }

    void errorLinkShowsItsReason()
    {
        const Outcome<QUuid> outcome = await(m_service->handleAuthCallback(
            QUrl(QStringLiteral("velmo://login-callback?error=access_denied&error_description=Email+link+is+invalid+or+has+expired"))));
        // The description is taken from the link, with plus signs decoded as spaces.
        QCOMPARE(outcome.error->localizedDescription(), QStringLiteral("Email link is invalid or has expired"));
    }

    // One initial-session event at start, after the expired stored session
    // was refreshed.
    void expiredStoredSessionIsRefreshedFirst()
    {
        m_fake->addUser(annEmail, annPassword);
        signInAnn();
        const QString oldToken = *m_service->currentAccessToken();
        // The service is dropped and the clock moved two hours on, so the stored session has
        // expired; clearing the cache makes the new service read it from storage.
        m_service.reset();
        clock().advance(std::chrono::hours(2));
        SessionCache::clear();

        m_service = makeService();
        // The accessors answer from the stored session as it is.
        QCOMPARE(m_service->currentAccessToken(), std::optional<QString>(oldToken));
        // The spy is attached after construction. That can only catch initialSession because the
        // event is raised later, once the refresh has finished.
        QSignalSpy changes(&m_service->auth(), &AuthClient::authStateChanged);
        QVERIFY(QTest::qWaitFor([&] { return events(changes).contains(AuthChangeEvent::initialSession); }));
        QCOMPARE(events(changes).count(AuthChangeEvent::initialSession), 1);
        QCOMPARE(events(changes).last(), AuthChangeEvent::initialSession);
        // The event's second argument carries the refreshed session, whose token the accessors now
        // return.
        const auto session = changes.last().at(1).value<std::optional<AuthSession>>();
        QVERIFY(session);
        QVERIFY(session->accessToken != oldToken);
        QCOMPARE(m_service->currentAccessToken(), std::optional<QString>(session->accessToken));
        // The most recent token request used the refresh grant.
        QCOMPARE(requestsTo(*m_fake, QStringLiteral("/auth/v1/token")).last().query.queryItemValue(
                     QStringLiteral("grant_type")),
                 QStringLiteral("refresh_token"));
    }

    void refreshesBeforeExpiry()
    {
        m_fake->addUser(annEmail, annPassword);
        signInAnn();
        const QString oldToken = *m_service->currentAccessToken();
        // 3480 seconds after sign-in the token is still the original; by 3510 seconds a refresh
        // has replaced it ahead of expiry.
        clock().advance(std::chrono::seconds(3480));
        QCOMPARE(m_service->currentAccessToken(), std::optional<QString>(oldToken));
        clock().advance(std::chrono::seconds(30));
        QVERIFY(QTest::qWaitFor([&] { return m_service->currentAccessToken() != std::optional<QString>(oldToken); }));
        QVERIFY(m_service->currentAccessToken());
    }

    void saveProfileWritesMetadataAndRow()
    {
        const QUuid id = m_fake->addUser(annEmail, annPassword);
        signInAnn();
        // Saving a profile writes the metadata on the auth server and upserts the users row.
        QVERIFY(await(m_service->saveProfile(QStringLiteral("Ann"), QStringLiteral("94110"))).value);
        QCOMPARE(m_fake->userMetadata(id).value(QLatin1String("first_name")).toString(), QStringLiteral("Ann"));
        QCOMPARE(m_service->userMetadataString(QStringLiteral("zip_code")), std::optional<QString>(QStringLiteral("94110")));

        const RecordedRequest upsert = requestsTo(*m_fake, QStringLiteral("/rest/v1/users")).last();
        // Unlike the ensure-row upsert, this one merges into an existing row and asks for nothing
        // back.
        QCOMPARE(upsert.header("Prefer"), QByteArray("resolution=merge-duplicates,return=minimal"));
        QCOMPARE(upsert.body, "{\"id\":\"" + SupabaseService::userIdText(id).toLatin1()
                                  + "\",\"email\":\"ann@example.com\",\"first_name\":\"Ann\",\"zip_code\":\"94110\","
                                    "\"onboarding_completed\":true}");
    }

    void saveProfileFailureKeepsTheMetadata()
    {
        const QUuid id = m_fake->addUser(annEmail, annPassword);
        signInAnn();
        // The broken users table makes the row upsert fail after the metadata has been written, so
        // the error comes from the REST domain while the metadata keeps the new name.
        m_fake->setUsersTableBroken(true);
        const Outcome<Done> outcome = await(m_service->saveProfile(QStringLiteral("Ann"), QString()));
        QCOMPARE(outcome.error->domain(), QLatin1String(BackendError::restApiDomain));
        QVERIFY(logMessages().contains(QStringLiteral("DB upsert users profile FAILED: users table is unavailable")));
        QCOMPARE(m_fake->userMetadata(id).value(QLatin1String("first_name")).toString(), QStringLiteral("Ann"));
        // An empty ZIP code is stored as it is but reads as none.
        QCOMPARE(m_service->userMetadataString(QStringLiteral("zip_code")), std::nullopt);
    }

    void metadataTextOnly()
    {
        m_fake->addUser(annEmail, annPassword);
        signInAnn();
        // The metadata is written straight through the auth client, so a number can be stored
        // where text is expected.
        AuthClient::UserAttributes attributes;
        attributes.data = QJsonObject{{QStringLiteral("first_name"), 5}, {QStringLiteral("zip_code"), QStringLiteral("02139")}};
        QVERIFY(await(m_service->auth().update(attributes)).value);
        // A non-text value reads as none, as does a missing key, while a text value is returned as
        // it is.
        QCOMPARE(m_service->userMetadataString(QStringLiteral("first_name")), std::nullopt);
        QCOMPARE(m_service->userMetadataString(QStringLiteral("zip_code")), std::optional<QString>(QStringLiteral("02139")));
        QCOMPARE(m_service->userMetadataString(QStringLiteral("missing")), std::nullopt);
    }

    void ensurePayloadWithoutEmail()
    {
        const QUuid id = QUuid::fromString(QStringLiteral("0b6c3c53-5d4f-4b8c-9a43-6f0c3d0a9f11"));
        // Without an email the payload holds only the uppercase id.
        QCOMPARE(SupabaseService::ensureRowPayload(id, std::nullopt),
                 QByteArray("{\"id\":\"0B6C3C53-5D4F-4B8C-9A43-6F0C3D0A9F11\"}"));
        // A null first name and email are left out of the profile payload, while an empty ZIP code
        // is still sent as an empty string.
        QCOMPARE(SupabaseService::profileRowPayload(id, std::nullopt, std::nullopt, QStringLiteral("")),
                 QByteArray("{\"id\":\"0B6C3C53-5D4F-4B8C-9A43-6F0C3D0A9F11\",\"zip_code\":\"\",\"onboarding_completed\":true}"));
    }

    // Nothing secret reaches the debug log.
    void logCarriesNoSecrets()
    {
        m_fake->addUser(annEmail, annPassword);
        signInAnn();
        await(m_service->sendMagicLink(annEmail));
        await(m_service->handleAuthCallback(m_fake->emails().last().link));
        const QString log = logMessages().join(QLatin1Char('\n'));
        // The log must not be empty, or the checks below would pass without testing anything.
        QVERIFY(!log.isEmpty());
        QVERIFY(!log.contains(annPassword));
        QVERIFY(!log.contains(*m_service->currentAccessToken()));
        // The one-time code from the last emailed link must not appear in the log either.
        QVERIFY(!log.contains(QUrlQuery(m_fake->emails().last().link).queryItemValue(QStringLiteral("code"))));
    }
};

VELMO_TEST_CLASS(SupabaseServiceTest)
#include "supabase_service_test.moc"
