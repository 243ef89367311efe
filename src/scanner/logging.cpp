/*
 * Defines the logging category that the scanner's warnings are written to.
 */
#include "scanner/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcScanner, "velmo.scanner")
}
