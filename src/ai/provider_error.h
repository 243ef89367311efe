#pragma once

#include "foundation/result.h"

#include <QString>

#include <optional>

namespace velmo {

// Why a chat provider's completion failed. Its text() is shown to the user.
class ProviderError
{
public:
    enum class Kind {
        http,        // the vendor answered with a status other than 200
        noKey,       // no key is stored for the provider
        badResponse, // a 200 reply without text
        transport,   // the request did not get an HTTP answer
        decoding,    // the reply body is not JSON
    };

    static ProviderError http(int status, const QString &body) { return {Kind::http, status, body}; }
    static ProviderError noKey() { return {Kind::noKey, 0, {}}; }
    static ProviderError badResponse() { return {Kind::badResponse, 0, {}}; }
    // The transfer's or the JSON parser's own text, passed on unchanged.
    static ProviderError transport(const QString &text) { return {Kind::transport, 0, text}; }
    static ProviderError decoding(const QString &text) { return {Kind::decoding, 0, text}; }

    Kind kind() const { return m_kind; }
    // The HTTP status of an http error, 0 when there was none.
    int status() const { return m_status; }
    // The body of an http error, or the text of a transport or decoding error.
    QString detail() const { return m_detail; }

    // "Provider HTTP 429: …", "No API key set for this provider.",
    // "Unexpected provider response.", or the underlying error's text.
    QString text() const;

    bool operator==(const ProviderError &) const = default;

private:
    ProviderError(Kind kind, int status, const QString &detail)
        : m_kind(kind), m_status(status), m_detail(detail)
    {
    }

    Kind m_kind;
    int m_status;
    QString m_detail;
};

// A chat provider's answer, or why there is none.
template<typename T>
using ProviderResult = Result<T, ProviderError>;

} // namespace velmo
