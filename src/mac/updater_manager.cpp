/*
 * Decides once, when the manager is built, whether its UpdaterController may start, from the
 * embedded public key and the build number, and logs a line for each reason it may not.
 */
#include "mac/updater_manager.h"

#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"

#include <QRegularExpression>

namespace velmo {

namespace {

bool startDecision(const QString &publicKey, const QString &buildNumber)
{
    // An empty key and the placeholder key both count as invalid.
    const bool validKey = !publicKey.isEmpty() && publicKey != updaterPublicKeyPlaceholder();
    const int build = UpdaterManager::parseBuildNumber(buildNumber);
    if (!validKey)
        debugLog(QStringLiteral("Updater: the public key is a placeholder — updates stay disabled until the real "
                                "key is embedded."));
    // Both checks run on their own, so one start can log both reasons.
    if (build < UpdaterManager::firstReleaseBuild)
        debugLog(QStringLiteral("⚠️ Updater: updates disabled — this is a local build (build number %1). Any "
                                "published release would out-rank it and install as an \"update\" that is really "
                                "a downgrade; a release build needs a real build number.")
                     .arg(build));
    // This flag is what the controller receives as its start decision.
    return validKey && build >= UpdaterManager::firstReleaseBuild;
}

} // namespace

UpdaterManager::UpdaterManager()
    : UpdaterManager(updaterPublicKey(), buildNumber())
{
}

UpdaterManager::UpdaterManager(const QString &publicKey, const QString &buildNumber)
    : m_controller(startDecision(publicKey, buildNumber))
{
}

UpdaterManager &UpdaterManager::shared()
{
    // Allocated once and never deleted, so nothing runs for it at exit.
    static UpdaterManager *instance = new UpdaterManager; // lives for the run
    return *instance;
}

int UpdaterManager::parseBuildNumber(const QString &text)
{
    // The whole text must match, so "12a", "1.0" and "" all give 0.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return 0;
    bool ok = false;
    const int value = text.toInt(&ok);
    // "99999999999" passes the pattern but does not fit an int, so toInt fails and the result is
    // 0.
    return ok ? value : 0;
}

} // namespace velmo
