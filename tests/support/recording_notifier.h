#pragma once

#include "platform/notifier.h"

#include <QList>

namespace velmo::test {

// A notifier that records every post and answers the status the test set
// (authorized by default). Installs itself while it exists.
class RecordingNotifier final : public Notifier
{
public:
    RecordingNotifier() { Notifier::setInstance(this); }
    ~RecordingNotifier() override { Notifier::setInstance(nullptr); }

    void setStatus(AuthorizationStatus status) { m_status = status; }
    QList<Notification> posted() const { return m_posted; }

    AuthorizationStatus authorizationStatus() override { return m_status; }
    void post(const Notification &notification) override { m_posted.append(notification); }

private:
    AuthorizationStatus m_status = AuthorizationStatus::authorized;
    QList<Notification> m_posted;
};

} // namespace velmo::test
