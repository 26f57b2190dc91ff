// Support for the resident file compressor.
#pragma once

#include "platform/dos.h"

namespace frx {

// What start-up learned of the compressor; it does not change during the run.
struct DietState {
  bool DietPresent = false;  // the compressor answered the installation check
  bool DietActive = false;   // present, with its automatic expansion on at start
};

// Looks for the resident compressor once at start-up.
void DetectDiet(platform::Dos& dos, DietState& diet);

}  // namespace frx
