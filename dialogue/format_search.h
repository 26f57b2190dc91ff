// The search for a disk-formatting program to offer for the destination.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace frx {

// Fills program, if it is still empty, with the first known format program
// found in the current directory or along PATH; the order of the candidates
// follows the true DOS version.
void FindFormatProgram(platform::Dos& dos, uint16_t dos_version, std::string& program);

}  // namespace frx
