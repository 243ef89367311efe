#include "platform/notifier.h"

#include "platform/logging_p.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

Notifier *installedNotifier = nullptr;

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

DbusNotifier::DbusNotifier(const QDBusConnection &bus)
    : m_bus(bus)
{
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
    call << u"Velmo"_s << quint32(0) << QString() << notification.title << notification.body << QStringList()
         << hints << qint32(-1);
    m_bus.asyncCall(call);
}

} // namespace velmo
