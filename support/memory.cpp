/*
 * Caps the free-memory figure at 2147483647, so that it stays positive in signed 32-bit
 * arithmetic.
 */
#include "support/memory.h"

#include <algorithm>
#include <limits>

namespace frx {

uint32_t FreeMemory(platform::Runtime& runtime) {
  constexpr uint64_t kLargest = std::numeric_limits<int32_t>::max();
  return static_cast<uint32_t>(std::min<uint64_t>(runtime.FreeMemory(), kLargest));
}

}  // namespace frx
