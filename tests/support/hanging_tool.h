#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace velmo::test {

// A stand-in for an external tool that never finishes: once started it
// writes its process id to <path>.pid, runs the given shell lines and sleeps
// for ten minutes.
class HangingTool
{
public:
    // Writes the tool as an executable script at path. A start delay holds
    // the pid back, as a loaded machine can.
    explicit HangingTool(const QString &path, const QByteArray &shellLines = {},
                         std::chrono::seconds startDelay = std::chrono::seconds(0));

    bool isWritten() const { return m_written; }

    // Calls run with a time limit for the tool, doubling the limit while the
    // tool was stopped before it wrote its pid: a slow start is no hang.
    // Returns the pid the tool wrote, or 0 if it wrote none even when given
    // over a minute.
    qint64 runUntilStarted(const std::function<void(std::chrono::milliseconds limit)> &run) const;

private:
    qint64 writtenPid() const;

    QString m_pidPath;
    bool m_written = false;
};

} // namespace velmo::test
