// The values of a run that every subsystem reads: the option state, the
// exit code, the switch character, the DOS version and the memory figures.
// The driver sets them (the options through command interpretation); any
// error display may store the exit code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/volume.h"

namespace frx {

// The exit codes of a run that ends early (0: the run went through).
namespace exit_code {
constexpr uint16_t kNoFiles = 1;  // no file was found to copy
// An error was shown, or the command was refused.
constexpr uint16_t kError = platform::kErrorExitCode;
constexpr uint16_t kGaveUp = 6;  // the copy was given up at a full disk
}  // namespace exit_code

// The attribute masks of the selection mark a plain file (one without any
// of the attribute bits) with this bit.
constexpr uint16_t kPlainFileMark = 0x80;

// Every switch and command-line result, with its defaults.
struct OptionState {
  bool quiet = false;
  bool waitKey = false;
  bool promptEach = false;
  bool overwrite = false;
  bool alwaysMakeDir = false;
  bool neverMakeDir = false;
  bool update = false;
  bool subdirs = false;
  bool emptyDirs = false;
  bool volumeLabel = false;
  bool clearArchive = false;
  bool move = false;
  bool helpful = false;
  bool listNotCopied = false;
  bool showMemory = false;
  bool multiDest = false;
  bool fill = false;
  bool fullScreen = false;
  bool form = false;
  bool std = false;
  bool pretendWindows = false;
  uint16_t includeAttr = kPlainFileMark | platform::attr::kArchive | platform::attr::kReadOnly;
  uint16_t excludeAttr = 0;
  int32_t notBefore = 0;
  int32_t notAfter = 0;
  int32_t swapSizeKB = 0;
  std::string swapDir;
  uint8_t swapDrive = 0;
  std::string DestPath;
  std::string formatProgram;
};

struct RunValues {
  uint16_t ExitCode = 0;           // 0 at start; an error display stores kError while it is 0
  char SwitchChar = '/';           // the DOS switch character, read at start-up
  uint16_t DosVersion = 0;         // the true DOS version, read at start-up
  uint32_t StartMemory = 0;        // free memory right after the banner
  uint32_t MemoryReserve = 32768;  // memory the reading phase leaves free
  OptionState options;
};

}  // namespace frx
