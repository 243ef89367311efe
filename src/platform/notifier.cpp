/*
 * Provides the notifier every caller uses, which is the session bus's freedesktop notifier unless
 * a test installs another, plus one shared tap handler. DbusNotifier posts asynchronously through
 * the service's Notify method. When the reply brings the notification's id, the tap data is stored
 * under that id in a bounded table. ActionInvoked and NotificationClosed signals look that id up:
 * a default-action tap removes the data and hands it to the tap handler, and a close just removes
 * it. The table is held by a shared pointer, so it stays alive while any callback or pending reply
 * that captured it exists.
 */
#include "platform/notifier.h"

#include "platform/dbus_call_timeout.h"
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
    // Created only the first time instance() runs with nothing installed.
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

void DbusNotifier::Shown::keep(uint id, const QVariantMap &info)
{
    // Removing any entry for the id first keeps each id at most once in order, so a reused id
    // moves to the newest end.
    take(id);
    userInfo.insert(id, info);
    order.append(id);
    // Example: with keptLimit 64, keeping a 65th id drops the oldest id and its data.
    while (order.size() > keptLimit)
        userInfo.remove(order.takeFirst());
}

std::optional<QVariantMap> DbusNotifier::Shown::take(uint id)
{
    const auto found = userInfo.constFind(id);
    if (found == userInfo.cend())
        return std::nullopt;
    const QVariantMap info = *found;
    userInfo.erase(found);
    // Removing the id from order too keeps keptIds in step with the table.
    order.removeOne(id);
    return info;
}

DbusNotifier::DbusNotifier(const QDBusConnection &bus)
    : m_bus(bus)
{
    // Without a connection no receiver is made, so no taps arrive.
    if (m_bus.isConnected())
        watchTaps();
}

DbusNotifier::~DbusNotifier() = default;

void DbusNotifier::watchTaps()
{
    // The callbacks capture the shared table, not this notifier. A tap on an id whose data was
    // already taken or evicted delivers nothing.
    auto *taps = new NotificationTaps(
        [shown = m_shown](uint id, const QString &action) {
            // Only a tap on the notification itself, and only on one of ours.
            if (action != u"default")
                return;
            if (const std::optional<QVariantMap> userInfo = shown->take(id))
                deliverTap(*userInfo);
        },
        [shown = m_shown](uint id) { shown->take(id); });
    // The receiver is owned by the notifier and deleted with it.
    m_tapReceiver.reset(taps);
    m_bus.connect(service, path, service, u"ActionInvoked"_s, taps, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(service, path, service, u"NotificationClosed"_s, taps, SLOT(notificationClosed(uint, uint)));
}

Notifier::AuthorizationStatus DbusNotifier::authorizationStatus()
{
    if (!m_bus.isConnected())
        return AuthorizationStatus::denied;
    // This is a blocking round trip of up to dbusCallTimeoutMs. An error reply or a time-out
    // counts as denied.
    const QDBusMessage reply =
        m_bus.call(notificationsCall(u"GetServerInformation"_s), QDBus::Block, dbusCallTimeoutMs);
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
    // The watcher is the connection's context, so the lambda goes with it, and it deletes itself
    // once the reply arrives. Tap data is kept only after the service returns an id, and a failed
    // call keeps nothing.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [shown = m_shown, userInfo = notification.userInfo](QDBusPendingCallWatcher *call) {
                         const QDBusPendingReply<uint> reply = *call;
                         if (!reply.isError())
                             shown->keep(reply.value(), userInfo);
                         call->deleteLater();
                     });
}

} // namespace velmo
