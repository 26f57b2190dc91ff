#include "driver/banner.h"

#include <string>

#include "display/formatter.h"
#include "driver/run.h"

namespace frx {

void PrintBanner(Run& run) {
  const std::string version = FormatReal(run, "##.##", 2.0);
  WriteFormatted(run, run.BannerHandle, "Ferry Transfer Utility  Version %s-DPMI\\n", {version});
  const std::string x = "X";
  WriteFormatted(run, run.BannerHandle,
                 "Use FR%s %c? for help and see documentation for disclaimers\\n",
                 {x, run.SwitchChar});
}

}  // namespace frx
