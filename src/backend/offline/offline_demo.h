#pragma once

#include "backend/auth/auth_session.h"
#include "backend/backend_configuration.h"

#include <QString>
#include <QUuid>

namespace velmo {

// The demonstration account without a backend: with VELMO_DEMO exactly "1"
// and no backend address, signing in with the demonstration address gives a
// session held in memory only, whose tables are an in-memory copy
// (OfflineTableCopy). Only fixtures sit behind it, so no password is checked.
struct OfflineDemo
{
    OfflineDemo() = delete;

    // The one user id of the offline session.
    static QUuid userId();

    // Whether this configuration and the environment offer the offline session.
    static bool offered(const BackendConfiguration &configuration);
    // Whether email is the demonstration address, in any letter case.
    static bool isDemoAddress(const QString &email);
    // Why another address cannot sign in while the demonstration runs offline.
    static QString otherAddressText();
    // The session for the address as typed: no token, never expiring.
    static AuthSession session(const QString &email);
};

} // namespace velmo
