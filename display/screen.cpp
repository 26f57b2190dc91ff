/*
 * Learns from the BIOS which display adapter is active, then reads and writes character cells
 * straight in video memory. DetectScreen should run before the rest, because the segment, column
 * count and snow flag it stores in ScreenState steer the later cell accesses. Text goes from
 * WriteAt to PutCells, while rectangles travel row by row through MoveCells, which picks GetCells,
 * PutCells or both. Those two decide between one bulk transfer and a cell-by-cell transfer timed
 * to the retrace.
 */
#include "display/screen.h"

#include <cstring>
#include <vector>

namespace frx {

namespace {

constexpr uint8_t kMonoMode = 7;
constexpr uint8_t kVgaAnswer = 0x1C;
constexpr uint16_t kAllOnes = 0xFFFF;
constexpr uint8_t kMcgaQuery = 0x32;
constexpr uint8_t kMcgaAnswer = 0x12;
constexpr uint8_t kEgaInfoQuery = 0x10;
constexpr uint8_t kEgaColour = 0;
constexpr uint8_t kEgaMono = 1;

constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint8_t kHorizontalRetrace = 0x01;
// A CGA toggles the retrace bits every few microseconds; the bound only
// keeps a port that never changes from stopping the program.
constexpr int kRetracePolls = 100000;

// Returns at the first read whose horizontal retrace bit differs from set. When the polls run out
// it returns just the same, so the caller goes on with its access.
void WaitWhile(platform::Bios& bios, bool set) {
  for (int i = 0; i < kRetracePolls; ++i) {
    bool bit = (bios.InPort(platform::kCgaStatusPort) & kHorizontalRetrace) != 0;
    if (bit != set) return;
  }
}

// Waits for the moment a cell may be written without snow: at once during
// a vertical retrace (when allowed), else at the start of the next
// horizontal retrace.
void WaitRetrace(platform::Bios& bios, bool vertical_shortcut) {
  if (vertical_shortcut && (bios.InPort(platform::kCgaStatusPort) & kVerticalRetrace) != 0) {
    return;
  }
  // Lets a retrace already under way end first, then catches the start of the next. Without this
  // step the access could begin in the last moments of a retrace.
  WaitWhile(bios, true);
  WaitWhile(bios, false);
}

uint32_t ByteOffset(uint32_t cell) { return cell * 2; }

// Writes cells to video memory, one at a time behind the retrace wait when
// the adapter needs it.
void PutCells(Screen& screen, uint32_t byte_offset, const uint16_t* cells, uint32_t count,
              bool vertical_shortcut) {
  platform::Bios& bios = screen.bios;
  uint16_t segment = screen.state.VideoSegment;
  if (!screen.state.SnowCheck) {
    bios.WriteVideo(segment, byte_offset, cells, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    WaitRetrace(bios, vertical_shortcut);
    // The offset counts bytes and the pointer counts cells: for i = 3 the write goes to
    // byte_offset + 6 and takes cells[3].
    bios.WriteVideo(segment, byte_offset + ByteOffset(i), cells + i, 1);
  }
}

void GetCells(Screen& screen, uint32_t byte_offset, uint16_t* cells, uint32_t count,
              bool vertical_shortcut) {
  platform::Bios& bios = screen.bios;
  uint16_t segment = screen.state.VideoSegment;
  if (!screen.state.SnowCheck) {
    bios.ReadVideo(segment, byte_offset, cells, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    WaitRetrace(bios, vertical_shortcut);
    bios.ReadVideo(segment, byte_offset + ByteOffset(i), cells + i, 1);
  }
}

// Both edges belong to the rectangle: columns 5 to 8 and rows 3 to 4 make 4 * 2 = 8 cells.
// Reversed edges give 0, which SaveRect treats as failure.
uint32_t RectCells(int left, int top, int right, int bottom) {
  if (right < left || bottom < top) return 0;
  return static_cast<uint32_t>(right - left + 1) * static_cast<uint32_t>(bottom - top + 1);
}

// The cell number of (column, row) from the start of video memory; false
// when the position lies before it.
bool CellNumber(const ScreenState& screen, int row, int column, uint32_t& cell) {
  if (row < 1 || column < 1) return false;
  // With 80 columns, row 2 and column 78 give 80 + 77 = cell 157.
  cell = static_cast<uint32_t>(row - 1) * screen.ScreenColumns + static_cast<uint32_t>(column - 1);
  return true;
}

bool IsEga(const platform::AlternateSelectAnswer& answer, uint8_t mode) {
  // DetectScreen sends all ones along with the query, so finding them still in cx means that
  // nothing answered.
  if (answer.cx == kAllOnes) return false;
  // The reported display type must also fit the current mode. A mono answer (bh 1) in mode 3 is
  // refused, so DetectScreen goes on to treat the screen as one with 25 rows and snow.
  return (answer.bh == kEgaMono && mode == kMonoMode) ||
         (answer.bh == kEgaColour && mode != kMonoMode);
}

}  // namespace

void DetectScreen(Screen& screen) {
  platform::Bios& bios = screen.bios;
  ScreenState& state = screen.state;
  platform::VideoModeInfo info = bios.GetVideoMode();
  state.VideoMode = info.mode;
  state.ScreenColumns = info.columns;
  state.ActivePage = info.activePage;
  // These values stand unless a probe below changes them; the MCGA branch returns with them as
  // they are.
  state.SnowCheck = false;
  state.ScreenRows = 25;
  state.VideoSegment =
      info.mode == kMonoMode ? platform::kMonoVideoSegment : platform::kColourVideoSegment;

  if (bios.VideoStateQuery(kAllOnes) == kVgaAnswer) {
    // The BIOS data area holds the row count less one, so 49 means 50 rows.
    state.ScreenRows = static_cast<uint8_t>(bios.ReadBdaByte(platform::kBdaRowsMinusOne) + 1);
    return;
  }
  if (bios.AlternateSelect(kMcgaQuery, 0, 0).al == kMcgaAnswer) return;
  if (IsEga(bios.AlternateSelect(kEgaInfoQuery, 0xFF, kAllOnes), info.mode)) {
    state.ScreenRows = static_cast<uint8_t>(bios.ReadBdaByte(platform::kBdaRowsMinusOne) + 1);
    return;
  }
  // Reached only when no probe has matched: mode 7 is then a monochrome adapter, and any other
  // mode is taken for a CGA.
  state.SnowCheck = info.mode != kMonoMode;
}

void GetCursor(Screen& screen, int& column, int& row) {
  uint8_t bios_row = 0;
  uint8_t bios_column = 0;
  screen.bios.GetCursorPosition(screen.state.ActivePage, bios_row, bios_column);
  column = bios_column + 1;
  row = bios_row + 1;
}

void SetCursor(Screen& screen, int column, int row) {
  // The BIOS counts from 0, so column 10, row 3 is sent as 9 and 2. Both arguments must be at
  // least 1, since 0 would wrap to 255 in the cast.
  screen.bios.SetCursorPosition(screen.state.ActivePage, static_cast<uint8_t>(row - 1),
                                static_cast<uint8_t>(column - 1));
}

void WriteAt(Screen& screen, const Text& text, int row, int column, uint8_t attribute) {
  uint32_t cell = 0;
  if (text.empty() || !CellNumber(screen.state, row, column, cell)) return;
  std::vector<uint16_t> cells(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The attribute fills the high byte and the character the low one: 'A' with 1Fh gives 1F41h.
    // The cast to uint8_t keeps a character above 7Fh from spreading its sign bits over the
    // attribute.
    cells[i] = static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(text[i]));
  }
  // The page start is a byte offset, so it is added after the cell number has been doubled.
  uint32_t page_start = screen.bios.ReadBdaWord(platform::kBdaPageStart);
  PutCells(screen, page_start + ByteOffset(cell), cells.data(), static_cast<uint32_t>(cells.size()),
           true);
}

void MoveCells(Screen& screen, const CellPlace& source, const CellPlace& destination,
               uint32_t count) {
  if (count == 0) return;
  if (!source.video && !destination.video) {
    std::memmove(destination.memory, source.memory, count * sizeof(uint16_t));
    return;
  }
  if (!destination.video) {
    GetCells(screen, ByteOffset(source.cell), destination.memory, count, true);
    return;
  }
  if (!source.video) {
    PutCells(screen, ByteOffset(destination.cell), source.memory, count, true);
    return;
  }
  // Both in video memory: through a copy, so overlapping ranges come out
  // right whichever way they overlap; the horizontal retrace only, on both
  // the reading and the writing side.
  std::vector<uint16_t> cells(count);
  GetCells(screen, ByteOffset(source.cell), cells.data(), count, false);
  PutCells(screen, ByteOffset(destination.cell), cells.data(), count, false);
}

bool SaveRect(Screen& screen, platform::Runtime& runtime, int left, int top, int right, int bottom,
              SavedCells& copy) {
  // Releasing the old copy before the size check also means that every failure below leaves copy
  // empty.
  copy.reset();
  uint32_t cells = RectCells(left, top, right, bottom);
  uint32_t first = 0;
  // Testing the top left corner is enough: later rows only lie further on, so the loop can ignore
  // CellNumber's answer.
  if (cells == 0 || !CellNumber(screen.state, top, left, first)) return false;
  uint32_t bytes = cells * sizeof(uint16_t);
  if (runtime.LargestBlock() < bytes) return false;
  SavedCells block = runtime.AllocateBlock(bytes);
  if (!block) return false;
  uint32_t width = static_cast<uint32_t>(right - left + 1);
  std::vector<uint16_t> row_cells(width);
  uint8_t* out = block->Data();
  for (int row = top; row <= bottom; ++row) {
    uint32_t cell = 0;
    CellNumber(screen.state, row, left, cell);
    MoveCells(screen, {true, cell, nullptr}, {false, 0, row_cells.data()}, width);
    std::memcpy(out, row_cells.data(), width * sizeof(uint16_t));
    out += width * sizeof(uint16_t);
  }
  copy = std::move(block);
  return true;
}

// The copy does not record its width, so the rectangle must be as wide as the saved one or the
// rows come out shifted. Its position may differ: NextListLine restores one row higher to scroll.
// The copy is freed even when nothing could be written.
void RestoreRect(Screen& screen, int left, int top, int right, int bottom, SavedCells& copy) {
  if (!copy) return;
  uint32_t first = 0;
  if (CellNumber(screen.state, top, left, first) && right >= left) {
    uint32_t width = static_cast<uint32_t>(right - left + 1);
    uint32_t row_bytes = width * sizeof(uint16_t);
    std::vector<uint16_t> row_cells(width);
    const uint8_t* in = copy->Data();
    uint32_t available = copy->Size();
    // A rectangle larger than the copy gets only the rows the copy holds.
    for (int row = top; row <= bottom && available >= row_bytes; ++row) {
      std::memcpy(row_cells.data(), in, row_bytes);
      uint32_t cell = 0;
      CellNumber(screen.state, row, left, cell);
      MoveCells(screen, {false, 0, row_cells.data()}, {true, cell, nullptr}, width);
      in += row_bytes;
      available -= row_bytes;
    }
  }
  copy.reset();
}

void FillRect(Screen& screen, int left, int top, int right, int bottom, char character,
              uint8_t attribute) {
  // A negative width cast to size_t would ask for an enormous string.
  if (right < left) return;
  Text row_text(static_cast<size_t>(right - left + 1), character);
  for (int row = top; row <= bottom; ++row) WriteAt(screen, row_text, row, left, attribute);
}

}  // namespace frx
