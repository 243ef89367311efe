/*
 * Defines the logging category that the shared screen code writes warnings to.
 */
#include "screens/common/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcScreensCommon, "velmo.screens.common")
}
