#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace velmo::test {

// One request as the fake server received it.
struct RecordedRequest
{
    QByteArray method; // "GET", "POST", ...
    QString path;        // decoded
    QString encodedPath; // as it went over the wire
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Header value by case-insensitive name (empty when absent).
    QByteArray header(const QByteArray &name) const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// What the fake server answers. A delay holds the answer back; never keeps
// the connection open without answering.
struct ScriptedResponse
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool never = false;
    // Drops the connection without answering, as a network that went away.
    bool hangUp = false;

    static ScriptedResponse json(const QJsonDocument &document, int status = 200);
    static ScriptedResponse json(const QByteArray &jsonText, int status = 200);
    static ScriptedResponse text(const QByteArray &body, int status = 200);
    static ScriptedResponse silent();
    static ScriptedResponse dropped();
};

// An HTTP server on 127.0.0.1 that records every request and answers from a
// script: first a handler, if set; then responses queued for a method and
// path; then responses queued for any request; else 404.
class FakeHttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<std::optional<ScriptedResponse>(const RecordedRequest &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // http://127.0.0.1:<port>
    QUrl url() const;
    quint16 port() const { return m_port; }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const Handler &handler() const { return m_handler; }
    // Queued for one request to method and path; the last one queued for a
    // route keeps answering once the others are used up.
    void enqueue(const QByteArray &method, const QString &path, const ScriptedResponse &response);
    // Queued for any request without a route of its own.
    void enqueue(const ScriptedResponse &response);

    QList<RecordedRequest> requests() const { return m_requests; }
    // Runs the event loop until count requests have arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000);

signals:
    void requestReceived(const velmo::test::RecordedRequest &request);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    ScriptedResponse responseFor(const RecordedRequest &request);
    void respond(QPointer<QTcpSocket> socket, const ScriptedResponse &response);

    quint16 m_port = 0;
    Handler m_handler;
    QHash<QString, QList<ScriptedResponse>> m_routes;
    QList<ScriptedResponse> m_queue;
    QList<RecordedRequest> m_requests;
};

} // namespace velmo::test
