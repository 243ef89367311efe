/*
 * Defines the app-state logging category, named velmo.app_state.
 */
#include "app_state/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcAppState, "velmo.app_state")
}
