/*
 * Points both APNs endpoints at this fake server for its lifetime through environment variables,
 * and turns each answer() call into a queued scripted response.
 */
#include "fake_apns_server.h"

#include <QJsonObject>

namespace velmo::test {

FakeApnsServer::FakeApnsServer(QObject *parent)
    : FakeHttpServer(parent)
{
    const QByteArray address = url().toString().toUtf8();
    // Both variables get one address, so sandbox and production pushes alike reach this server.
    qputenv("VELMO_APNS_PRODUCTION_URL", address);
    qputenv("VELMO_APNS_SANDBOX_URL", address);
}

FakeApnsServer::~FakeApnsServer()
{
    qunsetenv("VELMO_APNS_PRODUCTION_URL");
    qunsetenv("VELMO_APNS_SANDBOX_URL");
}

void FakeApnsServer::answer(int status, const std::optional<QByteArray> &reason,
                            const std::optional<QByteArray> &apnsId)
{
    ScriptedResponse response;
    response.status = status;
    // A reason becomes a compact {"reason": ...} JSON body; without one the body stays empty.
    if (reason) {
        response.body = QJsonDocument(QJsonObject{{QStringLiteral("reason"), QString::fromUtf8(*reason)}})
                            .toJson(QJsonDocument::Compact);
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    }
    if (apnsId)
        response.headers.append(qMakePair(QByteArray("apns-id"), *apnsId));
    enqueue(response);
}

} // namespace velmo::test
