#include "display/status.h"

#include <cstdint>
#include <string>

#include "display/display.h"
#include "support/memory.h"
#include "support/text.h"

namespace frx {

// The status counters and bars come with the copy engine; until then the
// display has no state to clear or switch.
void ResetStatusCounters(Display&) {}

void SetStatus(Display&, int) {}

void ShowFileStatus(Display&, int, const std::string&, bool) {}

void AddProgress(Display&, uint32_t, bool) {}

void SaveWriteProgress(Display&) {}

void RestoreWriteProgress(Display&) {}

void ShowMemory(Display& display) {
  const int32_t available =
      static_cast<int32_t>(FreeMemory(display.runtime) - display.values.MemoryReserve);
  const size_t digits = NumberText(available).size();
  const std::string core = FitRight("Core", digits, ' ');
  WriteFormatted(display.output, platform::kStdErr, "\\nMemory available: %s\\n", {core});
  const std::string format =
      std::string(18, ' ') + "%" + NumberText(int32_t(digits)) + "d bytes\\n";
  WriteFormatted(display.output, platform::kStdErr, format, {available});
  display.line.StatusWidth = kPromptWidth;
}

}  // namespace frx
