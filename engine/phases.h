// The copy engine's phases as the driver calls them. Each answers whether
// the run goes on.
#pragma once

#include "dialogue/dialogue.h"
#include "engine/catalogue.h"
#include "engine/selection.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "support/diet.h"
#include "support/run_values.h"

namespace frx {

// What the phases work with: the catalogue they fill and empty, the
// selection, the run's values, the compressor's state, the dialogue (and
// through it the display), and the machine's DOS and runtime.
struct Engine {
  Catalogue& catalogue;
  const Selection& selection;
  RunValues& values;
  const DietState& diet;
  Dialogue& dialogue;
  platform::Dos& dos;
  platform::Runtime& runtime;
};

// Scans the sources into the catalogue and prints the totals.
bool Evaluate(Engine& engine);
// The two copy passes; exactly one runs.
bool PlainPass(Engine& engine);
bool FillPass(Engine& engine);
// Writes what is held in memory to every destination.
bool WritePhase(Engine& engine);
// Erases the sources of a move.
bool ErasePhase(Engine& engine);
// Prints the catalogued files that were not copied.
void ListMissed(Engine& engine);
// Frees the shared directory-name pool.
void ClearDirPool(Catalogue& catalogue);

}  // namespace frx
