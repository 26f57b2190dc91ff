#include "engine/erase.h"

#include "dialogue/messages.h"
#include "dialogue/prompts.h"
#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "display/status.h"
#include "engine/destinations.h"
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "support/text.h"

namespace frx {

namespace {

// Counts one file on the bar. Only bar mode (not helpful) has a console
// bar; in list mode the names stand on the line and must not be written
// over.
void CountOne(Engine& engine) {
  SetStatus(engine.display(), status::kErasing);
  AddProgress(engine.display(), 1, !engine.options().helpful);
}

// Deletes a source the system lets the program write; a read-only one
// stays, silently.
void EraseSource(Engine& engine, const std::string& source) {
  uint16_t handle = 0;
  if (engine.dos.Open(source, platform::open_mode::kReadWrite, handle) != 0) return;
  engine.dos.Close(handle);
  engine.dos.Delete(source);
}

void EraseOne(Engine& engine, const FileEntry& entry, const ErasableSources& erasable) {
  const std::string source = FullPath(engine.dos, entry.SourcePath());
  platform::FindRecord found;
  const bool exists = engine.dos.FindFirst(source, kAnyAttributes, found) == 0;
  // Only a source whose data reached the destination (or whose equal or
  // newer copy stands there) is erased; one whose destination file
  // another source took over is kept and named.
  if (!erasable.held.count(&entry) || !exists) {
    if (exists && erasable.superseded.count(&entry))
      ListFileStatus(engine.display(), status::kMissed, source);
    return CountOne(engine);
  }
  // The file at the source's path now is not the one that was read: it
  // differs, it is another host file, the same one written since (its
  // change time, which a rewrite keeping the size and the date-time moves
  // too; the archive-clearing command moves it itself), or another disk is
  // in its drive.
  const platform::HostStamp& read = entry.Found().host;
  if (static_cast<int64_t>(found.size) != entry.Found().size ||
      found.dateTime != entry.Found().dateTime || found.host.device != read.device ||
      found.host.file != read.file ||
      (!engine.options().clearArchive && found.host.changed != read.changed) ||
      !engine.copy.sourceDisks.OnItsDisk(engine.dialogue, entry, source)) {
    ShowError(engine.dialogue, kSourceChanged, source);
    return CountOne(engine);
  }
  if (engine.options().promptEach) {
    ToMessagePlace(engine.display(), false);
    WriteMessage(engine.display(), "Erase %s", {source});
    if (AskYesNo(engine.dialogue) == 'N') return;
    SetStatus(engine.display(), status::kErasing);
  }
  ShowFileStatus(engine.display(), status::kErasing, source, true);
  EraseSource(engine, source);
  CountOne(engine);
}

}  // namespace

bool ErasePhase(Engine& engine) {
  if (engine.catalogue.FileList->empty()) return true;
  if (engine.destinations.AnyStopped()) return true;
  if (engine.options().waitKey) {
    if (engine.options().fullScreen) ToMessageRow(engine.display(), -1);
    WriteMessage(engine.display(), "\\n\\gHave all sources ready and ");
    PressAnyKey(engine.dialogue, "begin erasing files", KeyPause::kSentence);
  }
  const ErasableSources erasable = engine.holders.Erasable();
  for (const auto& entry : *engine.catalogue.FileList) EraseOne(engine, *entry, erasable);
  ClearStatusLine(engine.display());
  return true;
}

}  // namespace frx
