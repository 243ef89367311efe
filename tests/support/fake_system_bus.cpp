/*
 * Runs a private dbus-daemon as a child process and serves fake logind and UPower objects on it
 * from a worker thread, so a test thread can make blocking D-Bus calls and still be answered. The
 * constructor registers the InhibitorRow marshalling, reads the daemon's address from its output,
 * registers both objects on a service connection and only then moves them to the worker thread.
 * The destructor undoes this in reverse: it deletes the objects on their own thread before
 * stopping it and the daemon. Inhibitor locks are pipes: the caller gets the write end and the
 * fake keeps the read end, so a lock lasts until the caller closes its copy. A mutex guards the
 * lock list, because slots run on the worker thread while tests query from theirs.
 */
#include "fake_system_bus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMutexLocker>
#include <QUuid>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace velmo::test {

// Fields go out in logind's order (four strings, then two unsigned ints), so the marshalled
// signature is (ssssuu).
QDBusArgument &operator<<(QDBusArgument &argument, const InhibitorRow &row)
{
    argument.beginStructure();
    argument << row.what << row.who << row.why << row.mode << row.uid << row.pid;
    argument.endStructure();
    return argument;
}

// Must read in exactly the order operator<< writes, or values land in the wrong members.
const QDBusArgument &operator>>(const QDBusArgument &argument, InhibitorRow &row)
{
    argument.beginStructure();
    argument >> row.what >> row.who >> row.why >> row.mode >> row.uid >> row.pid;
    argument.endStructure();
    return argument;
}

FakeLogin1Manager::~FakeLogin1Manager()
{
    // Read ends of locks still listed are closed here, because only the list owns them.
    for (const Lock &lock : std::as_const(m_locks))
        ::close(lock.readEnd);
}

QDBusUnixFileDescriptor FakeLogin1Manager::Inhibit(const QString &what, const QString &who, const QString &why,
                                                   const QString &mode)
{
    int ends[2];
    // On failure QDBusContext sends the error reply, and QtDBus ignores the returned value.
    if (::pipe(ends) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("pipe failed"));
        return {};
    }
    // The bus daemon is asked for the pid behind the sender's unique name, so each row names the
    // calling process.
    const quint32 pid = connection().interface()->servicePid(message().service()).value();
    // The descriptor duplicates the write end; after the reply only the caller holds it.
    QDBusUnixFileDescriptor descriptor(ends[1]);
    ::close(ends[1]);
    QMutexLocker locker(&m_mutex);
    ++m_inhibitCalls;
    // Each row carries this process's uid, and the read end is kept until dropClosedLocks finds
    // the lock released.
    m_locks.append({{what, who, why, mode, quint32(::getuid()), pid}, ends[0]});
    return descriptor;
}

void FakeLogin1Manager::dropClosedLocks()
{
    // Walks backwards so removeAt does not shift entries still to be visited.
    for (qsizetype i = m_locks.size() - 1; i >= 0; --i) {
        // A zero timeout keeps poll from blocking. POLLHUP appears once every copy of the write
        // end is closed, and any byte written (POLLIN) also ends the lock.
        pollfd probe{m_locks.at(i).readEnd, POLLIN, 0};
        if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLIN))) {
            ::close(m_locks.at(i).readEnd);
            m_locks.removeAt(i);
        }
    }
}

QList<InhibitorRow> FakeLogin1Manager::ListInhibitors()
{
    QMutexLocker locker(&m_mutex);
    // Released locks are pruned first. Foreign rows come before held locks and are never pruned.
    dropClosedLocks();
    QList<InhibitorRow> rows = m_foreign;
    for (const Lock &lock : std::as_const(m_locks))
        rows.append(lock.row);
    return rows;
}

QList<InhibitorRow> FakeLogin1Manager::activeInhibitors()
{
    QMutexLocker locker(&m_mutex);
    dropClosedLocks();
    // Unlike ListInhibitors, foreign rows are left out, so tests see only locks taken through
    // Inhibit.
    QList<InhibitorRow> rows;
    for (const Lock &lock : std::as_const(m_locks))
        rows.append(lock.row);
    return rows;
}

int FakeLogin1Manager::inhibitCalls()
{
    QMutexLocker locker(&m_mutex);
    return m_inhibitCalls;
}

void FakeLogin1Manager::addForeignRow(const InhibitorRow &row)
{
    QMutexLocker locker(&m_mutex);
    m_foreign.append(row);
}

void FakeUPower::setOnBattery(bool value, const QString &connectionName)
{
    // Called on the worker thread through FakeSystemBus::setOnBattery, so the property getter and
    // this write share that thread.
    m_onBattery = value;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/UPower"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The PropertiesChanged body is the interface name, a map of changed values and an empty list
    // of invalidated names.
    signal << QStringLiteral("org.freedesktop.UPower") << QVariantMap{{QStringLiteral("OnBattery"), value}}
           << QStringList();
    // The connection is found by name. FakeSystemBus passes its service connection, which owns the
    // service names, so the signal's sender matches the service.
    QDBusConnection(connectionName).send(signal);
}

FakeSystemBus::FakeSystemBus(Services services)
{
    // Must happen before ListInhibitors returns its first list, or QtDBus cannot marshal the
    // reply.
    qDBusRegisterMetaType<InhibitorRow>();
    qDBusRegisterMetaType<QList<InhibitorRow>>();

    // The bus ends with this process, even when a test crashes.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // --print-address=1 writes the address to standard output. --nofork keeps the daemon as this
    // child, so terminate and kill reach it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nosyslog"),
                    QStringLiteral("--print-address=1")});
    // Every early return leaves m_address empty, so isRunning() reports false.
    if (!m_daemon.waitForStarted(10000))
        return;
    QByteArray line;
    // The address may arrive in pieces, so output is read until it holds a newline. Reading stops
    // after ten seconds without output.
    while (!line.contains('\n') && m_daemon.waitForReadyRead(10000))
        line += m_daemon.readAllStandardOutput();
    const QString address = QString::fromUtf8(line).trimmed();
    if (address.isEmpty())
        return;

    // A fresh uuid keeps several instances from sharing one named connection in QtDBus's registry.
    m_serviceConnection = QStringLiteral("fake-system-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_serviceConnection);
    if (!bus.isConnected())
        return;
    // Registered before they move, so the signal relays QtDBus attaches to
    // them move along.
    m_login1 = new FakeLogin1Manager;
    m_upower = new FakeUPower;
    bus.registerObject(QStringLiteral("/org/freedesktop/login1"), m_login1,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    bus.registerObject(QStringLiteral("/org/freedesktop/UPower"), m_upower, QDBusConnection::ExportAllProperties);
    m_thread.start();
    m_login1->moveToThread(&m_thread);
    m_upower->moveToThread(&m_thread);
    // Leaving a flag false keeps the object registered but its well-known name unowned, which
    // models a missing service.
    if (services.login1)
        bus.registerService(QStringLiteral("org.freedesktop.login1"));
    if (services.upower)
        bus.registerService(QStringLiteral("org.freedesktop.UPower"));
    // Set last, so the address is published only after every step succeeded.
    m_address = address;
}

FakeSystemBus::~FakeSystemBus()
{
    for (const QString &name : std::as_const(m_clients))
        QDBusConnection::disconnectFromBus(name);
    if (!m_serviceConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_serviceConnection);
    // m_login1 and m_upower are set together, and only when the bus connection succeeded.
    if (m_login1) {
        // Deleted where they live, as QtDBus's signal relays expect.
        FakeLogin1Manager *login1 = m_login1;
        FakeUPower *upower = m_upower;
        // The call blocks until both objects are deleted on the still-running worker thread. Only
        // then is the thread stopped.
        QMetaObject::invokeMethod(
            login1, [login1, upower] {
                delete upower;
                delete login1;
            },
            Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // terminate sends SIGTERM. kill follows only if the daemon has not exited within five
        // seconds.
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
}

QDBusConnection FakeSystemBus::connect(const QString &name)
{
    // The name is recorded so the destructor disconnects it. With no running bus the address is
    // empty and the connection fails.
    m_clients.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

void FakeSystemBus::setOnBattery(bool value)
{
    // Invoked by name, which is why setOnBattery is Q_INVOKABLE. The call blocks until the value
    // and signal are in place, so the test sees the new state right away.
    QMetaObject::invokeMethod(m_upower, "setOnBattery", Qt::BlockingQueuedConnection, Q_ARG(bool, value),
                              Q_ARG(QString, m_serviceConnection));
}

void FakeSystemBus::emitPrepareForSleep(bool start)
{
    FakeLogin1Manager *manager = m_login1;
    // The signal is emitted on the worker thread, where the object and its QtDBus relays live, and
    // the caller waits until it has gone out.
    QMetaObject::invokeMethod(manager, [manager, start] { emit manager->PrepareForSleep(start); },
                              Qt::BlockingQueuedConnection);
}

} // namespace velmo::test
