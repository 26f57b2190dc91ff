// The display subsystem as the program drives it: the message output, the
// screen, the full-screen layout, the console line and the status display,
// over the runtime (screen copies, free memory) and the run's values it
// reads.
#pragma once

#include <cstdint>

#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "display/status.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "support/run_values.h"

namespace frx {

// The rows of the full-screen layout and the attribute the console writes
// with, set by the driver; only meaningful with the full-screen display.
struct ScreenLayout {
  uint8_t ScreenAttribute = 0x07;
  uint16_t CoreRow = 0;
  uint16_t ReadingRow = 0;
  uint16_t ListRow = 0;
  uint16_t MessageRow = 0;
};

struct Display {
  Display(platform::Dos& dos, platform::Bios& bios, platform::Runtime& r, const RunValues& v)
      : output(dos), screen(bios), runtime(r), values(v) {}
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  Output output;
  Screen screen;
  ScreenLayout layout;
  ConsoleLine line;
  StatusState status;
  platform::Runtime& runtime;
  const RunValues& values;
};

}  // namespace frx
