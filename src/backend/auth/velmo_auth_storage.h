#pragma once

#include "foundation/keychain/keychain_store.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

// The session storage handed to the authentication client. Every key of the
// client gets the "auth." prefix; values pass through the process-wide
// session cache, and session writes are fingerprinted for the sign-out
// diagnostics. A read that finds nothing is cached too (until the key next
// changes), so that while signed out the keychain is asked once; a read the
// keychain could not answer is not. Never throws; callable from any thread.
struct VelmoAuthStorage
{
    using Read = std::function<KeychainStore::ReadOutcome(const QString &account)>;
    using Write = std::function<void(const QString &account, const QByteArray &bytes)>;
    using Delete = std::function<void(const QString &account)>;

    static constexpr auto accountPrefix = "auth.";

    Read backendRead;
    Write backendWrite;
    Delete backendDelete;

    // The program's storage: the keychain when its data-protection probe
    // round-trips, otherwise nothing that outlives the run (the session cache
    // alone holds it, and the first write says so in the debug log once).
    // While the probe has no answer yet, reads fail rather than miss.
    static VelmoAuthStorage makeDefault();

    void store(const QString &key, const QByteArray &value) const;
    std::optional<QByteArray> retrieve(const QString &key) const;
    void remove(const QString &key) const;

    static QString account(const QString &key) { return QLatin1String(accountPrefix) + key; }
};

} // namespace velmo
