// The program entry: start-up, then the fixed sequence of phases.
#pragma once

#include <cstdint>

namespace frx {

struct Run;

// Runs the program on the run's machine and answers the exit code. Ends of
// the process (command errors, the heap-overflow stop) arrive as
// platform::ProcessExit and are answered with their code.
uint16_t RunProgram(Run& run);

}  // namespace frx
