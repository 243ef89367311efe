#pragma once

#include "ai/model_request.h"
#include "ai/provider_error.h"
#include "foundation/settings/velmo_settings.h"

#include <QJsonDocument>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace velmo {

// One completion: the reply text and the token counts the vendor reported.
struct ChatCompletion
{
    QString text;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;

    bool operator==(const ChatCompletion &) const = default;
};

using ChatResult = ProviderResult<ChatCompletion>;

// A vendor's chat model reached with the user's own key, for the digest and
// the planning features. Providers are immutable values; a completion copies
// what it needs before it waits, so the provider may go away meanwhile.
class ChatProvider
{
public:
    ChatProvider(QString key, QString model) : m_key(std::move(key)), m_model(std::move(model)) {}
    virtual ~ChatProvider() = default;

    // The key as stored (not trimmed) and the vendor model name.
    QString key() const { return m_key; }
    QString model() const { return m_model; }

    // Any status but 200 is ProviderError::http; a reply without text is
    // ProviderError::badResponse. Tripping cancel aborts the request, which
    // then fails as a transport error.
    virtual QCoro::Task<ChatResult> complete(QString systemPrompt, QString userPrompt,
                                             CancelToken cancel = {}) const = 0;

protected:
    // Sends the request; a 200 reply comes back as its parsed JSON, anything
    // else as the error it raises.
    static QCoro::Task<ProviderResult<QJsonDocument>> fetchJson(ModelRequest request, CancelToken cancel = {});

private:
    QString m_key;
    QString m_model;
};

using ChatProviderPtr = std::shared_ptr<const ChatProvider>;

// The model each provider's chat completions use: "sonar-pro",
// "claude-sonnet-5", "gpt-4o", "gemini-2.0-flash".
QString chatModel(AIProvider provider);

// The provider the settings choose with the user's own key, or none when the
// own key is not in use, not stored, or the keychain did not answer in time.
// The key is read once, off the main thread (see ProviderKey); call it once
// per run and keep what it gives.
QCoro::Task<ChatProviderPtr> ownKeyChatProvider(VelmoSettings settings);
// The chat provider of provider with key.
ChatProviderPtr makeChatProvider(AIProvider provider, const QString &key);

// Completes and books the call in the daily budget under the settings'
// provider at the end of the call, stage "morning_velmo". Never refused by
// the budget; a failed or cancelled completion books nothing.
QCoro::Task<ProviderResult<QString>> completeAndRecordUsage(ChatProviderPtr provider, QString systemPrompt,
                                                            QString userPrompt, CancelToken cancel = {});

} // namespace velmo
