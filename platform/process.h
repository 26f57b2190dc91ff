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

// The exit code of a run that showed an error, refused its command or
// could not go on (its input ended at a question).
constexpr uint16_t kErrorExitCode = 4;
// The runtime's heap-overflow stop.
constexpr uint16_t kHeapOverflowExitCode = 203;
// A run ended by a signal exits as a process ended by it reports: this
// base plus the signal's number.
constexpr uint16_t kSignalExitBase = 128;

}  // namespace frx::platform
