// The PC's text screen as data: video memory cells (character low byte,
// attribute high byte), the visible rows and columns at its start, and the
// cursor as the BIOS teletype output moves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace frx::platform {

constexpr uint8_t kConsoleAttribute = 0x07;
constexpr uint16_t kBlankCell = (kConsoleAttribute << 8) | ' ';
// Colour text memory is 32 KB: the visible page and what lies beyond it.
constexpr size_t kVideoMemoryCells = 0x4000;

// What one console byte did, so that a renderer can repeat it.
enum class ConsoleMotion {
  kPrinted,         // a character went into the cell at the old cursor
  kCarriageReturn,  // to column 0
  kLineFeed,        // down one row, same column
  kBackspace,       // left one column (not past column 0)
  kBell,            // nothing moves
};

struct ConsoleEffect {
  ConsoleMotion motion = ConsoleMotion::kPrinted;
  bool moved = false;    // the cursor changed position
  bool wrapped = false;  // the character filled the row's last column
};

class ScreenModel {
 public:
  ScreenModel(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  size_t cellCount() const { return cells_.size(); }
  size_t visibleCells() const { return static_cast<size_t>(columns_) * rows_; }

  // Puts the cursor there, kept within the screen.
  void SetCursor(int row, int column);
  // One console byte: CR, LF, BS and BEL move the cursor (BEL not at all);
  // any other byte is written with the console attribute at the cursor,
  // which then advances, wrapping at the row's end and scrolling the screen
  // up at the bottom row.
  ConsoleEffect Put(uint8_t byte);

  // A cell of video memory by index; 0 beyond its end, writes there ignored.
  uint16_t Cell(size_t index) const;
  void SetCell(size_t index, uint16_t cell);

  // The visible rows as text: each row's glyphs in UTF-8 (code page 437,
  // character 0 as a blank), trailing blanks removed, LF after every row.
  std::string DumpText() const;

 private:
  void NextRow();
  void ScrollUp();

  int columns_;
  int rows_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  std::vector<uint16_t> cells_;
};

}  // namespace frx::platform
