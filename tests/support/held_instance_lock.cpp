/*
 * Imitates a running application's lock with a long sleep child process, whose pid and host
 * details go into a newly created lock file; destruction kills the child and removes the file only
 * if this object created it.
 */
#include "held_instance_lock.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

namespace velmo::test {

HeldInstanceLock::HeldInstanceLock(const QString &dataFolder)
    : m_path(dataFolder + QStringLiteral("/velmo.lock"))
{
    m_process.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    if (!m_process.waitForStarted() || !QDir().mkpath(dataFolder))
        return;
    m_pid = m_process.processId();
    // Process id, program name, host name, machine and boot identifiers.
    const QByteArray lines = QByteArray::number(m_pid) + "\nsleep\n"
        + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
        + QSysInfo::bootUniqueId() + '\n';
    QFile file(m_path);
    // NewOnly fails when a lock file already exists, so an existing lock is never overwritten and
    // m_held stays false.
    m_held = file.open(QIODevice::NewOnly) && file.write(lines) == lines.size();
}

HeldInstanceLock::~HeldInstanceLock()
{
    endHolder();
    if (m_held)
        QFile::remove(m_path);
}

void HeldInstanceLock::endHolder()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

} // namespace velmo::test
