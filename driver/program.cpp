#include "driver/program.h"

#include <cstdint>
#include <new>
#include <string>

#include "dialogue/messages.h"
#include "dialogue/prompts.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "display/status.h"
#include "driver/banner.h"
#include "driver/help.h"
#include "driver/interpret.h"
#include "driver/memory_env.h"
#include "driver/run.h"
#include "engine/phases.h"
#include "platform/process.h"
#include "support/diet.h"
#include "support/dos_services.h"

namespace frx {
namespace {

constexpr uint32_t kIOBufferSize = 32768;
constexpr size_t kListCapacity = 16;
constexpr size_t kCatalogueCapacity = 128;
constexpr size_t kGrowth = 16;

void StartUp(Run& run) {
  ApplyNo386(run);
  // Failed block allocations answer "none" from the start (AllocateBlock
  // gives nullptr); the memory manager of the main sequence keeps that.
  ReadSwitchChar(run);
  DetectScreen(run);
  run.DosVersionValue = DosVersion(run);
  ResetStatusCounters(run);
  DetectDiet(run);
}

// The first parameter of the command tail, split at blanks as the system
// splits it for the program's own use.
std::string FirstParameter(Run& run) {
  const std::string tail = run.dos().GetCommandTail();
  const size_t begin = tail.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const size_t end = tail.find_first_of(" \t", begin);
  return tail.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

void CreateLists(Run& run) {
  run.SourceList = std::make_unique<SortedTextList>(kListCapacity, kGrowth);
  run.ExcludeNameList = std::make_unique<SortedTextList>(kListCapacity, kGrowth);
  run.IncludeNameList = std::make_unique<SortedTextList>(kListCapacity, kGrowth);
  run.FileList = std::make_unique<EntryList<FileEntry>>(kCatalogueCapacity, kGrowth);
  run.DirList = std::make_unique<DirDepthList>(kCatalogueCapacity, kGrowth);
  run.StartedTargets = std::make_unique<SortedTextList>(kCatalogueCapacity, kGrowth);
  run.ChunkList = std::make_unique<EntryList<FileChunk>>(kCatalogueCapacity, kGrowth);
}

void CreateNameSets(Run& run) {
  const size_t entries = run.FileList->size();
  run.SkippedTargets = std::make_unique<SortedTextList>(entries, 0);
  run.HandledNames = std::make_unique<SortedTextList>(entries, 0);
}

void DisposeLists(Run& run) {
  run.ChunkList.reset();
  run.DirList.reset();
  run.FileList.reset();
  run.StartedTargets.reset();
  run.SkippedTargets.reset();
  run.IncludeNameList.reset();
  run.ExcludeNameList.reset();
  run.SourceList.reset();
  run.HandledNames.reset();
}

void AllocateIOBuffer(Run& run) {
  run.IOBuffer = run.machine.runtime.AllocateBlock(kIOBufferSize);
  if (run.IOBuffer) return;
  // The reading and writing phases need the buffer: without it the run
  // cannot copy anything.
  ShowError(run, 8, "");
  throw platform::ProcessExit{run.ExitCode};
}

// Learns the attribute the console uses for ordinary DOS output, so direct
// screen writes match it.
void ProbeScreenAttribute(Run& run) {
  int column = 1, row = 1;
  GetCursor(run, column, row);
  uint16_t saved = 0;
  run.machine.bios.ReadVideo(run.screen.VideoSegment, 0, &saved, 1);
  SetCursor(run, 1, 1);
  WriteFormatted(run, platform::kStdErr, " ");
  uint16_t probed = 0;
  run.machine.bios.ReadVideo(run.screen.VideoSegment, 0, &probed, 1);
  run.ScreenAttribute = static_cast<uint8_t>(probed >> 8);
  run.machine.bios.WriteVideo(run.screen.VideoSegment, 0, &saved, 1);
  SetCursor(run, column, row);
}

void PrintScreenLabels(Run& run) {
  WriteFormatted(run, platform::kStdErr, "\\nReading\\nWriting\\n");
  if (run.options.move) WriteFormatted(run, platform::kStdErr, "Erasing\\n");
  WriteFormatted(run, platform::kStdErr, "\\nCore\\n");
  WriteFormatted(run, platform::kStdErr, "\\n\\n\\n");
  int column = 1, row = 1;
  GetCursor(run, column, row);
  run.CoreRow = static_cast<uint16_t>(row - 4);
  run.ReadingRow = static_cast<uint16_t>(run.options.move ? row - 8 : row - 7);
  run.ListRow = static_cast<uint16_t>(run.ReadingRow - 1);
  run.MessageRow = static_cast<uint16_t>(row - 2);
}

void CopyPhases(Run& run) {
  CreateNameSets(run);
  if (run.options.fullScreen) PrintScreenLabels(run);
  SetStatus(run, status::kCore);
  run.MemoryReserve = (run.StartMemory - run.FreeMemory()) * 2;
  run.Proceed = run.options.fill ? FillPass(run) : PlainPass(run);
  if (run.Proceed) run.Proceed = WritePhase(run);
}

void MainSequence(Run& run) {
  if (FirstParameter(run) == "?") {
    ShowHelp(run);
    throw platform::ProcessExit{4};
  }
  CreateLists(run);
  BuildDriveTable(run);
  InterpretCommand(run);
  SetUpSwapFile(run);
  AllocateIOBuffer(run);
  if (run.options.pretendWindows) PretendWindows(run);
  PrintBanner(run);
  run.StartMemory = run.FreeMemory();
  if ((run.options.helpful && !run.options.quiet) || run.options.showMemory) ShowMemory(run);
  if (run.options.fullScreen) ProbeScreenAttribute(run);

  run.Proceed = Evaluate(run);
  if (run.Proceed) CopyPhases(run);
  if (run.Proceed && run.options.move) ErasePhase(run);
  if (run.options.listNotCopied) ListMissed(run);
  if (run.Proceed) {
    if (run.options.fullScreen) {
      ClearPromptLines(run);
    } else {
      ClearStatusLine(run);
    }
    WriteFormatted(run, platform::kStdErr, "Done copying.\\n");
  }

  DisposeLists(run);
  ClearDirPool(run);
  run.IOBuffer.reset();
  CloseSwapFile(run);
}

}  // namespace

uint16_t RunProgram(Run& run) {
  try {
    StartUp(run);
    MainSequence(run);
  } catch (const platform::ProcessExit& exit) {
    return exit.code;
  } catch (const std::bad_alloc&) {
    WriteFormatted(run, platform::kStdErr, "\\nRuntime error 203: heap overflow\\n");
    return platform::kHeapOverflowExitCode;
  }
  return run.ExitCode;
}

}  // namespace frx
