#include "driver/help.h"

#include "driver/banner.h"
#include "driver/run.h"

namespace frx {

// For now the help screen is the banner on standard output; the paged
// command list follows it once written.
void ShowHelp(Run& run) {
  run.BannerHandle = platform::kStdOut;
  PrintBanner(run.display.output, run.BannerHandle, run.values.SwitchChar);
}

}  // namespace frx
