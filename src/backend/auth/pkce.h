#pragma once

#include <QString>

namespace velmo {

// Proof key for code exchange: the verifier stays with this installation, the
// server only sees its S256 challenge, so an e-mailed code is useless to
// anyone without the verifier.
class Pkce
{
public:
    static constexpr auto challengeMethod = "s256";

    // 64 random bytes from the system generator, base64url without padding.
    static QString makeVerifier();
    // base64url(SHA-256(verifier)) without padding.
    static QString challenge(const QString &verifier);
};

} // namespace velmo
