#include "engine/passes.h"

#include <memory>
#include <optional>
#include <string>

#include "dialogue/disk_handling.h"
#include "dialogue/messages.h"
#include "dialogue/prompts.h"
#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "display/status.h"
#include "engine/destination.h"
#include "engine/destinations.h"
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "engine/pending_files.h"
#include "engine/reading.h"
#include "engine/run_files_watch.h"
#include "engine/writing.h"
#include "support/text.h"

namespace frx {

namespace {

constexpr size_t kMaxTypedPath = 79;

bool NoFilesFound(Engine& engine) {
  if (engine.options().fullScreen) ToMessageRow(engine.display(), -1);
  WriteMessage(engine.display(), "\\nNo files found\\n");
  engine.values.ExitCode = exit_code::kNoFiles;
  return false;
}

// Empties the per-destination set of started files; packs the others.
void EndOfPass(Engine& engine) {
  *engine.catalogue.StartedTargets = TextSet(kCatalogueCapacity, kListGrowth);
}

// A new disk is in the destination's drive: the accounts start again on it.
void TakeNewDisk(Engine& engine, Destination& destination) {
  engine.destinations.TakeNewDisk(destination);
  RunFilesWatch watch(engine, destination.path());
  FormatOffer(engine.dialogue, destination.path(), destination.newDisk(), false, &watch);
  destination.ComputeSpace(engine);
}

// Writes one piece; a file that does not fit asks for another disk until
// it fits. False stops the destination.
bool WriteOne(Engine& engine, Destination& destination, const FileChunk& piece) {
  PieceOutcome outcome = destination.Write(engine, piece);
  while (outcome == PieceOutcome::kNoRoom && engine.values.ExitCode == 0) {
    RunFilesWatch watch(engine, destination.path());
    if (DiskFullDialogue(engine.dialogue, destination.target(), destination.path(),
                         destination.drive(), &watch) == DiskFullAnswer::kQuit) {
      engine.values.ExitCode = exit_code::kGaveUp;
      return false;
    }
    TakeNewDisk(engine, destination);
    if (!destination.Ensure(engine)) return true;
    outcome = destination.Write(engine, piece);
  }
  return outcome == PieceOutcome::kWritten || outcome == PieceOutcome::kLeft;
}

// Writes every piece held to the destination; true unless a piece stopped
// it.
bool WriteDestination(Engine& engine, Destination& destination) {
  RestoreWriteProgress(engine.display());
  if (engine.options().waitKey && !engine.options().fill) {
    ToMessagePlace(engine.display());
    WriteMessage(engine.display(), "\\gHave destination ready and ");
    PressAnyKey(engine.dialogue, "begin writing files", KeyPause::kSentence);
  }
  destination.SetPath(Cut(DirWithSlash(FullPath(engine.dos, destination.path())), kMaxPath));
  if (!engine.options().fill) {
    RunFilesWatch watch(engine, destination.path());
    FormatOffer(engine.dialogue, destination.path(), destination.newDisk(), false, &watch);
  }
  destination.ComputeSpace(engine);
  destination.ForgetKnownDirs();
  bool stopped = !destination.Ensure(engine);
  if (engine.options().volumeLabel && !stopped)
    SetVolumeLabel(engine.dialogue, destination.drive(), engine.copy.VolumeLabel);
  for (auto& piece : *engine.catalogue.ChunkList) {
    if (stopped) break;
    stopped = !WriteOne(engine, destination, *piece);
  }
  if (!destination.Close(engine)) stopped = true;
  // The phase's FAT and directory sectors reach the disk in one flush; the
  // files closed in it are on the disk only once it succeeded.
  if (platform::DosError result = engine.dos.DiskReset()) {
    ShowError(engine.dialogue, result, destination.path());
    stopped = true;
  }
  // Files of this destination that cannot get their remaining pieces now
  // are not left behind looking like copies.
  if (stopped) destination.Stop(engine);
  return !stopped;
}

// Asks for a further destination, showing the one just written as the
// answer's default; the full path of the one given (ending with a
// backslash), none when the user declined.
std::optional<std::string> AnotherDestination(Engine& engine, const std::string& current) {
  ToMessagePlace(engine.display());
  WriteMessage(engine.display(), "Do you wish to copy to another destination");
  if (AskYesNo(engine.dialogue) != 'Y') return std::nullopt;
  ToMessagePlace(engine.display());
  WriteMessage(engine.display(), "Enter a new destination:\\n");
  WriteMessage(engine.display(), "%s\\r", {current});
  std::string line = ReadAnswerLine(engine.dos, kMaxTypedPath);
  if (engine.options().fullScreen) ClearPromptLines(engine.display());
  return DirWithSlash(FullPath(engine.dos, line.empty() ? current : DirWithSlash(line)));
}

// The pending file that fits best on the disk in the drive. Looking at a
// directory's entries may take space for what it holds already; the
// search is then made again with what is left.
int BestFit(Engine& engine, Destination& destination, const PendingFiles& pending) {
  const auto grows = [&](const FileEntry& entry) {
    return destination.EntryCost(engine, entry) > 0;
  };
  int64_t free_space = 0;
  int chosen = -1;
  do {
    free_space = destination.freeSpace();
    chosen = pending.BestFit(free_space, destination.rootEntriesFree() != 0,
                             destination.clusterSize(), grows);
  } while (destination.freeSpace() != free_space);
  return chosen;
}

}  // namespace

bool PlainPass(Engine& engine) {
  Catalogue& catalogue = engine.catalogue;
  if (catalogue.FileList->empty() && engine.options().emptyDirs && !catalogue.DirList->empty())
    return true;
  bool result = catalogue.FileList->empty() ? NoFilesFound(engine) : true;
  if (engine.options().move) engine.destinations.first().ComputeSpace(engine);
  const MakeRoom make_room = [&engine] { return WritePhase(engine); };
  for (const auto& entry : *catalogue.FileList) {
    result = ReadFile(engine, *entry, make_room) != FileOutcome::kStop;
    if (!result) break;
  }
  EndOfPass(engine);
  return result;
}

bool FillPass(Engine& engine) {
  PendingFiles pending(*engine.catalogue.FileList);
  const MakeRoom make_room = [&engine] { return WritePhase(engine); };
  Destination& destination = engine.destinations.first();
  destination.SetNewDisk(true);
  RunFilesWatch watch(engine, destination.path());
  FormatOffer(engine.dialogue, destination.path(), destination.newDisk(), false, &watch);
  destination.ComputeSpace(engine);
  if (pending.empty()) return NoFilesFound(engine);
  bool result = true;
  while (result && !pending.empty()) {
    const int chosen = BestFit(engine, destination, pending);
    if (chosen < 0) {
      result = WritePhase(engine);
      if (!result) break;
      if (DiskFullDialogue(engine.dialogue, destination.path(), destination.path(),
                           destination.drive(), &watch) == DiskFullAnswer::kQuit) {
        engine.values.ExitCode = exit_code::kGaveUp;
        result = false;
        break;
      }
      TakeNewDisk(engine, destination);
      continue;
    }
    const FileEntry& entry = pending.EntryOf(static_cast<size_t>(chosen));
    const FileOutcome outcome = ReadFile(engine, entry, make_room);
    result = outcome != FileOutcome::kStop;
    if (outcome == FileOutcome::kRead) {
      destination.Reserve(engine, entry);
    }
    pending.Remove(static_cast<size_t>(chosen));
  }
  return result;
}

bool WritePhase(Engine& engine) {
  SaveWriteProgress(engine.display());
  Destination& first = engine.destinations.first();
  const std::string saved = first.path();
  Destination* destination = &first;
  bool result = true;
  while (true) {
    result = WriteDestination(engine, *destination);
    const std::optional<std::string> another =
        engine.options().multiDest ? AnotherDestination(engine, destination->path()) : std::nullopt;
    EndOfPass(engine);
    if (!another) break;
    // A destination too deep for the catalogued paths ends the run there.
    if (!DestinationFits(engine, *another)) {
      result = false;
      break;
    }
    destination = &engine.destinations.At(Cut(*another, kMaxPath));
    destination->ExpectNewDisk();
  }
  first.SetPath(saved);
  // Only the file still being read gets pieces in a later writing phase.
  const EntryList<FileChunk>& pieces = *engine.catalogue.ChunkList;
  const FileChunk* last = pieces.empty() ? nullptr : &pieces[pieces.size() - 1];
  engine.destinations.EndWritingPhase(engine, last && !last->Last() ? &last->Entry() : nullptr);
  engine.catalogue.ChunkList->Clear();
  return result;
}

void ListMissed(Engine& engine) {
  NewLine(engine.display());
  if (engine.catalogue.FileList) {
    const TextSet* handled = engine.catalogue.HandledNames.get();
    for (const auto& entry : *engine.catalogue.FileList) {
      if (handled && handled->Contains(entry->RelPath())) continue;
      ListFileStatus(engine.display(), status::kMissed, Cut(entry->SourcePath(), kMaxPath));
    }
  }
  ClearStatusLine(engine.display());
}

}  // namespace frx
