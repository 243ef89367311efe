#pragma once

#include <QProcess>
#include <QString>

namespace velmo::test {

// Another process holding the instance lock of a data folder, as a running
// application of that folder would: a child process named in the lock file
// the way QLockFile writes it, so QLockFile itself finds the lock taken.
// The process ends and the file goes with this object.
class HeldInstanceLock
{
public:
    explicit HeldInstanceLock(const QString &dataFolder);
    ~HeldInstanceLock();
    HeldInstanceLock(const HeldInstanceLock &) = delete;
    HeldInstanceLock &operator=(const HeldInstanceLock &) = delete;

    // Whether the process runs and the lock file names it.
    bool isHeld() const { return m_held; }
    qint64 pid() const { return m_pid; }
    // Ends the process and waits for it; the file stays, as a crash leaves it.
    void endHolder();

private:
    QProcess m_process;
    QString m_path;
    qint64 m_pid = 0;
    bool m_held = false;
};

} // namespace velmo::test
