/*
 * Defines the digest's logging category, named velmo.digest.
 */
#include "digest/logging_p.h"

namespace velmo {
Q_LOGGING_CATEGORY(lcDigest, "velmo.digest")
}
