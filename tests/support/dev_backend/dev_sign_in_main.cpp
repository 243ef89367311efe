// velmo-dev-sign-in <backend url> <seed.json> [--request-reset]
//
// Signs the seed's user in against a development backend the way the program does
// (its backend client, storing the session through its own keychain storage
// in the Secret Service of the session bus) and marks onboarding done for
// that user in the program's defaults, so the next launch of velmo in the
// same home starts signed in and onboarded. With --request-reset it then
// asks for a password-reset e-mail as the program does, so the verifier the
// link needs waits in this home's keychain. Prints the user's id; status 1
// when the sign-in or the request fails or no keyring keeps the session
// past this process.
#include "app_state/rules/launch_cleanup.h"
#include "backend/auth/velmo_auth_storage.h"
#include "backend/backend_configuration.h"
#include "backend/supabase_service.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "platform/defaults_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoro/QCoroTask>

#include <cstdio>
#include <exception>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

int fail(const QString &why)
{
    std::fputs(qPrintable(u"velmo-dev-sign-in: "_s + why + u'\n'), stderr);
    for (const QString &line : debugLogLines())
        std::fputs(qPrintable(u"  "_s + line + u'\n'), stderr);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool requestReset = arguments.size() == 4 && arguments.at(3) == u"--request-reset";
    if (arguments.size() != 3 && !requestReset) {
        std::fputs("usage: velmo-dev-sign-in <backend url> <seed.json> [--request-reset]\n", stderr);
        return 64;
    }
    // The development backend has read the seed already and said what is
    // wrong with it; here only its account is needed.
    QFile seedFile(arguments.at(2));
    if (!seedFile.open(QIODevice::ReadOnly))
        return fail(arguments.at(2) + u": "_s + seedFile.errorString());
    const QJsonObject seedUser = QJsonDocument::fromJson(seedFile.readAll()).object().value(u"user"_s).toObject();
    const QString email = seedUser.value(u"email"_s).toString();
    const QString password = seedUser.value(u"password"_s).toString();
    const BackendConfiguration backend{QUrl(arguments.at(1)), qEnvironmentVariable("VELMO_BACKEND_PUBLIC_KEY")};
    SupabaseService service(backend);
    QUuid user;
    try {
        user = QCoro::waitFor(service.signIn(email, password));
    } catch (const std::exception &error) {
        return fail(u"sign-in failed: "_s + SupabaseService::signInErrorMessage(error));
    }
    // The program reads the session from the keychain; one kept in this
    // process's memory alone would be gone.
    const QString account = VelmoAuthStorage::account(backend.sessionStorageKey());
    if (KeychainStore::lookup(account).kind != KeychainStore::ReadOutcome::Kind::found)
        return fail(u"no keyring kept the session (is a Secret Service running and unlocked?)"_s);

    if (requestReset) {
        try {
            QCoro::waitFor(service.sendPasswordReset(email));
        } catch (const std::exception &error) {
            return fail(u"the password-reset request failed: "_s + QString::fromUtf8(error.what()));
        }
    }

    DefaultsStore &defaults = DefaultsStore::standard();
    defaults.setValue(onboardedFlagKey(QLatin1String(legacyOnboardedKey), user), true);
    defaults.synchronize();
    std::fputs(qPrintable(user.toString(QUuid::WithoutBraces) + u'\n'), stdout);
    return 0;
}
