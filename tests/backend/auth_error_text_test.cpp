/*
 * Table-driven Qt tests pin the exact user-facing text the service gives for failures. The sign-in
 * cases wrap a server description in an auth-API error with status 400. They check that credential
 * mismatches and unconfirmed accounts map to fixed sentences, and that any other text is prefixed.
 * The friendly-message cases vary domain, code and description: URL-loading errors map by code
 * alone, while REST errors map by words found in the description. The last group checks which Qt
 * transfer errors become URL-loading codes. Each _data slot fills the rows its same-named slot
 * fetches.
 */
#include "backend/backend_error.h"
#include "backend/supabase_service.h"
#include "platform/network_error.h"
#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

// QCOMPARE needs the exact text here, including the typographic quotes and dashes, so a wording
// change in the service must be made here too.
const QString didNotMatch = QStringLiteral(
    "That email and password didn't match. If you haven't signed up yet, use Create Account — or “Email me a "
    "sign-in link” to sign in without a password.");
const QString confirmFirst =
    QStringLiteral("Confirm your email first — check your inbox for the verification link, then sign in.");
const QString connectText = QStringLiteral("Couldn't connect — check your internet connection.");
const QString timedOutText = QStringLiteral("The connection timed out — try again.");
const QString signedOutText = QStringLiteral("You're signed out — sign in again.");
const QString syncText = QStringLiteral("Couldn't sync your data — please try again.");

// The domain and status are fixed so that the sign-in rows differ only in their description.
BackendError serverError(const QString &description)
{
    return BackendError(QLatin1String(BackendError::authApiDomain), 400, description);
}

} // namespace

class AuthErrorTextTest : public TestCase
{
    Q_OBJECT

private slots:
    void signInErrorMessage_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        QTest::newRow("invalid login credentials") << "Invalid login credentials" << didNotMatch;
        // Matching ignores case: the all-capitals description still maps to the same sentence.
        QTest::newRow("any case") << "INVALID LOGIN CREDENTIALS" << didNotMatch;
        // The two words are not adjacent here, yet the row still maps to the mismatch sentence.
        QTest::newRow("invalid and credential") << "invalid_grant: bad credentials" << didNotMatch;
        QTest::newRow("email not confirmed") << "Email Not Confirmed" << confirmFirst;
        // "not confirmed" alone is enough; the text does not need to mention email.
        QTest::newRow("not confirmed") << "Phone not confirmed" << confirmFirst;
        // Unmatched text keeps its original case after the prefix, so any lower-casing done for
        // matching must not reach the output.
        QTest::newRow("other keeps its case") << "Rate Limit Exceeded" << "Sign-in failed: Rate Limit Exceeded";
    }

    void signInErrorMessage()
    {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(SupabaseService::signInErrorMessage(serverError(description)), expected);
    }

    void friendlyErrorMessage_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        const QString url = QLatin1String(urlLoadingErrorDomain);
        const QString rest = QLatin1String(BackendError::restApiDomain);
        // An empty description still gives the connect text, because URL-loading errors are mapped
        // by their code.
        QTest::newRow("offline") << url << int(UrlLoadingCode::notConnectedToInternet) << "" << connectText;
        QTest::newRow("connection lost") << url << int(UrlLoadingCode::networkConnectionLost) << "" << connectText;
        QTest::newRow("data not allowed") << url << int(UrlLoadingCode::dataNotAllowed) << "" << connectText;
        // A time-out gets its own sentence even though the description says "expired", which in
        // the REST domain would mean signed out.
        QTest::newRow("timed out") << url << int(UrlLoadingCode::timedOut) << "expired" << timedOutText;
        // "JWT" in a URL-loading error still gives the connect text: the domain decides before the
        // description is looked at.
        QTest::newRow("other url-loading") << url << int(UrlLoadingCode::cannotFindHost) << "JWT" << connectText;
        QTest::newRow("jwt") << rest << 401 << "JWT expired" << signedOutText;
        // Status 500 with "expired" still means signed out, so the description matters, not the
        // status. The expiry words are matched before the network word in the same text.
        QTest::newRow("expired before network") << rest << 500 << "session expired on network" << signedOutText;
        QTest::newRow("not authenticated") << rest << 401 << "Not Authenticated" << signedOutText;
        // In the REST domain, "offline" or "connection" in the description gives the connect text
        // whatever the status.
        QTest::newRow("offline text") << rest << 503 << "Backend offline" << connectText;
        QTest::newRow("connection text") << rest << 503 << "Connection reset" << connectText;
        // Any REST description matching none of the words falls back to the sync sentence.
        QTest::newRow("anything else") << rest << 409 << "duplicate key" << syncText;
    }

    void friendlyErrorMessage()
    {
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(SupabaseService::friendlyErrorMessage(BackendError(domain, code, description)), expected);
    }

    // The one mapping of Qt's transfer errors: only failures without an
    // answer are URL-loading errors.
    void networkErrorMapping_data()
    {
        QTest::addColumn<int>("error");
        // A QFETCH column cannot hold an empty optional, so 0 marks the rows where no code is
        // expected.
        QTest::addColumn<int>("expected"); // 0: none
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << int(UrlLoadingCode::cannotConnectToHost);
        QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << int(UrlLoadingCode::cannotFindHost);
        QTest::newRow("time-out") << int(QNetworkReply::TimeoutError) << int(UrlLoadingCode::timedOut);
        QTest::newRow("closed") << int(QNetworkReply::RemoteHostClosedError) << int(UrlLoadingCode::networkConnectionLost);
        QTest::newRow("tls") << int(QNetworkReply::SslHandshakeFailedError) << int(UrlLoadingCode::secureConnectionFailed);
        QTest::newRow("session") << int(QNetworkReply::NetworkSessionFailedError)
                                 << int(UrlLoadingCode::notConnectedToInternet);
        // HTTP-status errors mean the server answered, so they map to no URL-loading code.
        QTest::newRow("404 is an answer") << int(QNetworkReply::ContentNotFoundError) << 0;
        QTest::newRow("500 is an answer") << int(QNetworkReply::InternalServerError) << 0;
    }

    void networkErrorMapping()
    {
        QFETCH(int, error);
        QFETCH(int, expected);
        // The data column stores a plain int, so it is cast back to Qt's enum before mapping.
        const std::optional<UrlLoadingCode> code = urlLoadingCode(QNetworkReply::NetworkError(error));
        // An empty optional is folded to 0 to compare against the data column.
        QCOMPARE(code ? int(*code) : 0, expected);
    }
};

VELMO_TEST_CLASS(AuthErrorTextTest)
#include "auth_error_text_test.moc"
