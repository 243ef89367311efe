#pragma once

#include "extraction/judges/extracted_action.h"
#include "scanner/units/thread_unit.h"

#include <QStringList>

namespace velmo {

// The verdict on one segment of a unit's text (a compound message may hold
// several tasks). Each carries its own unit, so callers never need the unit's
// position in the batch.
struct JudgedSegment
{
    ThreadUnit unit;
    ExtractedAction action;
    int segIndex = 0;
    QStringList context;
};

} // namespace velmo
