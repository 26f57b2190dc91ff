/*
 * Formats the version number first, then writes the title line and the help hint, both through
 * WriteFormatted to the handle it is given.
 */
#include "driver/banner.h"

#include <string>

namespace frx {

void PrintBanner(Output& output, uint16_t handle, char switch_char) {
  const std::string version = FormatReal(output.Locale(), "##.##", 2.0);
  WriteFormatted(output, handle, "Ferry Transfer Utility  Version %s-DPMI\\n", {version});
  const std::string x = "X";
  WriteFormatted(output, handle, "Use FR%s %c? for help and see documentation for disclaimers\\n",
                 {x, switch_char});
}

}  // namespace frx
