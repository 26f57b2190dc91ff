// The help screen.
#pragma once

namespace frx {

struct Run;

// Shows the banner and the three pages of commands on standard output,
// with a key pause between pages; the caller ends the process.
void ShowHelp(Run& run);

}  // namespace frx
