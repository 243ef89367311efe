#pragma once

#include <QString>

#include <optional>

namespace velmo {

// The instance lock of a data folder: "velmo.lock" in it, a QLockFile that
// the one application of that folder takes at entry and holds while it runs.
// Batch jobs, intents, forwarding launches and previews never take it, and a
// demonstration takes the lock of its own folder; so the holder is the one
// program that scans the account whose data the folder keeps. Reading who
// holds it changes nothing on disk.
class InstanceLock
{
public:
    InstanceLock() = delete;

    static QString path(const QString &dataFolder);

    // The process that holds the lock, this one included: the one the lock
    // file names, while it still runs the program it recorded there (by file
    // name, as QLockFile itself decides). A lock left by a process that is
    // gone, or whose id now belongs to another program, is held by nobody.
    static std::optional<qint64> holder(const QString &dataFolder);
    // The holder when it is not this process.
    static std::optional<qint64> otherHolder(const QString &dataFolder);
};

} // namespace velmo
