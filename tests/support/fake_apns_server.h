#pragma once

#include "fake_http_server.h"

#include <optional>

namespace velmo::test {

// A fake APNs provider endpoint: records pushes and answers with a status, an
// optional {"reason": ...} body and an optional apns-id header. While it
// exists both APNs endpoints (production and sandbox) point at it.
class FakeApnsServer final : public FakeHttpServer
{
    Q_OBJECT
public:
    explicit FakeApnsServer(QObject *parent = nullptr);
    ~FakeApnsServer() override;

    // Queued for the next push.
    void answer(int status, const std::optional<QByteArray> &reason = std::nullopt,
                const std::optional<QByteArray> &apnsId = QByteArray("apns-test-id"));
};

} // namespace velmo::test
