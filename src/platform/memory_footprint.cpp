#include "platform/memory_footprint.h"

#include <QFile>
#include <QList>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmo {

std::optional<qint64> parseResidentMemory(const QByteArray &status)
{
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("VmRSS:"))
            continue;
        const QList<QByteArray> fields = line.mid(6).simplified().split(' ');
        if (fields.size() != 2 || fields.at(1) != "kB")
            return std::nullopt;
        bool ok = false;
        const qint64 kilobytes = fields.at(0).toLongLong(&ok);
        if (!ok || kilobytes < 0)
            return std::nullopt;
        return kilobytes * 1024;
    }
    return std::nullopt;
}

std::optional<qint64> residentMemoryBytes(const QString &statusPath)
{
    QFile file(statusPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseResidentMemory(file.readAll());
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // Free blocks are kept for reuse, and a thread's arena never gives back
    // pages below its top on its own.
    malloc_trim(0);
#endif
}

} // namespace velmo
