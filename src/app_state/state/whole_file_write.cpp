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
    if (file.write(data) != data.size()) {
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
