/*
 * Implements power queries and observers over D-Bus. Idle-sleep inhibitors come from logind. A
 * process's inhibitor types come from logind's inhibitor list. The power source comes from UPower,
 * with sysfs as the fallback. Each inhibitor is a file descriptor that logind returns, kept in a
 * mutex-guarded map under a locally counted id, and releasing the id drops the descriptor. Bus
 * queries block for at most dbusCallTimeoutMs. Signal subscriptions are made on the first
 * successful observe call, and each signal then calls every registered observer.
 */
#include "platform/power/logind_power_service.h"

#include "platform/dbus_call_timeout.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

namespace velmo {

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString upowerService = QStringLiteral("org.freedesktop.UPower");
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QString readAttribute(const QString &folder, const char *name)
{
    // An unreadable attribute yields an empty string, which matches none of the values tested.
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// logind names what an inhibitor blocks; callers know the idle one by the
// assertion type it stands for.
QString assertionTypeOf(const QString &what)
{
    // Example: "idle" becomes the preventUserIdleSystemSleep type, while "sleep" stays "sleep".
    return what == QLatin1String("idle") ? QString::fromLatin1(preventUserIdleSystemSleep) : what;
}

} // namespace

LogindPowerService::LogindPowerService(const QDBusConnection &bus, const QString &powerSupplyRoot, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_powerSupplyRoot(powerSupplyRoot)
{
}

LogindPowerService::~LogindPowerService() = default;

bool LogindPowerService::hasService(const QString &name) const
{
    if (!m_bus.isConnected())
        return false;
    QDBusConnectionInterface *bus = m_bus.interface();
    if (!bus)
        return false;
    // A service that is not running yet still counts when the bus can start it on demand.
    if (bus->isServiceRegistered(name).value())
        return true;
    return bus->activatableServiceNames().value().contains(name);
}

qint32 LogindPowerService::createIdleSleepAssertion(const QString &name, quint32 *id)
{
    // Inhibit returns a file descriptor, so a connection that cannot pass descriptors cannot hold
    // an inhibitor.
    if (!m_bus.isConnected() || !(m_bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return PowerStatus::Error;
    QDBusMessage call = QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager,
                                                       QStringLiteral("Inhibit"));
    // The Inhibit arguments are: what to block ("idle"), who, why (the caller's name), and mode
    // "block", which holds sleep off until the descriptor closes.
    call << QStringLiteral("idle") << QStringLiteral("Velmo") << name << QStringLiteral("block");
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, dbusCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return PowerStatus::Error;
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid())
        return PowerStatus::Error;
    const QMutexLocker locker(&m_inhibitorsLock);
    // Ids skip 0 when the counter wraps, so 0 is never handed out. Example: after 4294967295 the
    // first increment gives 0, and a second one gives 1.
    const quint32 newId = ++m_lastId == 0 ? ++m_lastId : m_lastId;
    // The stored descriptor keeps the inhibitor open until releaseAssertion removes it.
    m_inhibitors.insert(newId, descriptor);
    *id = newId;
    return PowerStatus::Success;
}

qint32 LogindPowerService::releaseAssertion(quint32 id)
{
    // Dropping the last copy of the descriptor closes it, which ends the lock.
    const QMutexLocker locker(&m_inhibitorsLock);
    // An unknown or already released id yields BadArgument.
    return m_inhibitors.remove(id) ? PowerStatus::Success : PowerStatus::BadArgument;
}

std::optional<QSet<QString>> LogindPowerService::assertionTypesOfProcess(qint64 pid)
{
    if (!m_bus.isConnected())
        return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager,
                                                             QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, dbusCallTimeoutMs);
    // A failed call or an unexpected reply means the list is unknown. That gives none, which is
    // kept apart from an empty set.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().constFirst().canConvert<QDBusArgument>())
        return std::nullopt;
    const auto rows = reply.arguments().constFirst().value<QDBusArgument>();
    // Each row is what, who, why, mode, user id and process id. Any other layout cannot be read
    // field by field, so it is rejected.
    if (rows.currentSignature() != QLatin1String("a(ssssuu)"))
        return std::nullopt;

    QSet<QString> types;
    rows.beginArray();
    while (!rows.atEnd()) {
        QString what, who, why, mode;
        quint32 uid = 0;
        quint32 rowPid = 0;
        rows.beginStructure();
        rows >> what >> who >> why >> mode >> uid >> rowPid;
        rows.endStructure();
        // Rows held by other processes are skipped.
        if (qint64(rowPid) != pid)
            continue;
        // One row may block several things joined by colons. For example, "sleep:idle" adds
        // "sleep" and the idle assertion type.
        for (const QString &part : what.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            types.insert(assertionTypeOf(part));
    }
    rows.endArray();
    return types;
}

std::optional<QString> LogindPowerService::providingPowerSourceType()
{
    if (m_bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(upowerService, upowerPath, propertiesInterface,
                                                           QStringLiteral("Get"));
        call << upowerService << QStringLiteral("OnBattery");
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, dbusCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QVariant value = qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
            // Only a boolean OnBattery answer is used. A bus failure or any other type falls back
            // to sysfs.
            if (value.typeId() == QMetaType::Bool)
                return QString::fromLatin1(value.toBool() ? batteryPowerType : acPowerType);
        }
    }
    return powerSourceFromSysfs(m_powerSupplyRoot);
}

std::optional<QString> LogindPowerService::powerSourceFromSysfs(const QString &root)
{
    bool external = false;
    bool discharging = false;
    const QDir folder(root);
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString supply = folder.filePath(name);
        const QString type = readAttribute(supply, "type");
        // Any online mains or USB supply means external power, and that wins over a discharging
        // battery.
        if (type == QLatin1String("Mains") || type == QLatin1String("USB")) {
            external = external || readAttribute(supply, "online") == QLatin1String("1");
        } else if (type == QLatin1String("Battery")) {
            // Batteries of mice and keyboards do not power the machine.
            if (readAttribute(supply, "scope") == QLatin1String("Device"))
                continue;
            // Only "Discharging" counts. A battery that is charging, full or unknown gives no
            // answer on its own.
            discharging = discharging || readAttribute(supply, "status") == QLatin1String("Discharging");
        }
    }
    if (external)
        return QString::fromLatin1(acPowerType);
    if (discharging)
        return QString::fromLatin1(batteryPowerType);
    // Example: no online external supply and a battery reporting "Full" yields none.
    return std::nullopt;
}

bool LogindPowerService::observePowerSourceChanges(std::function<void()> onChange)
{
    // The bus subscription is made once. A failed attempt leaves the flag false, so a later call
    // tries again. Observers are never removed.
    if (!m_watchingPower) {
        if (!hasService(upowerService))
            return false;
        m_watchingPower = m_bus.connect(upowerService, upowerPath, propertiesInterface,
                                        QStringLiteral("PropertiesChanged"), this,
                                        SLOT(upowerPropertiesChanged(QString, QVariantMap, QStringList)));
        if (!m_watchingPower)
            return false;
    }
    m_powerObservers.append(std::move(onChange));
    return true;
}

bool LogindPowerService::observeSleep(std::function<void()> willSleep, std::function<void()> didWake)
{
    if (!m_watchingSleep) {
        if (!m_bus.isConnected())
            return false;
        m_watchingSleep = m_bus.connect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"),
                                        this, SLOT(prepareForSleep(bool)));
        if (!m_watchingSleep)
            return false;
    }
    m_sleepObservers.append(std::move(willSleep));
    m_wakeObservers.append(std::move(didWake));
    return true;
}

void LogindPowerService::upowerPropertiesChanged(const QString &interfaceName, const QVariantMap &,
                                                 const QStringList &)
{
    if (interfaceName != upowerService)
        return;
    // Walks a copy, so an observer that registers another during the call does not change the list
    // being walked.
    const auto observers = m_powerObservers;
    for (const auto &observer : observers)
        observer();
}

void LogindPowerService::prepareForSleep(bool start)
{
    // PrepareForSleep carries true before sleep and false after waking; a copy is walked for the
    // same reason as above.
    const auto observers = start ? m_sleepObservers : m_wakeObservers;
    for (const auto &observer : observers)
        observer();
}

} // namespace velmo
