/*
 * Turns the notification service's D-Bus signals, which need a QObject slot named by its
 * signature, into two callbacks given at construction. One is for an invoked action and one is for
 * a closed notification.
 */
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace velmo {

// Receives the notification service's signals for DbusNotifier.
class NotificationTaps final : public QObject
{
    Q_OBJECT
public:
    NotificationTaps(std::function<void(uint, const QString &)> invoked, std::function<void(uint)> closed)
        : m_invoked(std::move(invoked))
        , m_closed(std::move(closed))
    {
    }

public slots:
    void actionInvoked(uint id, const QString &action) { m_invoked(id, action); }
    // The close reason is dropped; only the id matters.
    void notificationClosed(uint id, uint) { m_closed(id); }

private:
    std::function<void(uint, const QString &)> m_invoked;
    std::function<void(uint)> m_closed;
};

} // namespace velmo
