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

// Gives the pages the heap holds free back to the system, in every arena,
// so that memory a burst of work freed leaves the resident size. Blocks a
// live thread keeps for its own reuse are not free: end the workers first.
// The free end of each worker thread's arena stays as it is. Takes tens of
// milliseconds after a burst of tens of megabytes (the kernel frees each
// page): call it off the main thread, once the work's memory is freed.
// Does nothing where the C library cannot.
void returnFreedMemory();

} // namespace velmo
