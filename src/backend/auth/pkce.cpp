/*
 * The verifier comes from 16 random 32-bit words, 64 bytes, which base64url without padding turns
 * into 86 characters. The challenge hashes the verifier's UTF-8 text, and its 32-byte digest
 * becomes 43 characters.
 */
#include "backend/auth/pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace velmo {

namespace {

constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QString Pkce::makeVerifier()
{
    QByteArray bytes(64, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(base64Url));
}

QString Pkce::challenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(base64Url));
}

} // namespace velmo
