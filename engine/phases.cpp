#include "engine/phases.h"

namespace frx {

// The catalogue, the passes and the erase phase are not built yet: each
// phase answers "go on" with nothing to do, so the driver's sequence runs
// end to end.

bool Evaluate(Engine&) { return true; }

bool PlainPass(Engine&) { return true; }

bool FillPass(Engine&) { return true; }

bool WritePhase(Engine&) { return true; }

bool ErasePhase(Engine&) { return true; }

void ListMissed(Engine&) {}

void ClearDirPool(Catalogue&) {}

}  // namespace frx
