#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmo {

// Writes the whole buffer to path or nothing: an earlier file at path
// survives a failed write. The error's description on failure.
std::optional<QString> writeWholeFile(const QString &path, const QByteArray &data);

// The same write on a worker thread, so a slow disk does not hold the window.
QCoro::Task<std::optional<QString>> writeWholeFileOffThread(QString path, QByteArray data);

} // namespace velmo
