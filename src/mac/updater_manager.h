#pragma once

#include "platform/updater_controller.h"

#include <QString>

namespace velmo {

// Owns the software updater and decides once, when created, whether it may
// start: only with a real public key and a release build number (100 or more).
class UpdaterManager
{
public:
    static constexpr int firstReleaseBuild = 100;

    // Reads the public key and build number from the build settings.
    UpdaterManager();
    UpdaterManager(const QString &publicKey, const QString &buildNumber);

    // The one instance, created on first use.
    static UpdaterManager &shared();

    UpdaterController &controller() { return m_controller; }

    // An optional sign and digits; anything else counts as 0.
    static int parseBuildNumber(const QString &text);

private:
    UpdaterController m_controller;
};

} // namespace velmo
