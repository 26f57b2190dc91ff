// The copy passes: which files are read when, the writing phase that takes
// what memory holds to every destination, and the list of files missed.
#pragma once

#include "engine/catalogue.h"

namespace frx {

struct Engine;

// Every catalogued file in catalogue order; true when all were handled.
bool PlainPass(Engine& engine);
// Again and again the largest file that still fits the destination disk.
bool FillPass(Engine& engine);
// Writes the pieces held in memory to the destination (and to further
// destinations typed in); true when the last one was written whole.
bool WritePhase(Engine& engine);
// Prints the catalogued files that were not handled.
void ListMissed(Engine& engine);

}  // namespace frx
