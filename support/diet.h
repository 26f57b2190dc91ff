// Support for the resident file compressor: whether it is loaded and
// expanding, switching its automatic expansion, and the two sizes of a file
// it compressed, read from the file's header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "platform/runtime.h"

namespace frx {

// What start-up learned of the compressor; it does not change during the run.
struct DietState {
  bool DietPresent = false;  // the compressor answered the installation check
  bool DietActive = false;   // present, with its automatic expansion on at start
};

// The two sizes of a file and what went wrong while they were read.
struct DietSizes {
  int64_t StoredSize = 0;  // bytes the file occupies as stored
  int64_t DataSize = 0;    // bytes reading it delivers
  // 0, or the DOS error (or kDiskReadError for a short header) that the
  // caller reports with the path; the sizes are then the found size.
  uint16_t error = 0;
};

// Shift distances of a pattern's characters for FindPattern.
using SkipTable = std::array<uint8_t, 256>;

// Looks for the compressor once at start-up.
void DetectDiet(platform::Dos& dos, DietState& diet);
// True when the compressor is present and its automatic expansion is on.
bool DietExpansionOn(platform::Dos& dos, const DietState& diet);
// Switches the automatic expansion on or off when the compressor is
// present; answers whether it was on before (false without the compressor,
// which is then not called).
bool SetDietExpansion(platform::Dos& dos, const DietState& diet, bool on);
// The sizes of a file whose directory entry gave found_size: both the found
// size unless the compressor is active and the file's first 128 bytes hold
// a compressed-file header. The compressor's expansion is off while the
// header is read, and an exit hook puts it back should the process end
// meanwhile.
DietSizes ReadDietSizes(platform::Dos& dos, platform::Runtime& runtime, const DietState& diet,
                        const std::string& path, int64_t found_size);
// Fills the table for the pattern: its length for every character, less for
// the characters before its last one.
void BuildSkipTable(const std::string& pattern, SkipTable& table);
// The 1-based position of the pattern's first occurrence in buffer[0,
// length) at or after the 1-based start; 0 when there is none.
size_t FindPattern(const uint8_t* buffer, size_t start, size_t length, const std::string& pattern,
                   const SkipTable& table);

}  // namespace frx
