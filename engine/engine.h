// What the copy engine's phases work with: the catalogue they fill and
// empty, the selection, the run's values, the compressor's state, the
// dialogue (and through it the display), the machine's DOS and runtime, and
// the engine's own state between its phases: the destinations and which
// source each destination file stands for.
#pragma once

#include "dialogue/dialogue.h"
#include "engine/catalogue.h"
#include "engine/copy_state.h"
#include "engine/holders.h"
#include "engine/selection.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "support/diet.h"
#include "support/run_values.h"

namespace frx {

class Destinations;

struct Engine {
  Catalogue& catalogue;
  const Selection& selection;
  RunValues& values;
  const DietState& diet;
  Dialogue& dialogue;
  platform::Dos& dos;
  platform::Runtime& runtime;
  CopyState& copy;
  // The run's destinations (engine/destinations.h).
  Destinations& destinations;
  // Moving: which source each destination file stands for.
  Holders& holders;

  // The options are the driver's: the engine only reads them.
  const OptionState& options() const { return values.options; }
  Display& display() { return dialogue.display; }
};

}  // namespace frx
