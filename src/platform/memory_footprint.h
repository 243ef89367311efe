#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmo {

// This process's physical memory footprint in bytes: the resident set size
// the kernel reports ("VmRSS" of /proc/self/status). None when the file
// cannot be read or holds no usable line.
std::optional<qint64> residentMemoryBytes(const QString &statusPath = QStringLiteral("/proc/self/status"));

// The "VmRSS:   1234 kB" line of a status listing, in bytes.
std::optional<qint64> parseResidentMemory(const QByteArray &status);

} // namespace velmo
