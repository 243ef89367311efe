/*
 * Defines the "velmo.platform" category that platform code logs under.
 */
#include "platform/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcPlatform, "velmo.platform")
}
