#include "driver/banner.h"

#include <string>

#include "display/formatter.h"
#include "driver/run.h"

namespace frx {

void PrintBanner(Run& run) {
  const std::string version = FormatReal(run.display.output.Locale(), "##.##", 2.0);
  WriteFormatted(run.display.output, run.BannerHandle, "Ferry Transfer Utility  Version %s-DPMI\\n",
                 {version});
  const std::string x = "X";
  WriteFormatted(run.display.output, run.BannerHandle,
                 "Use FR%s %c? for help and see documentation for disclaimers\\n",
                 {x, run.values.SwitchChar});
}

}  // namespace frx
