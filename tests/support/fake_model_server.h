#pragma once

#include "fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace velmo::test {

// The model proxy and the four vendor APIs on 127.0.0.1. Each route answers a
// stock 200 reply in its own shape until a test scripts another; the last
// scripted reply of a route keeps answering. While it exists, the vendor base
// URL variables (VELMO_OPENAI_BASE_URL, ...) point at it.
//
// Routes: "/functions/v1/ai-proxy", "/v1/messages", "/v1/chat/completions",
// "/chat/completions", "/v1/models", "/v1beta/models",
// "/v1beta/models/<model>:generateContent" (any model) and
// "/v1beta/openai/chat/completions". Anything else answers 404.
class FakeModelServer : public QObject
{
    Q_OBJECT
public:
    static constexpr auto generateContentRoute = "/v1beta/models/<model>:generateContent";

    explicit FakeModelServer(QObject *parent = nullptr);
    ~FakeModelServer() override;

    QUrl url() const { return m_http.url(); }
    FakeHttpServer &http() { return m_http; }

    void script(const QString &route, int status, const QByteArray &body);
    void script(const QString &route, const ScriptedResponse &response);

    QList<RecordedRequest> requests() const { return m_http.requests(); }
    // The requests that reached one route.
    QList<RecordedRequest> requests(const QString &route) const;

    // Reply bodies in each vendor's shape.
    static QByteArray anthropicReply(const QString &text, qint64 inTokens = 10, qint64 outTokens = 5);
    static QByteArray chatCompletionsReply(const QString &text, qint64 promptTokens = 10, qint64 completionTokens = 5);
    static QByteArray geminiReply(const QString &text, qint64 promptTokens = 10, qint64 candidateTokens = 5);

    // The route a request path belongs to, or an empty string.
    static QString routeOf(const QString &path);

signals:
    // Emitted when a request arrives, before it is answered.
    void requestReceived(const velmo::test::RecordedRequest &request);

private:
    ScriptedResponse answer(const QString &route);

    FakeHttpServer m_http;
    QHash<QString, QList<ScriptedResponse>> m_scripts;
    QHash<QByteArray, std::optional<QByteArray>> m_savedEnvironment;
};

} // namespace velmo::test
