#include "ai/cloud_provider_kit.h"
#include "ai/model_request.h"
#include "fake_model_server.h"
#include "test_case.h"

#include <QNetworkAccessManager>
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

    // A transfer still running when the program closes is torn down whole.
    // The leak check at exit is what fails here: if the shared manager went
    // after Qt stopped delivering events, its network thread could no longer
    // delete the transfer's objects.
    void transferStillRunningAtExitIsTornDown()
    {
        // Kept for the rest of the process and never answering, so the
        // transfer is still running when the process exits.
        static auto *const server = new test::FakeHttpServer;
        server->enqueue(test::ScriptedResponse::silent());
        ModelRequest request = proxyRequest(server->url());
        request.setTimeout(std::chrono::milliseconds(0));
        modelNetwork().post(request.request, request.body);
        QVERIFY(server->waitForRequests(1));
    }
};

VELMO_TEST_CLASS(ModelRequestCancelTest)

#include "model_request_cancel_test.moc"
