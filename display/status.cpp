#include "display/status.h"

#include <cstdint>
#include <string>

#include "display/formatter.h"
#include "driver/run.h"
#include "support/text.h"

namespace frx {

// The status counters and bars come with the copy engine; until then the
// display has no state to clear or switch.
void ResetStatusCounters(Run&) {}

void SetStatus(Run&, int) {}

void ShowMemory(Run& run) {
  const int32_t available = static_cast<int32_t>(run.FreeMemory() - run.MemoryReserve);
  const size_t digits = NumberText(available).size();
  const std::string core = FitRight("Core", digits, ' ');
  WriteFormatted(run, platform::kStdErr, "\\nMemory available: %s\\n", {core});
  const std::string format =
      std::string(18, ' ') + "%" + NumberText(int32_t(digits)) + "d bytes\\n";
  WriteFormatted(run, platform::kStdErr, format, {available});
  run.line.StatusWidth = 255;
}

}  // namespace frx
