#pragma once

#include "platform/notifier.h"

#include <QList>
#include <QThread>

#include <atomic>

namespace velmo::test {

// A notifier that records every post and answers the status the test set
// (authorized by default), noting the thread that asked. Installs itself
// while it exists.
class RecordingNotifier final : public Notifier
{
public:
    RecordingNotifier() { Notifier::setInstance(this); }
    ~RecordingNotifier() override { Notifier::setInstance(nullptr); }

    void setStatus(AuthorizationStatus status) { m_status = status; }
    QList<Notification> posted() const { return m_posted; }

    // The thread of the last status question; none before one.
    QThread *statusThread() const { return m_statusThread; }

    AuthorizationStatus authorizationStatus() override
    {
        m_statusThread = QThread::currentThread();
        return m_status;
    }
    // Answers at once with the status the test set, counting the requests.
    AuthorizationStatus requestAuthorization() override
    {
        ++m_requests;
        return authorizationStatus();
    }
    int authorizationRequests() const { return m_requests; }
    void post(const Notification &notification) override { m_posted.append(notification); }
    // The user taps a notification carrying userInfo.
    void tap(const QVariantMap &userInfo) { deliverTap(userInfo); }

private:
    std::atomic<AuthorizationStatus> m_status = AuthorizationStatus::authorized;
    std::atomic<QThread *> m_statusThread = nullptr;
    QList<Notification> m_posted;
    std::atomic<int> m_requests = 0;
};

} // namespace velmo::test
