#include "ai/key_validation.h"

#include "ai/cloud_provider_kit.h"
#include "foundation/build/build_settings.h"
#include "platform/network_error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <QCoroNetworkReply>

#include <algorithm>
#include <memory>

namespace velmo::CloudProviderKit {

namespace {

constexpr auto anthropicPrefix = "sk-ant-";
constexpr auto perplexityPrefix = "pplx-";
constexpr auto googlePrefix = "AIza";
constexpr auto openaiPrefix = "sk-";
constexpr int shownBodyCharacters = 140;
constexpr QChar ellipsis(0x2026);

QString separator()
{
    return QStringLiteral(" · ");
}

struct LaterDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// One probe of a key; GET when there is no body.
struct Probe
{
    QNetworkRequest request;
    std::optional<QByteArray> body;
};

// Characters as a reader counts them, so that a cut never splits one.
QStringList characters(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        result.append(text.sliced(start, finder.position() - start));
        start = finder.position();
    }
    return result;
}

bool startsWith(const QString &key, const char *prefix)
{
    return key.startsWith(QLatin1String(prefix));
}

// Keys go into a header or an address: a blank or control character inside
// one could change the request, and no vendor issues such keys.
bool hasInnerBlankOrControl(const QString &key)
{
    return std::any_of(key.cbegin(), key.cend(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

Probe probeFor(AIProvider provider, const QString &key)
{
    const auto prepared = [](ModelRequest request) {
        return Probe{request.request, request.body};
    };
    switch (provider) {
    case AIProvider::anthropic:
        return prepared(makeRequest(provider, key, QStringLiteral("claude-sonnet-5"), {}, QStringLiteral("hi"), 1));
    case AIProvider::perplexity:
        return prepared(makeRequest(provider, key, QStringLiteral("sonar-pro"), {}, QStringLiteral("hi"), 1));
    case AIProvider::openai: {
        QNetworkRequest request(appendPath(vendorBaseUrl(provider), QStringLiteral("v1/models")));
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
        return {request, std::nullopt};
    }
    case AIProvider::gemini: {
        QUrl url = appendPath(vendorBaseUrl(provider), QStringLiteral("v1beta/models"));
        url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(key)), QUrl::StrictMode);
        return {QNetworkRequest(url), std::nullopt};
    }
    }
    return {};
}

QString unexpectedStatusText(int status, const QByteArray &body)
{
    const QString statusText = QStringLiteral("HTTP ") + QString::number(status);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(body);
    const QString bodyPart = decoder.hasError()
        ? statusText
        : characters(decoded).mid(0, shownBodyCharacters).join(QString());
    return statusText + QStringLiteral(": ") + bodyPart;
}

QCoro::Task<ValidationResult> sendProbe(Probe probe)
{
    probe.request.setTransferTimeout(int(keyCheckTimeout.count()));
    QNetworkAccessManager &network = modelNetwork();
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(probe.body ? network.post(probe.request, *probe.body)
                                                                  : network.get(probe.request));
    QNetworkReply *pending = reply.get();
    co_await pending;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
        // The description never quotes the address, which may hold the key.
        const UrlLoadingCode code = urlLoadingCode(*reply).value_or(UrlLoadingCode::unknown);
        co_return ValidationResult::failedWith(urlLoadingDescription(code));
    }
    const int statusCode = status.isValid() ? status.toInt() : 0;
    if (statusCode == 200)
        co_return ValidationResult::of(ValidationResult::Kind::ok);
    if (statusCode == 401 || statusCode == 403)
        co_return ValidationResult::of(ValidationResult::Kind::unauthorized);
    co_return ValidationResult::failedWith(unexpectedStatusText(statusCode, reply->readAll()));
}

QString displayName(AIProvider provider)
{
    switch (provider) {
    case AIProvider::perplexity: return QStringLiteral("Perplexity");
    case AIProvider::anthropic: return QStringLiteral("Claude");
    case AIProvider::openai: return QStringLiteral("OpenAI");
    case AIProvider::gemini: return QStringLiteral("Gemini");
    }
    return {};
}

QString shortModelName(QString model)
{
    if (model.startsWith(QLatin1String("claude-")))
        model.remove(0, int(qstrlen("claude-")));
    return model;
}

QString cloudLabel(AIProvider provider)
{
    return displayName(provider) + separator() + shortModelName(directJudgingModel(provider));
}

} // namespace

QCoro::Task<ValidationResult> validateKey(QString key, AIProvider provider)
{
    const QString trimmed = key.trimmed();
    if (characters(trimmed).size() < minimumKeyLength)
        co_return ValidationResult::of(ValidationResult::Kind::emptyOrShort);
    if (const std::optional<AIProvider> guessed = guessProvider(trimmed); guessed && *guessed != provider)
        co_return ValidationResult::mismatchOf(provider, *guessed);
    if (hasInnerBlankOrControl(trimmed))
        co_return ValidationResult::failedWith(QStringLiteral("The key contains spaces or line breaks."));

    QCoro::Task<ValidationResult> probe = sendProbe(probeFor(provider, trimmed));
    co_return co_await std::move(probe);
}

std::optional<AIProvider> guessProvider(const QString &key)
{
    const QString trimmed = key.trimmed();
    if (startsWith(trimmed, anthropicPrefix))
        return AIProvider::anthropic;
    if (startsWith(trimmed, perplexityPrefix))
        return AIProvider::perplexity;
    if (startsWith(trimmed, googlePrefix))
        return AIProvider::gemini;
    if (startsWith(trimmed, openaiPrefix))
        return AIProvider::openai;
    return std::nullopt;
}

QString maskedKey(const QString &key)
{
    const QStringList shown = characters(key.trimmed());
    if (shown.isEmpty())
        return {};
    if (shown.size() < minimumKeyLength)
        return QString(ellipsis);
    const QString trimmed = shown.join(QString());
    QString prefix;
    if (startsWith(trimmed, anthropicPrefix))
        prefix = QLatin1String(anthropicPrefix);
    else if (startsWith(trimmed, perplexityPrefix))
        prefix = QLatin1String(perplexityPrefix);
    else if (startsWith(trimmed, openaiPrefix))
        prefix = QLatin1String(openaiPrefix);
    else
        prefix = shown.mid(0, 4).join(QString());
    return prefix + ellipsis + shown.mid(shown.size() - 4).join(QString());
}

QUrl keyHelpURL(AIProvider provider)
{
    switch (provider) {
    case AIProvider::perplexity: return appendPath(QUrl(perplexityKeyPageUrl()), QStringLiteral("settings/api"));
    case AIProvider::anthropic: return appendPath(QUrl(anthropicKeyPageUrl()), QStringLiteral("settings/keys"));
    case AIProvider::openai: return appendPath(QUrl(openaiKeyPageUrl()), QStringLiteral("api-keys"));
    case AIProvider::gemini: return appendPath(QUrl(geminiKeyPageUrl()), QStringLiteral("app/apikey"));
    }
    return {};
}

QString filterEngineLabel(AIFilterTier tier, AIProvider provider)
{
    switch (tier) {
    // The audit workbook's label, kept as data; screens name the kind of model.
    case AIFilterTier::appleIntelligence: return QStringLiteral("Apple · on-device");
    case AIFilterTier::smartFilter: return QStringLiteral("Smart Filter · keyword");
    case AIFilterTier::cloudAI: return cloudLabel(provider);
    }
    return {};
}

QString filterEngineDetail(AIFilterTier tier, bool ownKeyInUse, AIProvider provider)
{
    if (tier != AIFilterTier::cloudAI)
        return filterEngineLabel(tier, provider);
    if (ownKeyInUse)
        return cloudLabel(provider) + separator() + QStringLiteral("your key");
    // Without the user's key, calls go through the model proxy to Claude.
    return displayName(AIProvider::anthropic) + separator() + shortModelName(QStringLiteral("claude-sonnet-5"))
        + separator() + QStringLiteral("Velmo's key");
}

QString recommendationSuffix(AIProvider provider)
{
    switch (provider) {
    case AIProvider::anthropic: return QStringLiteral(" — Recommended");
    case AIProvider::openai: return QStringLiteral(" — Strong alternative");
    case AIProvider::perplexity:
    case AIProvider::gemini: return {};
    }
    return {};
}

} // namespace velmo::CloudProviderKit
