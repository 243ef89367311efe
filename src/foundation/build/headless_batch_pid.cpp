/*
 * Keeps the batch-job pid file. A writer records its own id through an atomic save. A reader
 * accepts the recorded id only when it is this process or a running copy of the program, and
 * deletes the file otherwise. Removal re-reads the file first, so a process deletes only its own
 * record.
 */
#include "foundation/build/headless_batch_pid.h"

#include "foundation/settings/app_data_directory.h"
#include "foundation/text/signed_decimal.h"
#include "platform/running_copies.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace velmo {

QString headlessBatchPidPath()
{
    return appDataDirectory() + u"/headless-batch.pid"_s;
}

std::optional<qint32> readHeadlessBatchPID()
{
    QFile file(headlessBatchPidPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<qint32> pid = parseSignedDecimal32(QString::fromUtf8(file.readAll()));
    file.close();
    if (!pid)
        return std::nullopt;
    // Either case means a batch holder is alive; any other id is stale.
    if (*pid == QCoreApplication::applicationPid() || RunningCopies::isCopy(*pid))
        return pid;
    QFile::remove(headlessBatchPidPath());
    return std::nullopt;
}

void writeHeadlessBatchPID()
{
    QSaveFile file(headlessBatchPidPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray::number(QCoreApplication::applicationPid()));
    file.commit();
}

void removeHeadlessBatchPID()
{
    // Going through readHeadlessBatchPID means a stale file is already deleted there, and a file
    // naming another live process is left as it is.
    if (readHeadlessBatchPID() == QCoreApplication::applicationPid())
        QFile::remove(headlessBatchPidPath());
}

} // namespace velmo
