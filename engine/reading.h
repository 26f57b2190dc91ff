// The reading phase: one catalogued file brought into memory as pieces, or
// moved by renaming when it stays on its drive.
#pragma once

#include <cstdint>

#include "engine/catalogue.h"

namespace frx {

struct Engine;

// True when the source's packed date-time is strictly later.
bool SourceIsNewer(uint32_t source_date_time, uint32_t destination_date_time);
// Reads, moves or skips one file. False stops the pass: an error was
// shown, memory could not be had, or a writing phase was ended.
bool ReadFile(Engine& engine, const FileEntry& entry);

}  // namespace frx
