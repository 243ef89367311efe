#include "app_state/state/whole_file_write_p.h"

#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace velmo {

std::optional<QString> writeWholeFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Flushed here, not by commit: a commit whose buffered write fails (a
    // full disk) reports only "Unknown error", while the flush keeps the
    // system's own reason ("No space left on device").
    if (file.write(data) != data.size() || !file.flush()) {
        const QString error = file.errorString();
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
