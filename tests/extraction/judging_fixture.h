#pragma once

#include "ai/cloud_budget.h"
#include "ai/cloud_provider_kit.h"
#include "ai/managed_proxy_state.h"
#include "backend/error_reporter.h"
#include "extraction/judges/on_device_judge.h"
#include "extraction/outbound/outbound_capture.h"
#include "foundation/debug_log.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>

#include <QCoroTask>

#include <chrono>

namespace velmo::test {

inline const QString proxyRoute = QStringLiteral("/functions/v1/ai-proxy");
inline const QString messagesRoute = QStringLiteral("/v1/messages");

// A judgment reply as a model writes it.
inline QString judgmentText(bool actionable = true, double confidence = 0.9,
                            const QString &title = QStringLiteral("send the deck invoice"),
                            const QString &actionType = QStringLiteral("task"))
{
    const QJsonObject object{
        {QStringLiteral("actionable"), actionable},   {QStringLiteral("replyWorthy"), false},
        {QStringLiteral("confidence"), confidence},   {QStringLiteral("actionType"), actionType},
        {QStringLiteral("title"), title},             {QStringLiteral("date"), QString()},
        {QStringLiteral("time"), QString()},          {QStringLiteral("notes"), QString()},
        {QStringLiteral("priority"), QStringLiteral("normal")}, {QStringLiteral("category"), QStringLiteral("Work")},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline CloudProviderKit::ManagedAI managedFor(const QUrl &base)
{
    return {base, QStringLiteral("user-jwt"), QStringLiteral("anon-key")};
}

// An address on 127.0.0.1 where nothing listens, so connections are refused.
inline QUrl refusingUrl()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// Each case starts with an empty budget, proxy state, error queue and
// on-device failure record.
class JudgingTestCase : public TestCase
{
protected:
    void setUp() override
    {
        CloudBudget::shared().resetScan();
        ManagedProxyState::shared().resetForScan();
        ManagedProxyState::shared().drainErrorCodeSummary();
        outboundCaptureState().resetForScan();
        ErrorReporter::resetShared();
        resetOnDeviceFailuresForTesting();
    }

    // A report still on its way to the main thread must not land in the
    // next case.
    void tearDown() override { QCoreApplication::sendPostedEvents(); }

    // Runs task to its end, moving the manual clock to each timer as it
    // falls due; returns the pauses it moved through.
    template<typename T>
    T drive(QCoro::Task<T> task, QList<std::chrono::milliseconds> *pauses = nullptr)
    {
        QElapsedTimer guard;
        guard.start();
        while (!task.isReady() && guard.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // A key read still on a worker thread is not a pause: moving the
            // clock would run out its deadline.
            if (QThreadPool::globalInstance()->activeThreadCount() > 0)
                continue;
            QCoreApplication::processEvents();
            if (task.isReady())
                break;
            if (const std::optional<QDateTime> due = clock().nextDue()) {
                const std::chrono::milliseconds step(clock().now().msecsTo(*due));
                if (pauses)
                    pauses->append(step);
                clock().advance(step);
            }
        }
        return QCoro::waitFor(std::move(task));
    }

    static QList<ErrorLogInsert> reports() { return ErrorReporter::shared().pending(); }

    // Debug-log lines that contain fragment.
    static QStringList logLinesWith(const QString &fragment)
    {
        return debugLogLines().filter(fragment);
    }
};

} // namespace velmo::test
