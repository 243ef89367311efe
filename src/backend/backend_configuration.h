#pragma once

#include <QString>
#include <QUrl>

namespace velmo {

// Where the hosted backend lives and how the program names its session there.
struct BackendConfiguration
{
    QUrl baseUrl;
    QString publicKey;

    // From the build settings (VELMO_BACKEND_URL, VELMO_BACKEND_PUBLIC_KEY).
    static BackendConfiguration fromBuildSettings();

    // The project reference: the first label of the backend host.
    QString projectReference() const;
    // The client's key for the session: "sb-" + reference + "-auth-token".
    QString sessionStorageKey() const;
    // The client's key for the verifier of a sign-in link it asked for.
    QString codeVerifierStorageKey() const;
    // Only https reaches the backend; plain http is allowed to the loopback
    // alone, where the test fakes live.
    bool isSecure() const;
};

} // namespace velmo
