/*
 * Builds a shell script that records its own process id in a side file, runs the caller's lines
 * and then hangs; a helper reruns the caller's launcher with growing time limits until that pid
 * shows up.
 */
#include "hanging_tool.h"

#include <QFile>

namespace velmo::test {

namespace {

QByteArray shellQuoted(const QString &text)
{
    // Single-quotes the text and turns each inner quote into '\'' so the pid path reaches the
    // shell as one literal word.
    return '\'' + text.toLocal8Bit().replace('\'', "'\\''") + '\'';
}

} // namespace

HangingTool::HangingTool(const QString &path, const QByteArray &shellLines, std::chrono::seconds startDelay)
    : m_pidPath(path + QStringLiteral(".pid"))
{
    QByteArray script = "#!/bin/sh\n";
    if (startDelay.count() > 0)
        script += "sleep " + QByteArray::number(qint64(startDelay.count())) + '\n';
    // The first thing the tool does, so only the start itself stands before it.
    script += "echo $$ > " + shellQuoted(m_pidPath) + '\n';
    script += shellLines;
    // exec puts sleep in the shell's place, so the recorded pid stays the process that hangs.
    script += "exec sleep 600\n";

    QFile file(path);
    m_written = file.open(QIODevice::WriteOnly) && file.write(script) == script.size()
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

qint64 HangingTool::runUntilStarted(const std::function<void(std::chrono::milliseconds)> &run) const
{
    using namespace std::chrono_literals;
    // The limits are 300 ms, 600 ms and so on up to 76.8 s; the next one, 153.6 s, passes two
    // minutes and ends the loop.
    for (std::chrono::milliseconds limit = 300ms; limit < 2min; limit *= 2) {
        // Removing the file first keeps a pid from an earlier attempt from counting.
        QFile::remove(m_pidPath);
        run(limit);
        if (const qint64 pid = writtenPid())
            return pid;
    }
    return 0;
}

qint64 HangingTool::writtenPid() const
{
    QFile file(m_pidPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

} // namespace velmo::test
