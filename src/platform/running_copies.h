#pragma once

#include <QString>

namespace velmo {

// This user's running copies of the program: processes owned by the same
// user whose executable (/proc/<pid>/exe) is this process's executable. A
// rebuild that replaced the file while a copy ran still counts as the same
// executable (the kernel then reports it with " (deleted)"). A process id
// that the system reused for another program is not a copy.
class RunningCopies
{
public:
    RunningCopies() = delete;

    // Whether pid is a copy (this process included).
    static bool isCopy(qint64 pid);
    // The executable a process runs, without a " (deleted)" suffix; empty
    // when it cannot be read (no such process, or another user's).
    static QString executableOf(qint64 pid);
};

} // namespace velmo
