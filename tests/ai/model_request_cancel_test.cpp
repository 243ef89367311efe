#include "ai/cloud_provider_kit.h"
#include "ai/model_request.h"
#include "fake_model_server.h"
#include "test_case.h"

#include <QTest>

#include <QCoroTask>

using namespace velmo;

namespace {

ModelRequest proxyRequest(const QUrl &base)
{
    return CloudProviderKit::makeProxyRequest({base, QStringLiteral("jwt"), QStringLiteral("anon")},
                                              {"claude-sonnet-5", "s", "u", 5, "judgment"});
}

} // namespace

class ModelRequestCancelTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void trippedTokenSendsNothing()
    {
        test::FakeModelServer server;
        CancelToken cancel;
        cancel.cancel();

        const ModelReply reply = QCoro::waitFor(sendModelRequest(proxyRequest(server.url()), cancel));

        QCOMPARE(reply.errorCode, std::optional(UrlLoadingCode::cancelled));
        QVERIFY(!reply.answered);
        QVERIFY(server.requests().isEmpty());
    }

    // Aborted by its caller, a transfer fails as cancelled, not as timed out.
    void tokenAbortsTheTransferInFlight()
    {
        test::FakeModelServer server;
        server.script(QStringLiteral("/functions/v1/ai-proxy"), test::ScriptedResponse::silent());
        CancelToken cancel;

        QCoro::Task<ModelReply> sending = sendModelRequest(proxyRequest(server.url()), cancel);
        QVERIFY(server.http().waitForRequests(1));
        cancel.cancel();
        QTRY_VERIFY(sending.isReady());

        const ModelReply reply = QCoro::waitFor(std::move(sending));
        QCOMPARE(reply.errorCode, std::optional(UrlLoadingCode::cancelled));
    }

    void tokenTrippedAfterTheReplyChangesNothing()
    {
        test::FakeModelServer server;
        CancelToken cancel;

        const ModelReply reply = QCoro::waitFor(sendModelRequest(proxyRequest(server.url()), cancel));
        cancel.cancel();

        QVERIFY(reply.isOk());
        QVERIFY(!reply.body.isEmpty());
    }
};

VELMO_TEST_CLASS(ModelRequestCancelTest)

#include "model_request_cancel_test.moc"
