// The status and progress display.
#pragma once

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
}  // namespace status

// Clears the display state at start-up.
void ResetStatusCounters(Display& display);
// Switches the current status word.
void SetStatus(Display& display, int status_number);
// Shows the status word with a file name (or, where bar is allowed, a
// progress bar line).
void ShowFileStatus(Display& display, int status_number, const std::string& name, bool bar);
// Adds an amount to the current status's count and updates its bar.
void AddProgress(Display& display, uint32_t amount, bool show);
// Remembers and restores the writing count, so that every destination of
// one writing phase counts the same bytes from the same start.
void SaveWriteProgress(Display& display);
void RestoreWriteProgress(Display& display);
// Prints the start-up memory display: the free memory less MemoryReserve.
void ShowMemory(Display& display);

}  // namespace frx
