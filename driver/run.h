// One run of the program, the composition root: every object of the run,
// created in the subsystems' order around the machine (lowest first) and
// disposed of in the reverse order. Each subsystem gets the objects it uses.
#pragma once

#include <cstdint>

#include "dialogue/dialogue.h"
#include "display/display.h"
#include "driver/config.h"
#include "driver/tokenizer.h"
#include "engine/catalogue.h"
#include "engine/copy_state.h"
#include "engine/destinations.h"
#include "engine/engine.h"
#include "engine/holders.h"
#include "engine/selection.h"
#include "platform/machine.h"
#include "support/diet.h"
#include "support/dos_services.h"
#include "support/run_values.h"

namespace frx {

struct Run {
  explicit Run(platform::Machine& m)
      : machine(m),
        display(m.dos, m.bios, m.runtime, values),
        dialogue(m.dos, display, values, driveTable),
        engine{catalogue, selection, values, diet,         dialogue,
               m.dos,     m.runtime, copy,   destinations, holders},
        tokenizer{m.dos, m.interrupts, words, config, values} {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  platform::Dos& dos() { return machine.dos; }

  platform::Machine& machine;

  // Support.
  RunValues values;
  DriveTable driveTable;
  DietState diet;
  // Display and dialogue.
  Display display;
  Dialogue dialogue;
  // Engine: the lists are created and disposed of by the driver in its order.
  Selection selection;
  Catalogue catalogue;
  CopyState copy;
  Destinations destinations;
  Holders holders;
  Engine engine;
  // Driver.
  WordState words;
  ConfigState config;
  Tokenizer tokenizer;
};

}  // namespace frx
