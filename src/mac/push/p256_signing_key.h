#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

using EVP_PKEY = struct evp_pkey_st;

namespace velmo {

// An ECDSA P-256 private key read from PEM text, signing with SHA-256. The key
// material stays inside OpenSSL and is never turned back into text.
class P256SigningKey
{
public:
    // None unless the text holds an unencrypted EC private key on P-256
    // (PKCS#8 or SEC1 PEM). Never prompts for a pass phrase.
    static std::optional<P256SigningKey> fromPEM(const QByteArray &pem);

    // The raw 64-byte signature r‖s (each 32 bytes, big-endian) over the
    // SHA-256 of data; none when signing fails.
    std::optional<QByteArray> sign(const QByteArray &data) const;

private:
    struct Free
    {
        void operator()(EVP_PKEY *key) const;
    };
    explicit P256SigningKey(EVP_PKEY *key);

    std::shared_ptr<EVP_PKEY> m_key;
};

} // namespace velmo
