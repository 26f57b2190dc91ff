// Prompts and key input: one-key questions, pauses, the overwrite dialogue
// and the console-line state shared with the status display.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace frx {

struct Run;

struct ConsoleLine {
  uint16_t StatusWidth = 0;  // 0 nothing, 1-254 transient text, 255 must stay
  bool StatusErasable = false;
  // Full-screen mode: the saved screen copy (absent when none is held) and
  // the cursor recorded with it.
  std::optional<std::vector<uint16_t>> savedCells;
  int savedColumn = 1;
  int savedRow = 1;
};

// Ends the line the status display holds, so the next text starts on a
// clean line.
void NewLine(Run& run);

}  // namespace frx
