// The erase phase of a move: the sources of the files that were handled.
#pragma once

namespace frx {

struct Engine;

// Erases the sources of a move; true when the run goes on.
bool ErasePhase(Engine& engine);

}  // namespace frx
