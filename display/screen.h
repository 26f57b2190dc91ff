// Screen access: screen facts learned at start-up, the cursor, and text and
// rectangles written straight into video memory. Rows and columns count
// from 1.
#pragma once

#include <cstdint>

namespace frx {

struct Run;

struct ScreenState {
  uint8_t VideoMode = 3;
  uint8_t ScreenColumns = 80;
  uint8_t ScreenRows = 25;
  uint8_t ActivePage = 0;
  uint16_t VideoSegment = 0xB800;  // B000h in mode 7
  bool SnowCheck = false;
};

}  // namespace frx
