// Ending the emulated process: every end goes through ProcessExit so that
// destructors (terminal modes, open handles) and exit hooks run.
#pragma once

#include <cstdint>

namespace frx::platform {

// Thrown to end the program with an exit code; caught by the entry point
// (or by a test), which then runs the exit hooks.
struct ProcessExit {
  uint16_t code;
};

// The runtime's heap-overflow stop.
constexpr uint16_t kHeapOverflowExitCode = 203;

}  // namespace frx::platform
