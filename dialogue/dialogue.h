// The dialogue subsystem as the program drives it: key input from DOS, the
// display it writes to, the run's values that answers switch (overwrite,
// update) and errors record (the exit code), the drive table that tells a
// removable destination from a fixed one, and the label operations' state.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "platform/dos.h"
#include "support/dos_services.h"
#include "support/run_values.h"

namespace frx {

// What a volume label search leaves for the deletion or rewrite that
// follows it directly.
struct LabelState {
  bool BootHasLabel = false;    // the boot record read last has a label field
  uint8_t LabelDriveIndex = 0;  // the drive of that boot record, 0 = A
  // The label search area: whether the directory search found a label
  // entry, and on which drive (0 = current, 1 = A); whether it answered at
  // all (found or none) rather than failing.
  bool entryFound = false;
  uint8_t entryDrive = 0;
  bool entryKnown = false;
};

struct Dialogue {
  Dialogue(platform::Dos& d, Display& disp, RunValues& v, const DriveTable& t)
      : dos(d), display(disp), values(v), drives(t) {}

  platform::Dos& dos;
  Display& display;
  RunValues& values;
  const DriveTable& drives;
  LabelState label;
};

}  // namespace frx
