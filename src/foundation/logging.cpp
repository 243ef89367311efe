/*
 * Defines the foundation logging category, named "velmo.foundation".
 */
#include "foundation/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcFoundation, "velmo.foundation")
}
