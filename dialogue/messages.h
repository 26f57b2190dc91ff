// Error codes, their message texts, and the error displays.
#pragma once

#include <cstdint>
#include <string>

#include "support/run_values.h"

namespace frx {

struct Dialogue;

// The program's own code for a source tree deeper than a scan follows.
constexpr int16_t kTreeTooDeep = -13;
// A source whose size is no longer the one it was catalogued with.
constexpr int16_t kSourceChanged = -14;
// A destination file that cannot be completed without a gap.
constexpr int16_t kTargetIncomplete = -15;
// A source or destination path longer than DOS paths are: cut to fit, it
// would name another file or directory.
constexpr int16_t kPathTooLong = -16;

// Records exit_code::kError unless an exit code is recorded already.
void RecordErrorExit(RunValues& values);
// The message text of an error code ("Unknown error #N" when unlisted).
std::string MessageText(int16_t code);
// Shows "\gFatal Error: text (context)\n" and records exit code 4 if none.
void ShowError(Dialogue& dialogue, int16_t code, const std::string& context);
// Shows a list error ("\gFatal Error: text\n") and records exit code 4.
void ShowListError(Dialogue& dialogue, int16_t code);

}  // namespace frx
