#pragma once

#include <QString>

#include <optional>

namespace velmo {

// "headless-batch.pid" in the data folder: the decimal process id of a
// running batch job. It is the only guard between batch processes; it is not
// locked. Every read, write or delete error counts as no recorded id.

QString headlessBatchPidPath();

// The recorded id when it is this process or a running copy of the program.
// A file naming a process that is gone (or whose id now belongs to another
// program) is stale and deleted; an empty or unreadable one is left alone.
std::optional<qint32> readHeadlessBatchPID();
// Records this process, atomically; errors are ignored.
void writeHeadlessBatchPID();
// Deletes the file only while it names this process.
void removeHeadlessBatchPID();

} // namespace velmo
