/*
 * Defines the velmo.away logging category the away code logs under.
 */
#include "away/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcAway, "velmo.away")
}
