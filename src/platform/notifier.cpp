#include "platform/notifier.h"

#include "platform/logging_p.h"
#include "platform/notification_taps_p.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

Notifier *installedNotifier = nullptr;
Notifier::TapHandler tapHandler;

const QString service = u"org.freedesktop.Notifications"_s;
const QString path = u"/org/freedesktop/Notifications"_s;

QDBusMessage notificationsCall(const QString &method)
{
    return QDBusMessage::createMethodCall(service, path, service, method);
}

} // namespace

Notifier &Notifier::instance()
{
    if (installedNotifier)
        return *installedNotifier;
    static DbusNotifier desktop;
    return desktop;
}

void Notifier::setInstance(Notifier *notifier)
{
    installedNotifier = notifier;
}

void Notifier::setTapHandler(TapHandler handler)
{
    tapHandler = std::move(handler);
}

void Notifier::deliverTap(const QVariantMap &userInfo)
{
    if (tapHandler)
        tapHandler(userInfo);
}

DbusNotifier::DbusNotifier(const QDBusConnection &bus)
    : m_bus(bus)
{
    if (m_bus.isConnected())
        watchTaps();
}

DbusNotifier::~DbusNotifier() = default;

void DbusNotifier::watchTaps()
{
    auto *taps = new NotificationTaps(
        [shown = m_shown](uint id, const QString &action) {
            // Only a tap on the notification itself, and only on one of ours.
            const auto found = shown->userInfo.constFind(id);
            if (found == shown->userInfo.cend() || action != u"default")
                return;
            const QVariantMap userInfo = *found;
            shown->userInfo.erase(found);
            deliverTap(userInfo);
        },
        [shown = m_shown](uint id) { shown->userInfo.remove(id); });
    m_tapReceiver.reset(taps);
    m_bus.connect(service, path, service, u"ActionInvoked"_s, taps, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(service, path, service, u"NotificationClosed"_s, taps, SLOT(notificationClosed(uint, uint)));
}

Notifier::AuthorizationStatus DbusNotifier::authorizationStatus()
{
    if (!m_bus.isConnected())
        return AuthorizationStatus::denied;
    const QDBusMessage reply = m_bus.call(notificationsCall(u"GetServerInformation"_s), QDBus::Block, answerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCInfo(lcPlatform) << "no notification service:" << reply.errorName();
        return AuthorizationStatus::denied;
    }
    return AuthorizationStatus::authorized;
}

void DbusNotifier::post(const Notification &notification)
{
    if (!m_bus.isConnected())
        return;
    QVariantMap hints;
    if (notification.sound)
        hints.insert(u"sound-name"_s, u"message-new-instant"_s);
    QDBusMessage call = notificationsCall(u"Notify"_s);
    // The "default" action is a tap on the notification itself.
    call << u"Velmo"_s << quint32(0) << QString() << notification.title << notification.body
         << QStringList{u"default"_s, u"Open"_s} << hints << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [shown = m_shown, userInfo = notification.userInfo](QDBusPendingCallWatcher *call) {
                         const QDBusPendingReply<uint> reply = *call;
                         if (!reply.isError())
                             shown->userInfo.insert(reply.value(), userInfo);
                         call->deleteLater();
                     });
}

} // namespace velmo
