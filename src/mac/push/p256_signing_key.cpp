/*
 * Reads a PEM private key through OpenSSL, accepts it only when it is an EC key on P-256, and
 * signs data with ECDSA over SHA-256. The key lives in a shared handle released by EVP_PKEY_free,
 * so copies of a P256SigningKey share one OpenSSL key. sign turns OpenSSL's DER signature into the
 * fixed 64-byte r‖s form.
 */
#include "mac/push/p256_signing_key.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <cstring>

namespace velmo {

namespace {

// P-256 scalars are 256 bits, so r and s are each written out padded to exactly this many bytes.
constexpr int coordinateBytes = 32;

// Refuses encrypted keys instead of asking for a pass phrase on the terminal.
int noPassphrase(char *, int, int, void *)
{
    return -1;
}

bool isP256(EVP_PKEY *key)
{
    // Keys of any other type, such as RSA, are refused before their group name is read.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)
        return false;
    char group[64] = {};
    size_t length = 0;
    // The zeroed 64-byte buffer keeps the name NUL-terminated; a failed lookup, or a name too long
    // for the buffer, rejects the key.
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1)
        return false;
    // SN_X9_62_prime256v1 is OpenSSL's short name for P-256, so other curves such as secp384r1 are
    // refused.
    return std::strcmp(group, SN_X9_62_prime256v1) == 0;
}

} // namespace

void P256SigningKey::Free::operator()(EVP_PKEY *key) const
{
    EVP_PKEY_free(key);
}

P256SigningKey::P256SigningKey(EVP_PKEY *key)
    : m_key(key, Free{})
{
}

std::optional<P256SigningKey> P256SigningKey::fromPEM(const QByteArray &pem)
{
    if (pem.isEmpty())
        return std::nullopt;
    // The memory BIO reads pem's bytes in place, and pem outlives it within this call.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    if (!bio)
        return std::nullopt;
    // On success the caller owns the returned key, which is why the curve check below frees it
    // before returning none.
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr);
    if (!key)
        return std::nullopt;
    if (!isP256(key)) {
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    // Ownership passes to the shared_ptr, whose Free deleter releases the key.
    return P256SigningKey(key);
}

std::optional<QByteArray> P256SigningKey::sign(const QByteArray &data) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1)
        return std::nullopt;
    const auto *input = reinterpret_cast<const unsigned char *>(data.constData());
    size_t derLength = 0;
    // With a null buffer the first call only reports the largest possible DER size; the second
    // call writes the signature and sets derLength to its real length, which can be shorter.
    if (EVP_DigestSign(context.get(), nullptr, &derLength, input, size_t(data.size())) != 1)
        return std::nullopt;
    QByteArray der(qsizetype(derLength), '\0');
    auto *derBytes = reinterpret_cast<unsigned char *>(der.data());
    if (EVP_DigestSign(context.get(), derBytes, &derLength, input, size_t(data.size())) != 1)
        return std::nullopt;

    // OpenSSL gives DER; the token wants the two integers side by side.
    const unsigned char *cursor = derBytes;
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
        d2i_ECDSA_SIG(nullptr, &cursor, long(derLength)), ECDSA_SIG_free);
    if (!signature)
        return std::nullopt;
    const BIGNUM *r = nullptr;
    const BIGNUM *s = nullptr;
    // r and s are borrowed from signature and are released with it.
    ECDSA_SIG_get0(signature.get(), &r, &s);
    QByteArray raw(2 * coordinateBytes, '\0');
    auto *rawBytes = reinterpret_cast<unsigned char *>(raw.data());
    // BN_bn2binpad left-pads with zeros, so an r with 31 significant bytes gets one leading zero
    // byte; a value too wide for 32 bytes gives -1 and the signature is dropped.
    if (BN_bn2binpad(r, rawBytes, coordinateBytes) != coordinateBytes
        || BN_bn2binpad(s, rawBytes + coordinateBytes, coordinateBytes) != coordinateBytes)
        return std::nullopt;
    return raw;
}

} // namespace velmo
