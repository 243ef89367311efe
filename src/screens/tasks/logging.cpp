/*
 * Defines the logging category for the tasks screens, filtered as velmo.screens.tasks.
 */
#include "screens/tasks/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcScreensTasks, "velmo.screens.tasks")
}
