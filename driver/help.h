// The help screen.
#pragma once

namespace frx {

struct Run;

// Shows the help screen on standard output; the caller ends the process.
void ShowHelp(Run& run);

}  // namespace frx
