// The global option state: every switch and command-line result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime.h"

namespace frx {

// Cannot be copied, because VerifyBuffer is the sole owner of its block; pass it by reference.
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
  // /A takes bit 80h out of this mask, leaving 21h.
  uint16_t includeAttr = 0x00A1;
  uint16_t excludeAttr = 0;
  // Packed DOS date in the high word; /D- returns it to 0.
  int32_t notBefore = 0;
  int32_t notAfter = 0;
  // At 0, SetUpSwapFile requests no swap file.
  int32_t swapSizeKB = 0;
  std::string swapDir;
  // Counts from A: as 1, so C: is 3; 0 means none chosen.
  uint8_t swapDrive = 0;
  std::unique_ptr<platform::MemoryBlock> VerifyBuffer;
  std::string DestPath;
  std::string formatProgram;
};

}  // namespace frx
