/*
 * Defines the diagnostics logging category that the audit runner's log lines go to.
 */
#include "diagnostics/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcDiagnostics, "velmo.diagnostics")
}
