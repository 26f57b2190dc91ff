// The help screen.
#pragma once

#include "dialogue/dialogue.h"

namespace frx {

// Shows the banner and the three pages of commands on standard output,
// with a key pause between pages; the caller ends the process.
void ShowHelp(Dialogue& dialogue);

}  // namespace frx
