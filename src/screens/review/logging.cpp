/*
 * Defines the review screens' logging category, velmo.screens.review.
 */
#include "screens/review/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcScreensReview, "velmo.screens.review")
}
