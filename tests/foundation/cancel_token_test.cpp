/*
 * Checks CancelToken's shared-state rules: copies see one cancelled flag, and a second cancel does
 * not rerun callbacks. A callback registered after cancelling runs at once. A callback is dropped
 * when its context object is destroyed or its returned connection is disconnected.
 */
#include "foundation/cancel_token.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;

class CancelTokenTest : public QObject
{
    Q_OBJECT

private slots:
    void copiesShareOneFlagAndCallbacksRunOnce()
    {
        CancelToken token;
        const CancelToken copy = token;
        QObject context;
        int calls = 0;
        copy.onCancel(&context, [&] { ++calls; });

        QVERIFY(!token.isCancelled());
        token.cancel();
        token.cancel();
        QVERIFY(copy.isCancelled());
        QCOMPARE(calls, 1);

        // Registered after the trip: runs at once.
        copy.onCancel(&context, [&] { ++calls; });
        QCOMPARE(calls, 2);
    }

    void callbackIsDroppedWithItsContextOrWhenDisconnected()
    {
        CancelToken token;
        int calls = 0;
        {
            // This object is destroyed at the closing brace, before cancel, so its callback must
            // not run.
            QObject gone;
            token.onCancel(&gone, [&] { ++calls; });
        }
        QObject context;
        const auto connection = token.onCancel(&context, [&] { ++calls; });
        QObject::disconnect(connection);
        token.cancel();
        QCOMPARE(calls, 0);
    }
};

VELMO_TEST_CLASS(CancelTokenTest)
#include "cancel_token_test.moc"
