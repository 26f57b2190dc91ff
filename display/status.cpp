#include "display/status.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "display/console_line.h"
#include "display/display.h"
#include "display/screen.h"
#include "support/memory.h"
#include "support/text.h"

namespace frx {

namespace {

// The console bar: ten cells of three steps each (blank, ".", "o", "O").
constexpr uint32_t kBarSteps = 30;
constexpr uint32_t kBarCells = 10;
constexpr uint32_t kStepsPerCell = 3;
constexpr char kFullStep = 'O';
constexpr char kPartialSteps[kStepsPerCell] = {' ', '.', 'o'};
// The bar line is the word and " files [", ten cells and "]".
constexpr uint16_t kBarLineExtra = 19;

// The full-screen bars: code page 437 frame, full, half and empty cells
// from column 9 to column 20.
constexpr int kScreenBarColumn = 9;
constexpr char kFrame = '\xB3';
constexpr char kFullCell = '\xDB';
constexpr char kHalfCell = '\xDD';
constexpr char kEmptyCell = '\xFA';
constexpr uint32_t kHalfFromPercent = 5;

// The file list: the console line's width, or in full-screen mode the
// columns from 22 to the last.
constexpr size_t kConsoleLimit = 80;
constexpr int kListColumn = 22;
constexpr size_t kListTextCapacity = 132;

bool FullScreen(const Display& display) { return display.values.options.fullScreen; }

StatusCounter& Counter(Display& display, int status_number) {
  return display.status.counters[static_cast<size_t>(status_number)];
}

uint8_t BarRow(int row) { return static_cast<uint8_t>(row); }

// The first SetStatus of the run: the totals and the rows of the bars.
void FixTotals(Display& display) {
  StatusState& state = display.status;
  const int reading = display.layout.ReadingRow;
  const bool move = display.values.options.move;
  Counter(display, status::kCore).total = display.values.StartMemory;
  Counter(display, status::kReading).total = state.totalBytes;
  Counter(display, status::kWriting).total = state.totalBytes;
  Counter(display, status::kErasing).total = state.totalFiles;
  Counter(display, status::kReading).row = BarRow(reading);
  Counter(display, status::kWriting).row = BarRow(reading + 1);
  Counter(display, status::kErasing).row = move ? BarRow(reading + 2) : 0;
  Counter(display, status::kCore).row = BarRow(move ? reading + 4 : reading + 3);
  state.TotalsSet = true;
}

// Ends the text of the previous status: erased in place when it may be,
// else the line (or list line) is ended.
void CloseStatusText(Display& display) {
  ConsoleLine& line = display.line;
  if (line.StatusErasable) {
    if (FullScreen(display)) {
      ClearPromptLines(display);
    } else {
      EraseStatusText(display);
    }
  } else if (FullScreen(display)) {
    NextListLine(display);
  } else {
    WriteMessage(display, "\\n");
  }
  line.StatusWidth = 0;
  line.StatusErasable = false;
}

// The console bar line, its cursor left on the closing "]".
void DrawConsoleBar(Display& display) {
  const std::string& word = StatusWords[static_cast<size_t>(display.status.CurrentStatus)];
  display.status.BarPosition = 0;
  WriteMessage(display, "%s files [          ]\\b", {word});
  display.line.StatusWidth = static_cast<uint16_t>(word.size() + kBarLineExtra);
}

// The step a count reaches on the console bar, never past the last.
uint32_t BarStep(const StatusCounter& counter) {
  if (counter.total == 0) return 0;
  const uint64_t step = uint64_t{counter.done} * kBarSteps / counter.total;
  return static_cast<uint32_t>(std::min<uint64_t>(step, kBarSteps));
}

// From the first cell to the closing "]": the full cells, then below the
// last step one partial cell and blanks.
std::string BarCells(uint32_t step) {
  std::string cells(kBarCells, '\b');
  cells += std::string(step / kStepsPerCell, kFullStep);
  if (step < kBarSteps) {
    cells += kPartialSteps[step % kStepsPerCell];
    cells += std::string(kBarCells - step / kStepsPerCell - 1, ' ');
  }
  return cells;
}

// One full-screen bar: whole tenths as full cells, a half cell from 5 % up
// to but not including 100 %, the rest empty, all within the frame.
std::string ScreenBar(const StatusCounter& counter) {
  uint64_t tenths = 0, percent = 0;
  if (counter.total != 0) {
    tenths = std::min<uint64_t>(uint64_t{counter.done} * 10 / counter.total, kBarCells);
    percent = uint64_t{counter.done} * 100 / counter.total;
  }
  const size_t full = static_cast<size_t>(tenths);
  const bool half = percent >= kHalfFromPercent && full < kBarCells;
  std::string bar(1, kFrame);
  bar += std::string(full, kFullCell);
  if (half) bar += kHalfCell;
  bar += std::string(kBarCells - full - (half ? 1 : 0), kEmptyCell);
  bar += kFrame;
  return bar;
}

void DrawScreenBars(Display& display) {
  for (int number = 0; number < status::kCount; ++number) {
    StatusCounter& counter = Counter(display, number);
    if (counter.row == 0) continue;
    if (number == status::kCore) counter.done = FreeMemory(display.runtime);
    WriteAt(display.screen, ScreenBar(counter), counter.row, kScreenBarColumn,
            display.layout.ScreenAttribute);
  }
}

// Bar mode: a fresh bar line, only where no status text stands on the line.
void ShowBar(Display& display, int status_number) {
  ConsoleLine& line = display.line;
  if (line.StatusWidth != 0 && line.StatusWidth != kPromptWidth) return;
  if (line.StatusWidth == kPromptWidth) WriteMessage(display, "\\n");
  display.status.barRequest = true;
  SetStatus(display, status_number);
  display.status.barRequest = false;
  line.StatusErasable = true;
}

// The limit a list line stays below.
size_t ListLimit(const Display& display) {
  if (!FullScreen(display)) return kConsoleLimit;
  const int columns = display.screen.state.ScreenColumns;
  return columns > kListColumn - 1 ? static_cast<size_t>(columns - (kListColumn - 1)) : 0;
}

// The status word and the name; when that is longer than the limit, the
// name without its directory.
std::string ListLineText(Display& display, const std::string& word, const std::string& name,
                         size_t limit) {
  const LocaleInfo& locale = display.output.Locale();
  std::string text = FormatText(locale, kListTextCapacity, "%s %s", {word, name});
  if (text.size() <= limit) return text;
  const std::string file_name = name.substr(LastPos("\\", name));
  return FormatText(locale, kListTextCapacity, "%s %s", {word, file_name});
}

// Writes list text at a column of the list row (full-screen mode, kept
// within the row) or at the console cursor.
void PutListText(Display& display, const std::string& text, int column) {
  if (!FullScreen(display)) return WriteMessage(display, "%s", {text});
  const int room = display.screen.state.ScreenColumns - column + 1;
  if (room <= 0) return;
  WriteAt(display.screen, Cut(text, static_cast<size_t>(room)), display.layout.ListRow, column,
          display.layout.ScreenAttribute);
}

// List mode: the name appended to the line, or a new line with the word.
void ListName(Display& display, int status_number, const std::string& name) {
  ConsoleLine& line = display.line;
  const std::string& word = StatusWords[static_cast<size_t>(status_number)];
  const size_t limit = ListLimit(display);
  line.StatusErasable = false;
  if (line.StatusWidth != 0 && line.StatusWidth + 2 + name.size() < limit) {
    const std::string text =
        FormatText(display.output.Locale(), kListTextCapacity, ", %1#%s", {word, name});
    PutListText(display, text, kListColumn + line.StatusWidth);
    line.StatusWidth = static_cast<uint16_t>(line.StatusWidth + 2 + name.size());
    return;
  }
  if (line.StatusWidth != 0) {
    if (FullScreen(display)) {
      NextListLine(display);
    } else {
      WriteMessage(display, "\\n");
    }
  }
  PutListText(display, ListLineText(display, word, name, limit), kListColumn);
  line.StatusWidth = static_cast<uint16_t>(word.size() + 1 + name.size());
}

}  // namespace

void NextListLine(Display& display) {
  ScreenLayout& layout = display.layout;
  Screen& screen = display.screen;
  const int last_column = screen.state.ScreenColumns;
  layout.ListRow = static_cast<uint16_t>(layout.ListRow + 1);
  if (layout.ListRow <= layout.CoreRow) return;
  layout.ListRow = layout.CoreRow;
  SavedCells copy;
  if (SaveRect(screen, display.runtime, kListColumn, layout.ReadingRow + 1, last_column,
               layout.CoreRow, copy)) {
    RestoreRect(screen, kListColumn, layout.ReadingRow, last_column, layout.CoreRow - 1, copy);
  }
  FillRect(screen, kListColumn, layout.CoreRow, last_column, layout.CoreRow, ' ',
           layout.ScreenAttribute);
}

void ResetStatusCounters(Display& display) { display.status.counters = {}; }

void SetStatusTotals(Display& display, int32_t total_bytes, uint32_t total_files) {
  display.status.totalBytes = static_cast<uint32_t>(std::max<int32_t>(total_bytes, 0));
  display.status.totalFiles = total_files;
}

void SetStatus(Display& display, int status_number) {
  StatusState& state = display.status;
  if (status_number != state.CurrentStatus && display.line.StatusWidth != kPromptWidth) {
    CloseStatusText(display);
  }
  state.CurrentStatus = status_number;
  if (!state.TotalsSet) FixTotals(display);
  if (FullScreen(display)) {
    DrawScreenBars(display);
  } else if (state.barRequest) {
    DrawConsoleBar(display);
  }
}

void ShowFileStatus(Display& display, int status_number, const std::string& name, bool bar) {
  SetStatus(display, status_number);
  const OptionState& options = display.values.options;
  if (options.quiet || (!options.helpful && bar)) {
    ShowBar(display, status_number);
  } else {
    ListName(display, status_number, name);
  }
}

void ListFileStatus(Display& display, int status_number, const std::string& name) {
  SetStatus(display, status_number);
  ListName(display, status_number, name);
}

void AddProgress(Display& display, uint32_t amount, bool show) {
  StatusState& state = display.status;
  StatusCounter& counter = Counter(display, state.CurrentStatus);
  // Held at the largest count rather than wrapping back to an empty bar.
  const uint64_t done = uint64_t{counter.done} + amount;
  counter.done = static_cast<uint32_t>(std::min<uint64_t>(done, UINT32_MAX));
  if (FullScreen(display)) return DrawScreenBars(display);
  if (!show) return;
  const uint16_t width = display.line.StatusWidth;
  if (width == 0 || width == kPromptWidth) {
    WriteMessage(display, "\\n");
    state.barRequest = true;
    SetStatus(display, state.CurrentStatus);
    state.barRequest = false;
    return;
  }
  const uint32_t step = BarStep(counter);
  if (step == state.BarPosition) return;
  WriteMessage(display, "%s", {BarCells(step)});
  state.BarPosition = static_cast<uint16_t>(step);
}

namespace {

// How many of the next pieces (at most most of them) leave the counter's
// bar at its step.
uint64_t PiecesWithinStep(const StatusCounter& counter, uint32_t piece, uint64_t most) {
  const uint32_t step = BarStep(counter);
  if (counter.total == 0 || step >= kBarSteps) return most;
  // The least count at the next step; a count held at UINT32_MAX below
  // it never gets there.
  const uint64_t next = ((uint64_t{step} + 1) * counter.total + kBarSteps - 1) / kBarSteps;
  if (next > UINT32_MAX) return most;
  return std::min<uint64_t>(most, (next - 1 - counter.done) / piece);
}

}  // namespace

void AddPieces(Display& display, uint32_t amount, uint32_t piece, bool show) {
  StatusState& state = display.status;
  StatusCounter& counter = Counter(display, state.CurrentStatus);
  const uint16_t width = display.line.StatusWidth;
  // Only a piece that moves the console bar shows; where every piece shows
  // (the full-screen bars, a bar line drawn afresh for each), each is
  // counted on its own.
  const bool quiet = !FullScreen(display) && (!show || (width != 0 && width != kPromptWidth));
  while (amount > 0) {
    if (quiet && (!show || BarStep(counter) == state.BarPosition)) {
      const uint64_t pieces = PiecesWithinStep(counter, piece, amount / piece);
      counter.done =
          static_cast<uint32_t>(std::min<uint64_t>(counter.done + pieces * piece, UINT32_MAX));
      amount -= static_cast<uint32_t>(pieces * piece);
      if (amount == 0) break;
    }
    const uint32_t size = std::min(amount, piece);
    AddProgress(display, size, show);
    amount -= size;
  }
}

void SaveWriteProgress(Display& display) {
  StatusCounter& writing = Counter(display, status::kWriting);
  writing.saved = writing.done;
}

void RestoreWriteProgress(Display& display) {
  StatusCounter& writing = Counter(display, status::kWriting);
  writing.done = writing.saved;
}

void ShowMemory(Display& display) {
  const int32_t available =
      static_cast<int32_t>(FreeMemory(display.runtime) - display.values.MemoryReserve);
  const size_t digits = NumberText(available).size();
  const std::string core = FitRight("Core", digits, ' ');
  WriteMessage(display, "\\nMemory available: %s\\n", {core});
  const std::string format =
      std::string(18, ' ') + "%" + NumberText(int32_t(digits)) + "d bytes\\n";
  WriteMessage(display, format, {available});
  display.line.StatusWidth = kPromptWidth;
}

}  // namespace frx
