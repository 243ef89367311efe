/*
 * Declares the foundation logging category for this folder's sources.
 */
#pragma once

#include <QLoggingCategory>

namespace velmo {
Q_DECLARE_LOGGING_CATEGORY(lcFoundation)
}
