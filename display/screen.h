// Screen access: screen facts learned at start-up, the cursor, and text and
// rectangles written straight into video memory. Rows and columns count
// from 1.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/bios.h"
#include "platform/runtime.h"
#include "support/text.h"

namespace frx {

struct ScreenState {
  uint8_t VideoMode = 3;
  uint8_t ScreenColumns = 80;
  uint8_t ScreenRows = 25;
  uint8_t ActivePage = 0;
  uint16_t VideoSegment = 0xB800;  // B000h in mode 7
  bool SnowCheck = false;
};

// The screen: the BIOS that drives it and what start-up learned of it.
struct Screen {
  explicit Screen(platform::Bios& b) : bios(b) {}
  platform::Bios& bios;
  ScreenState state;
};

// A rectangle's cells saved to memory (empty when none is held).
using SavedCells = std::unique_ptr<platform::MemoryBlock>;

// One end of a cell copy: cells in video memory from the segment's start,
// or cells in a memory block.
struct CellPlace {
  bool video = false;
  uint32_t cell = 0;           // cell number from the start
  uint16_t* memory = nullptr;  // the first cell when not video
};

// Fills the screen state: mode, columns, page, rows, video memory, snow check.
void DetectScreen(Screen& screen);
// The cursor position on the active page.
void GetCursor(Screen& screen, int& column, int& row);
void SetCursor(Screen& screen, int column, int row);
// Writes the text with one attribute from (column, row) on, going on into
// the next row past the row's end; the cursor does not move.
void WriteAt(Screen& screen, const Text& text, int row, int column, uint8_t attribute);
// Copies count cells; overlapping places are handled.
void MoveCells(Screen& screen, const CellPlace& source, const CellPlace& destination,
               uint32_t count);
// Saves the rectangle's cells into copy, a block of the runtime; false (and
// nothing held) when the largest free memory block is too small.
bool SaveRect(Screen& screen, platform::Runtime& runtime, int left, int top, int right, int bottom,
              SavedCells& copy);
// Writes a saved copy back into a rectangle of the same size, then frees it.
void RestoreRect(Screen& screen, int left, int top, int right, int bottom, SavedCells& copy);
// Writes the character with the attribute into every cell of the rectangle.
void FillRect(Screen& screen, int left, int top, int right, int bottom, char character,
              uint8_t attribute);

}  // namespace frx
