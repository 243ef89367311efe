#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

// A signing key made for one test run (no key file lives in the repository),
// and a check of provider tokens against its public half.
class ApnsTestKey
{
public:
    explicit ApnsTestKey(const char *curve = "P-256")
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve), EVP_PKEY_free)
    {
    }

    // "-----BEGIN PRIVATE KEY-----"
    QByteArray pkcs8() const { return write(false); }
    // "-----BEGIN EC PRIVATE KEY-----"
    QByteArray sec1() const { return write(true); }

    // The token's three parts decoded, when its signature verifies.
    struct Token
    {
        QJsonDocument header;
        QJsonDocument claims;
        QByteArray claimsText;
    };
    std::optional<Token> verify(const QByteArray &token) const
    {
        const QList<QByteArray> parts = token.split('.');
        if (parts.size() != 3)
            return std::nullopt;
        const auto decode = [](const QByteArray &part) {
            return QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        };
        const QByteArray raw = decode(parts.at(2));
        if (raw.size() != 64 || parts.at(2).contains('='))
            return std::nullopt;
        ECDSA_SIG *signature = ECDSA_SIG_new();
        const auto *bytes = reinterpret_cast<const unsigned char *>(raw.constData());
        ECDSA_SIG_set0(signature, BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
        unsigned char *der = nullptr;
        const int derLength = i2d_ECDSA_SIG(signature, &der);
        ECDSA_SIG_free(signature);
        const QByteArray input = parts.at(0) + '.' + parts.at(1);
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        const bool ok = EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, m_key.get()) == 1
            && EVP_DigestVerify(context, der, size_t(derLength),
                                reinterpret_cast<const unsigned char *>(input.constData()), size_t(input.size()))
                == 1;
        EVP_MD_CTX_free(context);
        OPENSSL_free(der);
        if (!ok)
            return std::nullopt;
        return Token{QJsonDocument::fromJson(decode(parts.at(0))), QJsonDocument::fromJson(decode(parts.at(1))),
                     decode(parts.at(1))};
    }

private:
    QByteArray write(bool traditional) const
    {
        BIO *bio = BIO_new(BIO_s_mem());
        if (traditional)
            PEM_write_bio_PrivateKey_traditional(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        else
            PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char *data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        QByteArray pem(data, length);
        BIO_free(bio);
        return pem;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};
