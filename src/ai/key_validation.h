#pragma once

#include "foundation/settings/velmo_settings.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace velmo::CloudProviderKit {

// The outcome of checking a key the user pasted. The settings screens own
// the user texts.
struct ValidationResult
{
    enum class Kind {
        mismatch,     // another vendor's prefix; nothing was sent
        failed,       // vendor unreachable or an unexpected status; message says why
        ok,           // the vendor accepted the key
        emptyOrShort, // fewer than 8 characters once trimmed; nothing was sent
        unauthorized, // the vendor refused the key (401 or 403)
    };

    Kind kind = Kind::failed;
    AIProvider expected = AIProvider::anthropic;  // mismatch only
    AIProvider looksLike = AIProvider::anthropic; // mismatch only
    QString message;                              // failed only

    static ValidationResult mismatchOf(AIProvider expected, AIProvider looksLike)
    {
        ValidationResult result;
        result.kind = Kind::mismatch;
        result.expected = expected;
        result.looksLike = looksLike;
        return result;
    }
    static ValidationResult failedWith(const QString &why)
    {
        ValidationResult result;
        result.kind = Kind::failed;
        result.message = why;
        return result;
    }
    static ValidationResult of(Kind kind)
    {
        ValidationResult result;
        result.kind = kind;
        return result;
    }

    // Equal cases with equal payloads; members outside a case's payload do
    // not count.
    bool operator==(const ValidationResult &other) const
    {
        if (kind != other.kind)
            return false;
        if (kind == Kind::mismatch)
            return expected == other.expected && looksLike == other.looksLike;
        return kind != Kind::failed || message == other.message;
    }
};

inline constexpr std::chrono::milliseconds keyCheckTimeout{30000};
inline constexpr int minimumKeyLength = 8;

// Checks the key's form and prefix, then sends one small request to the
// provider: a one-token call for Anthropic and Perplexity, the model list for
// OpenAI and Gemini. Only status 200 is ok. Never throws; the key is neither
// stored nor logged.
QCoro::Task<ValidationResult> validateKey(QString key, AIProvider provider);

// The vendor whose key prefix the trimmed key starts with; Anthropic's is
// tested before OpenAI's, which it begins with.
std::optional<AIProvider> guessProvider(const QString &key);

// The key as it may be shown: its vendor prefix (or first 4 characters), "…"
// and its last 4 characters; "…" alone for a short key, "" for an empty one.
QString maskedKey(const QString &key);

// The vendor's web page for making API keys.
QUrl keyHelpURL(AIProvider provider);

// Which engine judges messages, e.g. "Claude · sonnet-5".
QString filterEngineLabel(AIFilterTier tier, AIProvider provider);
// The longer form the settings show, naming whose key pays for the calls.
QString filterEngineDetail(AIFilterTier tier, bool ownKeyInUse, AIProvider provider);
// Appended to the provider's name in the provider picker.
QString recommendationSuffix(AIProvider provider);

} // namespace velmo::CloudProviderKit
