/*
 * Before notes the disk in the drive and the run's files on it; After must follow it and checks
 * those files against that disk. The target list links the two, and when it is empty After does
 * nothing. A file that fails the check is dropped from the engine's holders, and the run's exit
 * becomes an error.
 */
#include "engine/run_files_watch.h"

#include "dialogue/messages.h"
#include "display/status.h"
#include "engine/engine.h"
#include "support/text.h"

namespace frx {

RunFilesWatch::RunFilesWatch(Engine& engine, const std::string& destination) : engine_(engine) {
  const std::string full = UpperCase(FullPath(engine.dos, destination));
  if (full.size() >= 2 && full[1] == ':' && full[0] >= 'A' && full[0] <= 'Z') letter_ = full[0];
}

bool RunFilesWatch::Before() {
  targets_.clear();
  if (letter_ == 0) return false;
  const uint8_t drive = static_cast<uint8_t>(letter_ - 'A' + 1);
  disk_ = DiskIn(engine_.dialogue, drive);
  targets_ = engine_.holders.On(letter_, disk_);
  hold_ = targets_.empty() ? nullptr : engine_.dos.HoldMedium(drive);
  return !targets_.empty();
}

void RunFilesWatch::After() {
  if (targets_.empty()) return;
  const platform::MediumFate fate = hold_->Fate();
  hold_.reset();
  if (fate == platform::MediumFate::kTakenOut) {
    targets_.clear();
    return;
  }
  // No file is looked up on a different disk, since that one could hold the same name.
  const bool same_disk = fate != platform::MediumFate::kGone &&
                         DiskIn(engine_.dialogue, static_cast<uint8_t>(letter_ - 'A' + 1)) == disk_;
  for (const std::string& target : targets_) {
    platform::FindRecord found;
    if (same_disk && engine_.dos.FindFirst(target, kAnyAttributes, found) == 0 &&
        !(found.attributes & attr::kDirectory))
      continue;
    engine_.holders.Drop(target);
    ListFileStatus(engine_.display(), status::kMissed, target);
    RecordErrorExit(engine_.values);
  }
  targets_.clear();
}

}  // namespace frx
