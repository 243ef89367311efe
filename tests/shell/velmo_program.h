#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace velmo::test {

// The built velmo executable, run in a home of its own: HOME, the XDG folders
// and the runtime folder point into a temporary folder, the platform is
// offscreen, and no API key is inherited. Tests read what it left in its
// defaults file.
class VelmoProgram
{
public:
    struct Finished
    {
        int status = -1;
        QString out;
        QString err;
    };

    VelmoProgram();
    ~VelmoProgram();

    QProcessEnvironment &environment() { return m_environment; }
    QString dataFolder() const;
    QString path(const QString &relative) const;

    // Runs to the end (at most a minute).
    Finished run(const QStringList &arguments);
    // Starts in the background; the program is killed with the test.
    QProcess *start(const QStringList &arguments);
    // Starts as another user (through setpriv; needs root), who is given the
    // whole home first.
    QProcess *startAsUser(uint uid, const QStringList &arguments);
    // Sends signal and waits for the process to end; its exit status.
    static int stop(QProcess *process, int signal);

    // The application's socket for later launches exists.
    bool isServing() const;
    // That socket's path; empty when there is none.
    QString socketPath() const;

    QJsonObject defaults() const;
    QStringList debugLog() const;
    // None when the key is absent.
    std::optional<bool> runningMarker() const;
    // The queued error rows as stored.
    QString errorQueue() const;
    bool pidFileExists() const;
    QByteArray pidFile() const;
    void writePidFile(qint64 pid) const;

private:
    QProcess *launch(const QString &program, const QStringList &arguments);

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

} // namespace velmo::test
