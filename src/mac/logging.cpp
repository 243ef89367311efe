/*
 * Defines the "velmo.mac" logging category, lcMac, for Mac code.
 */
#include "mac/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcMac, "velmo.mac")
}
