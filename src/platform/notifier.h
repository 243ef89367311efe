#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

// Local notifications: what the program shows on the desktop at once, with
// the data a tap on it carries. Main thread only, but for
// authorizationStatus(), which any thread may call.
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

    // May block (DbusNotifier: up to dbusCallTimeoutMs); call it off the main
    // thread.
    virtual AuthorizationStatus authorizationStatus() = 0;
    // Asks for leave to show alerts, play sounds and badge; the answer is the
    // status afterwards. Where the desktop has no prompt the answer comes at
    // once, as authorizationStatus() gives it, and may block as that does.
    virtual AuthorizationStatus requestAuthorization() = 0;
    // Shows it now; the outcome is not reported.
    virtual void post(const Notification &notification) = 0;

    // The notifier every caller uses: the desktop's unless a test installed
    // another.
    static Notifier &instance();
    // Installs another notifier (not owned); nullptr restores the default.
    static void setInstance(Notifier *notifier);

    // Called with a notification's userInfo when the user taps it, whichever
    // notifier posted it.
    using TapHandler = std::function<void(const QVariantMap &userInfo)>;
    static void setTapHandler(TapHandler handler);

protected:
    static void deliverTap(const QVariantMap &userInfo);
};

// The freedesktop notification service on the session bus. Authorized only
// while the service answers; without a session bus nothing is posted.
class DbusNotifier final : public Notifier
{
public:
    explicit DbusNotifier(const QDBusConnection &bus = QDBusConnection::sessionBus());
    ~DbusNotifier() override;

    AuthorizationStatus authorizationStatus() override;
    // The desktop asks nobody: the status is the answer.
    AuthorizationStatus requestAuthorization() override { return authorizationStatus(); }
    void post(const Notification &notification) override;
    // The ids whose tap data is kept, oldest first: each post joins once the
    // service has answered it.
    QList<uint> keptIds() const { return m_shown->order; }

    // The most notifications whose tap data is kept: a service may never say
    // that one closed, so the oldest make way.
    static constexpr qsizetype keptLimit = 64;

private:
    // What a tap on each notification still shown hands back, by its id,
    // and the ids oldest first.
    struct Shown
    {
        QHash<uint, QVariantMap> userInfo;
        QList<uint> order;

        void keep(uint id, const QVariantMap &info);
        std::optional<QVariantMap> take(uint id);
    };

    void watchTaps();

    QDBusConnection m_bus;
    std::shared_ptr<Shown> m_shown = std::make_shared<Shown>();
    std::unique_ptr<QObject> m_tapReceiver;
};

} // namespace velmo
