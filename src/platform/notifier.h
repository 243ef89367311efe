#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

namespace velmo {

// Local notifications: what the program shows on the desktop at once, with
// the data a tap on it carries. Main thread only.
class Notifier
{
public:
    // Whether posting is allowed; only authorized posts anything.
    enum class AuthorizationStatus { notDetermined, denied, authorized, provisional };

    struct Notification
    {
        QString identifier;
        QString title;
        QString body;
        bool sound = true;
        // What a tap hands back ("url" and the like).
        QVariantMap userInfo;

        bool operator==(const Notification &) const = default;
    };

    virtual ~Notifier() = default;

    virtual AuthorizationStatus authorizationStatus() = 0;
    // Shows it now; the outcome is not reported.
    virtual void post(const Notification &notification) = 0;

    // The notifier every caller uses: the desktop's unless a test installed
    // another.
    static Notifier &instance();
    // Installs another notifier (not owned); nullptr restores the default.
    static void setInstance(Notifier *notifier);
};

// The freedesktop notification service on the session bus. Authorized only
// while the service answers; without a session bus nothing is posted.
class DbusNotifier final : public Notifier
{
public:
    explicit DbusNotifier(const QDBusConnection &bus = QDBusConnection::sessionBus());

    AuthorizationStatus authorizationStatus() override;
    void post(const Notification &notification) override;

    // How long the status question waits for the service.
    static constexpr int answerTimeoutMs = 1000;

private:
    QDBusConnection m_bus;
};

} // namespace velmo
