#include "app_state/state/whole_file_write_p.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstring>

namespace velmo {

namespace {

// Why the write failed. A write the disk cut short (full, or past the size
// limit) leaves Qt with only "Unknown error": the system's reason is still in
// errno then, as the failed call set it.
QString writeFailure(const QSaveFile &file, int cause)
{
    const QString error = file.errorString();
    if (cause != 0 && error == QCoreApplication::translate("QIODevice", "Unknown error"))
        return QString::fromLocal8Bit(std::strerror(cause));
    return error;
}

} // namespace

std::optional<QString> writeWholeFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Flushed here rather than by the commit, which would drop the reason.
    errno = 0;
    if (file.write(data) != data.size() || !file.flush()) {
        const QString error = writeFailure(file, errno);
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> writeWholeFileOffThread(QString path, QByteArray data)
{
    co_return co_await QtConcurrent::run(writeWholeFile, path, data);
}

} // namespace velmo
