// Memory figures in the program's terms.
#pragma once

#include <cstdint>

#include "platform/runtime.h"

namespace frx {

// Free memory as the program's 32-bit arithmetic sees it (held at the
// largest positive 32-bit value).
uint32_t FreeMemory(platform::Runtime& runtime);

}  // namespace frx
