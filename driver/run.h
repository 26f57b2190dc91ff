// One run of the program: every piece of state the subsystems share, owned
// here and passed by reference, around the machine the run uses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "dialogue/prompts.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "driver/config.h"
#include "driver/options.h"
#include "driver/tokenizer.h"
#include "engine/catalogue.h"
#include "platform/machine.h"
#include "support/dos_services.h"
#include "support/text_list.h"

namespace frx {

struct Run {
  explicit Run(platform::Machine& m) : machine(m) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  platform::Dos& dos() { return machine.dos; }
  // Free memory as the program's 32-bit arithmetic sees it (held at the
  // largest positive 32-bit value).
  uint32_t FreeMemory() {
    return static_cast<uint32_t>(std::min<uint64_t>(machine.runtime.FreeMemory(), INT32_MAX));
  }

  platform::Machine& machine;

  // Driver state.
  uint16_t ExitCode = 0;
  bool Proceed = true;
  char SwitchChar = '/';
  uint16_t BannerHandle = platform::kStdErr;
  uint32_t StartMemory = 0;
  uint32_t MemoryReserve = 32768;
  std::unique_ptr<platform::MemoryBlock> IOBuffer;
  uint8_t ScreenAttribute = 0x07;
  uint16_t CoreRow = 0;
  uint16_t ReadingRow = 0;
  uint16_t ListRow = 0;
  uint16_t MessageRow = 0;
  uint16_t DosVersionValue = 0;  // the true DOS version, read at start-up

  OptionState options;

  // The shared lists, created and disposed of by the driver in its order.
  std::unique_ptr<SortedTextList> SourceList;
  std::unique_ptr<SortedTextList> ExcludeNameList;
  std::unique_ptr<SortedTextList> IncludeNameList;
  std::unique_ptr<EntryList<FileEntry>> FileList;
  std::unique_ptr<DirDepthList> DirList;
  std::unique_ptr<SortedTextList> StartedTargets;
  std::unique_ptr<EntryList<FileChunk>> ChunkList;
  std::unique_ptr<SortedTextList> SkippedTargets;
  std::unique_ptr<SortedTextList> HandledNames;

  // Subsystem state.
  DriveTable driveTable;
  LocaleState locale;
  ScreenState screen;
  ConsoleLine line;
  WordState words;
  ConfigState config;
};

}  // namespace frx
