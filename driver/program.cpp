#include "driver/program.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "dialogue/messages.h"
#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "display/status.h"
#include "driver/banner.h"
#include "driver/help.h"
#include "driver/interpret.h"
#include "driver/memory_env.h"
#include "driver/run.h"
#include "engine/destinations.h"
#include "engine/erase.h"
#include "engine/evaluation.h"
#include "engine/passes.h"
#include "platform/dos_error.h"
#include "platform/process.h"
#include "support/diet.h"
#include "support/dos_services.h"
#include "support/memory.h"

namespace frx {
namespace {

void StartUp(Run& run) {
  ApplyNo386(run.dos(), run.machine.runtime);
  // Failed block allocations answer "none" from the start (AllocateBlock
  // gives nullptr); the memory manager of the main sequence keeps that.
  ReadSwitchChar(run.dos(), run.values, run.driveTable);
  DetectScreen(run.display.screen);
  run.values.DosVersion = DosVersion(run.dos());
  ResetStatusCounters(run.display);
  DetectDiet(run.dos(), run.diet);
}

// The first parameter of the command tail, split at blanks as the system
// splits it for the program's own use.
std::string FirstParameter(platform::Dos& dos) {
  const std::string tail = dos.GetCommandTail();
  const size_t begin = tail.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const size_t end = tail.find_first_of(" \t", begin);
  return tail.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

void CreateLists(Selection& selection, Catalogue& catalogue) {
  selection.SourceList = std::make_unique<SortedTextList>(kSelectionCapacity, kListGrowth);
  selection.ExcludeNameList = std::make_unique<SortedTextList>(kSelectionCapacity, kListGrowth);
  selection.IncludeNameList = std::make_unique<SortedTextList>(kSelectionCapacity, kListGrowth);
  catalogue.FileList = std::make_unique<EntryList<FileEntry>>(kCatalogueCapacity, kListGrowth);
  catalogue.DirList = std::make_unique<DirDepthList>(kCatalogueCapacity, kListGrowth);
  catalogue.StartedTargets = std::make_unique<TextSet>(kCatalogueCapacity, kListGrowth);
  catalogue.ChunkList = std::make_unique<EntryList<FileChunk>>(kCatalogueCapacity, kListGrowth);
}

void CreateNameSets(Catalogue& catalogue) {
  const size_t entries = catalogue.FileList->size();
  // A declined file is noted once per destination, so with several
  // destinations the set may need more room than the catalogue has files.
  catalogue.SkippedTargets = std::make_unique<TextSet>(entries, kListGrowth);
  catalogue.HandledNames = std::make_unique<TextSet>(entries, 0);
}

void DisposeLists(Selection& selection, Catalogue& catalogue) {
  catalogue.ChunkList.reset();
  catalogue.DirList.reset();
  catalogue.FileList.reset();
  catalogue.StartedTargets.reset();
  catalogue.SkippedTargets.reset();
  selection.IncludeNameList.reset();
  selection.ExcludeNameList.reset();
  selection.SourceList.reset();
  catalogue.HandledNames.reset();
}

// Without the buffer the run cannot copy: the reading phase reports the
// first file it cannot read for lack of memory.
void AllocateIOBuffer(Catalogue& catalogue, platform::Runtime& runtime) {
  catalogue.IOBuffer = runtime.AllocateBlock(kPieceSize);
}

// Learns the attribute the console uses for ordinary DOS output, so direct
// screen writes match it.
void ProbeScreenAttribute(Display& display) {
  Screen& screen = display.screen;
  const uint16_t segment = screen.state.VideoSegment;
  int column = 1, row = 1;
  GetCursor(screen, column, row);
  uint16_t saved = 0;
  screen.bios.ReadVideo(segment, 0, &saved, 1);
  SetCursor(screen, 1, 1);
  WriteMessage(display, " ");
  uint16_t probed = 0;
  screen.bios.ReadVideo(segment, 0, &probed, 1);
  display.layout.ScreenAttribute = static_cast<uint8_t>(probed >> 8);
  screen.bios.WriteVideo(segment, 0, &saved, 1);
  SetCursor(screen, column, row);
}

void PrintScreenLabels(Display& display, bool move) {
  WriteMessage(display, "\\nReading\\nWriting\\n");
  if (move) WriteMessage(display, "Erasing\\n");
  WriteMessage(display, "\\nCore\\n");
  WriteMessage(display, "\\n\\n\\n");
  int column = 1, row = 1;
  GetCursor(display.screen, column, row);
  ScreenLayout& layout = display.layout;
  layout.CoreRow = static_cast<uint16_t>(row - 4);
  layout.ReadingRow = static_cast<uint16_t>(move ? row - 8 : row - 7);
  layout.ListRow = static_cast<uint16_t>(layout.ReadingRow - 1);
  layout.MessageRow = static_cast<uint16_t>(row - 2);
}

// Reads and writes every selected file; true when the last was written.
bool CopyPhases(Engine& engine) {
  RunValues& values = engine.values;
  CreateNameSets(engine.catalogue);
  if (values.options.fullScreen) PrintScreenLabels(engine.display(), values.options.move);
  SetStatus(engine.display(), status::kCore);
  values.MemoryReserve = (values.StartMemory - FreeMemory(engine.runtime)) * 2;
  const bool read = values.options.fill ? FillPass(engine) : PlainPass(engine);
  return read && WritePhase(engine);
}

// A source or the destination on a drive the system does not know is
// named as such before anything is read, not taken for a missing directory.
bool DrivesKnown(Dialogue& dialogue, const SortedTextList& sources,
                 const std::string& destination) {
  std::vector<std::string> paths(sources.begin(), sources.end());
  paths.push_back(destination);
  for (const std::string& path : paths) {
    std::string full;
    if (dialogue.dos.TrueName(path, full) == platform::dos_error::kInvalidDrive) {
      ShowError(dialogue, platform::dos_error::kInvalidDrive, path);
      return false;
    }
  }
  return true;
}

void MainSequence(Run& run) {
  const OptionState& options = run.values.options;
  if (FirstParameter(run.dos()) == "?") {
    ShowHelp(run.dialogue);
    throw platform::ProcessExit{exit_code::kError};
  }
  CreateLists(run.selection, run.catalogue);
  BuildDriveTable(run.dos(), run.driveTable);
  InterpretCommand({run.tokenizer, run.dialogue, run.selection, run.machine.runtime,
                    run.catalogue.VerifyBuffer});
  SetUpSwapFile(run.dos(), run.machine.runtime, run.values.options);
  AllocateIOBuffer(run.catalogue, run.machine.runtime);
  if (options.pretendWindows)
    PretendWindows(run.dos(), run.machine.interrupts, run.machine.runtime);
  PrintBanner(run.display.output, platform::kStdErr, run.values.SwitchChar);
  run.values.StartMemory = FreeMemory(run.machine.runtime);
  if ((options.helpful && !options.quiet) || options.showMemory) ShowMemory(run.display);
  if (options.fullScreen) ProbeScreenAttribute(run.display);

  const bool proceed = DrivesKnown(run.dialogue, *run.selection.SourceList, options.DestPath) &&
                       Evaluate(run.engine) && CopyPhases(run.engine);
  if (proceed && options.move) ErasePhase(run.engine);
  if (options.listNotCopied) ListMissed(run.engine);
  if (proceed) {
    if (options.fullScreen) {
      ClearPromptLines(run.display);
    } else {
      ClearStatusLine(run.display);
    }
    WriteMessage(run.display, "Done copying.\\n");
  }

  DisposeLists(run.selection, run.catalogue);
  ClearDirPool(run.catalogue);
  run.catalogue.IOBuffer.reset();
  CloseSwapFile(run.machine.runtime);
}

uint16_t Guarded(Run& run) {
  try {
    StartUp(run);
    MainSequence(run);
  } catch (const platform::ProcessExit& exit) {
    return exit.code;
  } catch (const CollectionError& error) {
    ShowListError(run.dialogue, error.code);
    return run.values.ExitCode;
  } catch (const std::bad_alloc&) {
    WriteMessage(run.display, "\\nRuntime error 203: heap overflow\\n");
    return platform::kHeapOverflowExitCode;
  }
  return run.values.ExitCode;
}

}  // namespace

uint16_t RunProgram(Run& run) {
  const uint16_t code = Guarded(run);
  // Files begun at a destination and not completed are not left behind
  // when the run stops in the middle.
  run.destinations.DiscardPartial(run.engine);
  return code;
}

}  // namespace frx
