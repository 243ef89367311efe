/*
 * Turns reply bytes into a JSON array of rows or a client-side error, turns records into compact
 * JSON request bodies, and gives any exception's sentence for logs.
 */
#include "backend/rest/rest_rows.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace velmo {

QJsonArray RestRows::array(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Syntax is checked before shape, so malformed bytes report the parser's message, and a
    // well-formed object or scalar fails as "not a list of rows".
    if (parseError.error != QJsonParseError::NoError)
        throw decodingError(QStringLiteral("not JSON (%1)").arg(parseError.errorString()));
    if (!document.isArray())
        throw decodingError(QStringLiteral("not a list of rows"));
    return document.array();
}

BackendError RestRows::decodingError(const QString &detail)
{
    return BackendError::client(BackendError::invalidResponse,
                                QStringLiteral("The backend's answer could not be read: ") + detail);
}

BackendError RestRows::encodingError(const QString &what)
{
    return BackendError::client(BackendError::unencodableValue,
                                QStringLiteral("The %1 could not be encoded: a number is not finite.").arg(what));
}

QByteArray RestRows::body(const QJsonObject &object)
{
    // Compact output has no whitespace between tokens.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray RestRows::body(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QString RestRows::description(const std::exception &error)
{
    // A BackendError gives its localized sentence; any other exception gives its what() text read
    // as UTF-8.
    if (const auto *backend = dynamic_cast<const BackendError *>(&error))
        return backend->localizedDescription();
    return QString::fromUtf8(error.what());
}

} // namespace velmo
