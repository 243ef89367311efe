/*
 * Defines the velmo.feeds logging category that feed code logs under.
 */
#include "feeds/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcFeeds, "velmo.feeds")
}
