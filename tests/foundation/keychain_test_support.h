#pragma once

#include "fake_secret_store.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "platform/defaults_store.h"

#include <QStringList>

namespace velmo::test {

inline const QString keychainService = QLatin1String(KeychainStore::serviceName);

// The debug log's messages without their time stamps.
inline QStringList logMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
    return messages;
}

inline QStringList logMessagesStartingWith(const QString &prefix)
{
    QStringList matching;
    for (const QString &message : logMessages()) {
        if (message.startsWith(prefix))
            matching.append(message);
    }
    return matching;
}

// Fixes both data-protection switches by letting each class's probe succeed
// or fail, then forgets the probes' calls and log lines.
inline void fixSwitches(FakeSecretStore &secrets, bool afterFirstUnlock, bool thisDeviceOnly)
{
    const auto probe = [&secrets](bool works, bool (*probeSwitch)()) {
        if (!works)
            secrets.scriptStatus(FakeSecretStore::Operation::Add, Keychain::DataProtection, SecretStatus::MissingEntitlement);
        probeSwitch();
        secrets.clearScripts();
    };
    probe(afterFirstUnlock, &KeychainStore::useDataProtection);
    probe(thisDeviceOnly, &KeychainStore::useDataProtectionThisDevice);
    secrets.clearCalls();
    DefaultsStore::standard().remove(QLatin1String(debugLogKey));
}

} // namespace velmo::test
