/*
 * Places a FakeHttpServer behind the model proxy and the vendor routes for tests. The constructor
 * saves each vendor base-URL variable, points it at the local server, and installs a handler. The
 * handler maps the path to a route with routeOf and answers from that route's scripts or a stock
 * reply in the vendor's shape. The destructor restores or unsets the variables. The static
 * builders produce JSON bodies in each shape, with token counts under usage.
 */
#include "fake_model_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace velmo::test {

namespace {

const char *const vendorVariables[] = {"VELMO_OPENAI_BASE_URL", "VELMO_ANTHROPIC_BASE_URL", "VELMO_GEMINI_BASE_URL",
                                       "VELMO_PERPLEXITY_BASE_URL"};

const QStringList &fixedRoutes()
{
    // Exact paths only; the generateContent path contains a model name, so routeOf matches it by
    // pattern instead.
    static const QStringList routes{
        QStringLiteral("/functions/v1/ai-proxy"), QStringLiteral("/v1/messages"),
        QStringLiteral("/v1/chat/completions"),   QStringLiteral("/chat/completions"),
        QStringLiteral("/v1/models"),             QStringLiteral("/v1beta/models"),
        QStringLiteral("/v1beta/openai/chat/completions"),
    };
    return routes;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ScriptedResponse stockAnswer(const QString &route)
{
    // The proxy route answers in the same shape as /v1/messages.
    if (route == QLatin1String("/functions/v1/ai-proxy") || route == QLatin1String("/v1/messages"))
        return ScriptedResponse::json(FakeModelServer::anthropicReply(QStringLiteral("ok")));
    // Covers all three chat-completions routes, including the one under /v1beta/openai.
    if (route.endsWith(QLatin1String("chat/completions")))
        return ScriptedResponse::json(FakeModelServer::chatCompletionsReply(QStringLiteral("ok")));
    if (route == QLatin1String(FakeModelServer::generateContentRoute))
        return ScriptedResponse::json(FakeModelServer::geminiReply(QStringLiteral("ok")));
    if (route == QLatin1String("/v1/models"))
        return ScriptedResponse::json(QByteArray(R"({"data":[]})"));
    // Only /v1beta/models reaches this fallback, since routeOf yields no other remaining route.
    return ScriptedResponse::json(QByteArray(R"({"models":[]})"));
}

} // namespace

FakeModelServer::FakeModelServer(QObject *parent)
    : QObject(parent)
{
    for (const char *name : vendorVariables) {
        // A variable that was unset is stored as nullopt, so the destructor unsets it instead of
        // setting it to an empty value.
        m_savedEnvironment.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        // m_http is a member, built before this body runs, so its port is already known here.
        qputenv(name, m_http.url().toString().toUtf8());
    }
    connect(&m_http, &FakeHttpServer::requestReceived, this, &FakeModelServer::requestReceived);
    // The handler always returns an answer, 404 included, so FakeHttpServer's own queues are never
    // reached unless a test replaces the handler through http().
    m_http.setHandler([this](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
        const QString route = routeOf(request.path);
        if (route.isEmpty())
            return ScriptedResponse::text("no such route", 404);
        return answer(route);
    });
}

FakeModelServer::~FakeModelServer()
{
    for (auto it = m_savedEnvironment.begin(); it != m_savedEnvironment.end(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void FakeModelServer::script(const QString &route, int status, const QByteArray &body)
{
    // The body is sent as JSON whatever the status, e.g. an error body with 500.
    script(route, ScriptedResponse::json(body, status));
}

void FakeModelServer::script(const QString &route, const ScriptedResponse &response)
{
    // Scripts are keyed by route, so a generateContent script goes under generateContentRoute, not
    // a concrete model path.
    m_scripts[route].append(response);
}

QList<RecordedRequest> FakeModelServer::requests(const QString &route) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : m_http.requests()) {
        // Compared by route, so generateContent requests for every model come back together.
        if (routeOf(request.path) == route)
            matching.append(request);
    }
    return matching;
}

ScriptedResponse FakeModelServer::answer(const QString &route)
{
    // operator[] creates an empty list for a route never scripted, which then gets the stock
    // answer.
    QList<ScriptedResponse> &queue = m_scripts[route];
    if (queue.isEmpty())
        return stockAnswer(route);
    // The last script of a route stays: scripting 429 then 200 answers 429, 200, 200...
    return queue.size() > 1 ? queue.takeFirst() : queue.first();
}

QString FakeModelServer::routeOf(const QString &path)
{
    if (fixedRoutes().contains(path))
        return path;
    static const QRegularExpression generateContent(QStringLiteral("^/v1beta/models/[^/]+:generateContent$"));
    // Any model name without a slash matches, e.g. /v1beta/models/some-model:generateContent; all
    // such paths share one route.
    if (generateContent.match(path).hasMatch())
        return QLatin1String(generateContentRoute);
    return {};
}

QByteArray FakeModelServer::anthropicReply(const QString &text, qint64 inTokens, qint64 outTokens)
{
    return compact({
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}},
        {QStringLiteral("usage"),
         QJsonObject{{QStringLiteral("input_tokens"), inTokens}, {QStringLiteral("output_tokens"), outTokens}}},
    });
}

QByteArray FakeModelServer::chatCompletionsReply(const QString &text, qint64 promptTokens, qint64 completionTokens)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), text}};
    return compact({
        {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}},
        {QStringLiteral("usage"), QJsonObject{{QStringLiteral("prompt_tokens"), promptTokens},
                                              {QStringLiteral("completion_tokens"), completionTokens}}},
    });
}

QByteArray FakeModelServer::geminiReply(const QString &text, qint64 promptTokens, qint64 candidateTokens)
{
    const QJsonObject content{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}};
    return compact({
        {QStringLiteral("candidates"), QJsonArray{QJsonObject{{QStringLiteral("content"), content}}}},
        {QStringLiteral("usageMetadata"), QJsonObject{{QStringLiteral("promptTokenCount"), promptTokens},
                                                      {QStringLiteral("candidatesTokenCount"), candidateTokens}}},
    });
}

} // namespace velmo::test
