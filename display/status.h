// The status and progress display.
#pragma once

#include <cstdint>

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
// Prints the start-up memory display: the free memory less MemoryReserve.
void ShowMemory(Display& display);

}  // namespace frx
