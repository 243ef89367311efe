#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QThread>

#include <memory>

namespace velmo::test {

// One row of logind's ListInhibitors.
struct InhibitorRow
{
    QString what;
    QString who;
    QString why;
    QString mode;
    quint32 uid = 0;
    quint32 pid = 0;
};

// logind's manager: Inhibit hands out the write end of a pipe and counts the
// lock as held until every copy of it is closed.
class FakeLogin1Manager final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogin1Manager() override;

    // Locks still held (a closed descriptor ends its lock); thread-safe.
    QList<InhibitorRow> activeInhibitors();
    int inhibitCalls();
    // Rows listed as if another process held them.
    void addForeignRow(const InhibitorRow &row);

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode);
    QList<velmo::test::InhibitorRow> ListInhibitors();

signals:
    void PrepareForSleep(bool start);

private:
    struct Lock
    {
        InhibitorRow row;
        int readEnd;
    };
    void dropClosedLocks();

    QMutex m_mutex;
    QList<Lock> m_locks;
    QList<InhibitorRow> m_foreign;
    int m_inhibitCalls = 0;
};

// UPower's daemon object with its OnBattery property.
class FakeUPower final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower")
    Q_PROPERTY(bool OnBattery READ onBattery)
public:
    bool onBattery() const { return m_onBattery; }
    // Changes the value and sends PropertiesChanged on the connection.
    Q_INVOKABLE void setOnBattery(bool value, const QString &connectionName);

private:
    bool m_onBattery = false;
};

// A private message bus (a dbus-daemon this process starts) standing in for
// the system bus, with fake login1 and UPower services served from a thread of
// their own, so that blocking calls from the test thread are answered.
class FakeSystemBus
{
public:
    struct Services
    {
        bool login1 = true;
        bool upower = true;
    };

    explicit FakeSystemBus(Services services);
    FakeSystemBus() : FakeSystemBus(Services{}) {}
    ~FakeSystemBus();

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A new client connection to the bus.
    QDBusConnection connect(const QString &name);

    FakeLogin1Manager &login1() { return *m_login1; }
    void setOnBattery(bool value);
    void emitPrepareForSleep(bool start);

private:
    QProcess m_daemon;
    QString m_address;
    QString m_serviceConnection;
    QThread m_thread;
    FakeLogin1Manager *m_login1 = nullptr;
    FakeUPower *m_upower = nullptr;
    QStringList m_clients;
};

} // namespace velmo::test

Q_DECLARE_METATYPE(velmo::test::InhibitorRow)
