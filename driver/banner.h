// The start-up banner: title, version and the help hint.
#pragma once

#include <cstdint>

#include "display/formatter.h"

namespace frx {

// Prints the two banner lines to the handle; the help hint names the
// switch character.
void PrintBanner(Output& output, uint16_t handle, char switch_char);

}  // namespace frx
