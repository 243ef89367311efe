#pragma once

#include "records/digest/velmo_plus_module.h"

#include <QList>

namespace velmo {

// The user's custom digest sections, kept in the standard defaults as one
// JSON array. Call on the main thread.

// At most this many modules are ever stored.
inline constexpr qsizetype maxVelmoPlusModules = 6;

// The stored list in its order; empty when nothing is stored or any part of
// it does not decode (one bad entry loses the whole list, never half of it).
QList<VelmoPlusModule> loadVelmoPlusModules();

// Stores the first six modules, replacing the stored list.
void saveVelmoPlusModules(const QList<VelmoPlusModule> &modules);

// Three ready-made modules with fresh ids: the workout (on), then "Word of the
// day" and "On this day" (both off).
QList<VelmoPlusModule> starterVelmoPlusModules();

// The launch step: the starters on a first run, and on an older install the
// starters it lacks, appended within the limit of six. Each step runs once.
void seedVelmoPlusModules();

} // namespace velmo
