// The search for a disk-formatting program to offer for the destination.
#pragma once

namespace frx {

struct Run;

// Fills run.options.formatProgram, if it is still empty, with the first
// known format program found in the current directory or along PATH.
void FindFormatProgram(Run& run);

}  // namespace frx
