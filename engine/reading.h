// The reading phase: one catalogued file brought into memory as pieces, or
// moved by renaming when it stays on its drive.
#pragma once

#include <functional>

#include "engine/catalogue.h"

namespace frx {

struct Engine;

// What became of one file: read into memory, moved by renaming (or left,
// its destination kept, on that way), skipped at the user's answer, or the
// pass stops (an error was shown, memory could not be had, or a writing
// phase ended the run).
enum class FileOutcome { kRead, kMoved, kSkipped, kStop };

// Writes out what memory holds, so that reading can go on; false stops.
using MakeRoom = std::function<bool()>;

// Reads, moves or skips one file; make_room is called when memory is full.
FileOutcome ReadFile(Engine& engine, const FileEntry& entry, const MakeRoom& make_room);

}  // namespace frx
