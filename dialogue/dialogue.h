// The dialogue subsystem as the program drives it: key input from DOS, the
// display it writes to, the run's values that answers switch (overwrite,
// update) and errors record (the exit code), the drive table that tells a
// removable destination from a fixed one.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "platform/dos.h"
#include "support/dos_services.h"
#include "support/run_values.h"

namespace frx {

struct Dialogue {
  Dialogue(platform::Dos& d, Display& disp, RunValues& v, const DriveTable& t)
      : dos(d), display(disp), values(v), drives(t) {}

  platform::Dos& dos;
  Display& display;
  RunValues& values;
  const DriveTable& drives;
};

}  // namespace frx
