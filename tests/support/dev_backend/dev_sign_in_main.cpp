// velmo-dev-sign-in <backend url> <seed.json>
//
// Signs the seed's user in against a development backend the way the program does
// (its backend client, storing the session through its own keychain storage
// in the Secret Service of the session bus) and marks onboarding done for
// that user in the program's defaults, so the next launch of velmo in the
// same home starts signed in and onboarded. When the seed holds today's
// digest, the day's run of the digest counts as done, as it would after the
// run that made it: a program check never depends on the hour it runs at
// (a run would fetch the feeds). Prints the user's id; status 1
// when the sign-in fails or no keyring keeps the session past this process.
#include "app_state/rules/launch_cleanup.h"
#include "backend/auth/velmo_auth_storage.h"
#include "backend/backend_configuration.h"
#include "backend/supabase_service.h"
#include "digest/digest_date_formatters.h"
#include "digest/velmo_scheduler.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/time/clock.h"
#include "platform/defaults_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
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
    if (arguments.size() != 3) {
        std::fputs("usage: velmo-dev-sign-in <backend url> <seed.json>\n", stderr);
        return 64;
    }
    // The development backend has read the seed already and said what is
    // wrong with it; here only its account is needed.
    QFile seedFile(arguments.at(2));
    if (!seedFile.open(QIODevice::ReadOnly))
        return fail(arguments.at(2) + u": "_s + seedFile.errorString());
    const QJsonObject seed = QJsonDocument::fromJson(seedFile.readAll()).object();
    const QJsonObject seedUser = seed.value(u"user"_s).toObject();
    bool seedsTodaysDigest = false;
    for (const QJsonValue &digest : seed.value(u"daily_velmos"_s).toArray())
        seedsTodaysDigest = seedsTodaysDigest || digest.toObject().value(u"date"_s) == u"@today"_s;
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

    DefaultsStore &defaults = DefaultsStore::standard();
    defaults.setValue(onboardedFlagKey(QLatin1String(legacyOnboardedKey), user), true);
    if (seedsTodaysDigest)
        defaults.setValue(QLatin1String(VelmoScheduler::lastRunDateKey),
                          digestDayKeyFormatter().string(Clock::current().now()));
    defaults.synchronize();
    std::fputs(qPrintable(user.toString(QUuid::WithoutBraces) + u'\n'), stdout);
    return 0;
}
