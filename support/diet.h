// Support for the resident file compressor.
#pragma once

namespace frx {

struct Run;

// Looks for the resident compressor once at start-up.
void DetectDiet(Run& run);

}  // namespace frx
