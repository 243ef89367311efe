/*
 * Runs a scripted HTTP/1.1 server on a loopback port for tests. Each request is recorded as a
 * RecordedRequest and signalled. Then responseFor picks an answer from the handler, the per-route
 * queues or the shared queue, and respond writes the status line, headers and body directly to the
 * socket. Silent answers leave the connection waiting and dropped ones abort it on the next event.
 * Delayed ones are written by a timer, which first checks whether the socket still exists.
 */
#include "fake_http_server.h"

#include <QDeadlineTimer>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace velmo::test {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    // Turns the enum value into its key and upper-cases it, e.g. Post becomes "POST", the form
    // tests pass to enqueue.
    return QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(static_cast<int>(method)))
        .toUpper();
}

QString routeKey(const QByteArray &method, const QString &path)
{
    // Keys look like "GET /v1/models"; the path excludes the query, so query strings never affect
    // route matching.
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Other codes still get a reason phrase, so the status line always has three parts.
    default: return "Status";
    }
}

// Acknowledges what it receives at once. Over loopback a client's writes of
// a large body are each smaller than a segment may be, so its Nagle delay
// holds each next write until this side's delayed acknowledgement: 40 ms
// stalls no real network gives, on any body larger than one write.
class PromptAckServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Parented to the listening server, so it is deleted with it if never taken up.
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
#ifdef Q_OS_LINUX
        // The kernel leaves quick-ack mode on its own, so it is asked again
        // whenever data arrives; connected before the server's own reader.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            const int on = 1;
            ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        });
#endif
        addPendingConnection(socket);
    }
};

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // Linear scan that returns the first match, so a repeated header yields only its first value.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

ScriptedResponse ScriptedResponse::json(const QJsonDocument &document, int status)
{
    return json(document.toJson(QJsonDocument::Compact), status);
}

ScriptedResponse ScriptedResponse::json(const QByteArray &jsonText, int status)
{
    ScriptedResponse response;
    response.status = status;
    response.body = jsonText;
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

ScriptedResponse ScriptedResponse::text(const QByteArray &body, int status)
{
    ScriptedResponse response;
    response.status = status;
    response.body = body;
    response.headers = {{"Content-Type", "text/plain"}};
    return response;
}

ScriptedResponse ScriptedResponse::silent()
{
    ScriptedResponse response;
    response.never = true;
    return response;
}

ScriptedResponse ScriptedResponse::dropped()
{
    ScriptedResponse response;
    response.hangUp = true;
    return response;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QAbstractHttpServer(parent)
{
    auto *server = new PromptAckServer(this);
    // Port 0 lets the system choose a free port; if listening fails, m_port stays 0.
    if (server->listen(QHostAddress::LocalHost, 0))
        m_port = server->serverPort();
    bind(server);
}

FakeHttpServer::~FakeHttpServer() = default;

QUrl FakeHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void FakeHttpServer::enqueue(const QByteArray &method, const QString &path, const ScriptedResponse &response)
{
    m_routes[routeKey(method, path)].append(response);
}

void FakeHttpServer::enqueue(const ScriptedResponse &response)
{
    m_queue.append(response);
}

bool FakeHttpServer::waitForRequests(int count, int timeoutMs)
{
    // qWaitFor keeps processing events while it waits, which is what lets connections be accepted
    // and requests arrive.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

bool FakeHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.encodedPath = request.url().path(QUrl::FullyEncoded);
    recorded.query = request.query();
    recorded.headers = request.headers();
    recorded.body = request.body();
    // Recorded and signalled before an answer is chosen, so silent and dropped requests are
    // counted too.
    m_requests.append(recorded);
    emit requestReceived(recorded);

    const ScriptedResponse response = responseFor(recorded);
    // Returning true with nothing written marks the request as handled and leaves the client
    // waiting.
    if (response.never)
        return true;
    QPointer<QTcpSocket> target(socket);
    if (response.hangUp) {
        // After the server is done with the request it is reading.
        QTimer::singleShot(0, this, [target] {
            if (target)
                target->abort();
        });
        return true;
    }
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, [this, target, response] { respond(target, response); });
    else
        respond(target, response);
    return true;
}

void FakeHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    respond(socket, ScriptedResponse::text("no handler", 404));
}

ScriptedResponse FakeHttpServer::responseFor(const RecordedRequest &request)
{
    if (m_handler) {
        // An empty optional from the handler falls through to the queues, so a handler can answer
        // only the requests it picks.
        if (std::optional<ScriptedResponse> response = m_handler(request))
            return *response;
    }
    const auto route = m_routes.find(routeKey(request.method, request.path));
    if (route != m_routes.end() && !route->isEmpty())
        return route->size() > 1 ? route->takeFirst() : route->first();
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    return ScriptedResponse::text("no scripted response", 404);
}

void FakeHttpServer::respond(QPointer<QTcpSocket> socket, const ScriptedResponse &response)
{
    // A client that disconnected during a delay gets nothing written.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
        + "\r\n";
    bool hasLength = false;
    for (const auto &[key, value] : response.headers) {
        // A Content-Length from the script is sent as given and no other is added; otherwise one
        // is computed from the body size.
        hasLength = hasLength || key.compare("Content-Length", Qt::CaseInsensitive) == 0;
        bytes += key + ": " + value + "\r\n";
    }
    if (!hasLength)
        bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    bytes += "\r\n" + response.body;
    socket->write(bytes);
}

} // namespace velmo::test
