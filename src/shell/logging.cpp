/*
 * Defines the shell's logging category that logging_p.h declares.
 */
#include "shell/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcShell, "velmo.shell")
}
