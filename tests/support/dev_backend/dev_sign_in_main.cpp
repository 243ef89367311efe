// velmo-dev-sign-in <backend url> <seed.json> [--request-reset]
//
// Signs the seed's user in against a development backend the way the program does
// (its backend client, storing the session through its own keychain storage
// in the Secret Service of the session bus) and marks onboarding done for
// that user in the program's defaults, so the next launch of velmo in the
// same home starts signed in and onboarded, with the seed's "settings"
// members laid over the default settings and its "delegations" in the local
// ledger. Today's digest counts as made, so a session asks only what its
// screens ask, whatever the hour it runs at (after the digest hour a fresh
// home would reach the feeds). With --request-reset it then asks for a
// password-reset e-mail as the program does, so the verifier the link needs
// waits in this home's keychain. Prints the user's id; status 1 when the
// sign-in or the request fails, the settings do not decode, or no keyring
// keeps the session past this process.
#include "app_state/rules/launch_cleanup.h"
#include "backend/auth/velmo_auth_storage.h"
#include "backend/backend_configuration.h"
#include "backend/supabase_service.h"
#include "digest/velmo_scheduler.h"
#include "extraction/ledgers/delegation.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/velmo_settings.h"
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
    const QJsonObject seedRoot = QJsonDocument::fromJson(seedFile.readAll()).object();
    const QJsonObject seedUser = seedRoot.value(u"user"_s).toObject();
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

    if (seedRoot.contains(u"settings"_s)) {
        const QByteArray stored = QJsonDocument(seedRoot.value(u"settings"_s).toObject()).toJson();
        const std::optional<VelmoSettings> settings = VelmoSettings::decodeLenient(stored);
        if (!settings)
            return fail(u"the seed's settings do not decode over the defaults"_s);
        VelmoSettings::save(*settings);
    }

    if (seedRoot.contains(u"delegations"_s)) {
        QList<Delegation> ledger;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QJsonValue &value : seedRoot.value(u"delegations"_s).toArray()) {
            const QJsonObject entry = value.toObject();
            Delegation delegation;
            delegation.id = QUuid::createUuid();
            delegation.sourceGUID = delegation.id.toString(QUuid::WithoutBraces);
            delegation.task = entry.value(u"task"_s).toString();
            if (entry.contains(u"delegatee"_s))
                delegation.delegatee = entry.value(u"delegatee"_s).toString();
            if (entry.contains(u"delegateeHandle"_s))
                delegation.delegateeHandle = entry.value(u"delegateeHandle"_s).toString();
            delegation.createdAt = now.addDays(-entry.value(u"ageDays"_s).toInt());
            ledger.append(delegation);
        }
        Delegation::saveAll(ledger);
    }

    if (requestReset) {
        try {
            QCoro::waitFor(service.sendPasswordReset(email));
        } catch (const std::exception &error) {
            return fail(u"the password-reset request failed: "_s + QString::fromUtf8(error.what()));
        }
    }

    DefaultsStore &defaults = DefaultsStore::standard();
    defaults.setValue(onboardedFlagKey(QLatin1String(legacyOnboardedKey), user), true);
    VelmoScheduler::markRanToday();
    defaults.synchronize();
    std::fputs(qPrintable(user.toString(QUuid::WithoutBraces) + u'\n'), stdout);
    return 0;
}
