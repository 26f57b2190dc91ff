#include "engine/phases.h"

#include "driver/run.h"

namespace frx {

// The catalogue, the passes and the erase phase are not built yet: each
// phase answers "go on" with nothing to do, so the driver's sequence runs
// end to end.

bool Evaluate(Run&) { return true; }

bool PlainPass(Run&) { return true; }

bool FillPass(Run&) { return true; }

bool WritePhase(Run&) { return true; }

bool ErasePhase(Run&) { return true; }

void ListMissed(Run&) {}

void ClearDirPool(Run&) {}

}  // namespace frx
