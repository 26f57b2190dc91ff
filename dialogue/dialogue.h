// The dialogue subsystem as the program drives it: key input from DOS, the
// display it writes to, and the run's values that answers switch (overwrite,
// update) and errors record (the exit code).
#pragma once

#include "display/display.h"
#include "platform/dos.h"
#include "support/run_values.h"

namespace frx {

struct Dialogue {
  Dialogue(platform::Dos& d, Display& disp, RunValues& v) : dos(d), display(disp), values(v) {}

  platform::Dos& dos;
  Display& display;
  RunValues& values;
};

}  // namespace frx
