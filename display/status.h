// The status and progress display: a status word with the names of the
// files handled, or a ten-cell progress bar, on the console line; in
// full-screen mode bars beside fixed labels and a scrolling file list at
// the right of the screen. Also the start-up memory display.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace frx {

struct Display;

// The status numbers.
namespace status {
constexpr int kWriting = 0;
constexpr int kReading = 1;
constexpr int kErasing = 2;
constexpr int kSkipped = 3;
constexpr int kMoving = 4;
constexpr int kMissed = 5;
constexpr int kNone = 6;
constexpr int kCore = 7;
constexpr int kCount = 8;
}  // namespace status

// The status words, by status number.
inline const std::array<std::string, status::kCount> StatusWords = {
    "Writing", "Reading", "Erasing", "Skipped", "Moving", "Missed", "None", "Core"};

// The amounts of one status and the row of its full-screen bar.
struct StatusCounter {
  uint32_t done =
      0;  // handled so far (bytes or files); for Core the free memory at the last redraw
  uint32_t saved = 0;  // a remembered copy of done (Writing only)
  uint32_t total = 0;  // the amount that means 100 %; 0 gives an empty bar
  uint8_t row = 0;     // full-screen row of the bar; 0 = no bar
};

struct StatusState {
  std::array<StatusCounter, status::kCount> counters;
  int CurrentStatus = status::kNone;
  bool TotalsSet = false;    // the totals and rows are fixed (by the first SetStatus)
  uint16_t BarPosition = 0;  // the step (0-30) the console bar shows
  bool barRequest = false;   // a fresh console bar line is to be drawn
  // The evaluation's totals, handed over when it ends; the first SetStatus
  // makes them the bars' 100 %.
  uint32_t totalBytes = 0;
  uint32_t totalFiles = 0;
};

// Clears the eight status counters (start-up).
void ResetStatusCounters(Display& display);
// Hands the evaluation's totals (bytes and files) to the display.
void SetStatusTotals(Display& display, int32_t total_bytes, uint32_t total_files);
// Switches the current status; a change closes the status text on the line
// unless a prompt or message stands there. The first call fixes every
// total and bar row for the rest of the run.
void SetStatus(Display& display, int status_number);
// Shows the status word with a file name in the list, or (where the bar is
// allowed, or always when quiet) a progress bar line.
void ShowFileStatus(Display& display, int status_number, const std::string& name, bool bar);
// Shows the status word with a file name in the list, quiet or not (what
// must be read, such as a file that was not copied).
void ListFileStatus(Display& display, int status_number, const std::string& name);
// Adds an amount to the current status's count and updates its bar; show
// says whether the console bar is to follow it.
void AddProgress(Display& display, uint32_t amount, bool show);
// AddProgress for each piece of piece bytes (the last one shorter) that
// amount is made of, one after another, at the cost of the ones that show.
void AddPieces(Display& display, uint32_t amount, uint32_t piece, bool show);
// Remembers and restores the writing count, so that every destination of
// one writing phase counts the same bytes from the same start.
void SaveWriteProgress(Display& display);
void RestoreWriteProgress(Display& display);
// Full-screen mode: the file list goes on at its next row; past Core's row
// the list area scrolls up by one row.
void NextListLine(Display& display);
// Prints the start-up memory display: the free memory less MemoryReserve,
// its last digit under the last letter of "Core".
void ShowMemory(Display& display);

}  // namespace frx
