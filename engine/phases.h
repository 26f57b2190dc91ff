// The copy engine's phases as the driver calls them. Each answers whether
// the run goes on.
#pragma once

namespace frx {

struct Run;

// Scans the sources into the catalogue and prints the totals.
bool Evaluate(Run& run);
// The two copy passes; exactly one runs.
bool PlainPass(Run& run);
bool FillPass(Run& run);
// Writes what is held in memory to every destination.
bool WritePhase(Run& run);
// Erases the sources of a move.
bool ErasePhase(Run& run);
// Prints the catalogued files that were not copied.
void ListMissed(Run& run);
// Frees the shared directory-name pool.
void ClearDirPool(Run& run);

}  // namespace frx
