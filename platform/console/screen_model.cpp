/*
 * Applies console bytes to an in-memory text screen. Put handles the control bytes itself and
 * stores any other byte as a cell; line feeds and full rows both go through NextRow, which scrolls
 * once the bottom row is reached. The cursor stays inside the visible area throughout, so Put can
 * index the cells unchecked.
 */
#include "platform/console/screen_model.h"

#include <algorithm>

#include "platform/dos/cp437.h"

namespace frx::platform {
namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kBell = 7;

}  // namespace

// The cell count is computed from the clamped columns_ and rows_, so these must stay declared
// before cells_. Screens larger than video memory enlarge it: 255 by 256 needs 65280 cells, not
// 16384.
ScreenModel::ScreenModel(int columns, int rows)
    : columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)),
      cells_(std::max(kVideoMemoryCells, static_cast<size_t>(columns_) * rows_), kBlankCell) {}

void ScreenModel::SetCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 0, rows_ - 1);
  cursorColumn_ = std::clamp(column, 0, columns_ - 1);
}

ConsoleEffect ScreenModel::Put(uint8_t byte) {
  ConsoleEffect effect;
  switch (byte) {
    case kCarriageReturn:
      effect.motion = ConsoleMotion::kCarriageReturn;
      effect.moved = cursorColumn_ != 0;
      cursorColumn_ = 0;
      return effect;
    case kLineFeed:
      effect.motion = ConsoleMotion::kLineFeed;
      effect.moved = true;
      NextRow();
      return effect;
    case kBackspace:
      effect.motion = ConsoleMotion::kBackspace;
      effect.moved = cursorColumn_ > 0;
      if (effect.moved) --cursorColumn_;
      return effect;
    case kBell:
      effect.motion = ConsoleMotion::kBell;
      return effect;
    default:
      break;
  }
  cells_[static_cast<size_t>(cursorRow_) * columns_ + cursorColumn_] =
      static_cast<uint16_t>((kConsoleAttribute << 8) | byte);
  effect.moved = true;
  // The wrap is immediate: on 80 columns, a character at column 79 leaves the cursor at column 0
  // of the next row, scrolling already if that was the last.
  if (++cursorColumn_ == columns_) {
    effect.wrapped = true;
    cursorColumn_ = 0;
    NextRow();
  }
  return effect;
}

void ScreenModel::NextRow() {
  if (cursorRow_ + 1 < rows_) {
    ++cursorRow_;
  } else {
    ScrollUp();
  }
}

// Cells beyond the visible ones stay untouched. Copying forwards is correct for this overlap
// because the destination lies before the source.
void ScreenModel::ScrollUp() {
  auto visible_end = cells_.begin() + visibleCells();
  std::copy(cells_.begin() + columns_, visible_end, cells_.begin());
  std::fill(visible_end - columns_, visible_end, kBlankCell);
}

uint16_t ScreenModel::Cell(size_t index) const { return index < cells_.size() ? cells_[index] : 0; }

void ScreenModel::SetCell(size_t index, uint16_t cell) {
  if (index < cells_.size()) cells_[index] = cell;
}

std::string ScreenModel::DumpText() const {
  std::string text;
  for (int row = 0; row < rows_; ++row) {
    const uint16_t* line = &cells_[static_cast<size_t>(row) * columns_];
    int length = columns_;
    while (length > 0 && ((line[length - 1] & 0xFF) == ' ' || (line[length - 1] & 0xFF) == 0)) {
      --length;
    }
    for (int column = 0; column < length; ++column) {
      AppendCp437Glyph(text, static_cast<uint8_t>(line[column] & 0xFF));
    }
    text += '\n';
  }
  return text;
}

}  // namespace frx::platform
