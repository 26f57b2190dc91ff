#include "engine/destination.h"

#include <algorithm>
#include <optional>

#include "dialogue/disk_handling.h"
#include "dialogue/messages.h"
#include "dialogue/prompts.h"
#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "display/status.h"
#include "engine/engine.h"
#include "engine/writing.h"
#include "platform/byte_order.h"
#include "platform/drive_parameter_block.h"
#include "support/dos_services.h"
#include "support/text.h"

namespace frx {

namespace {

constexpr uint32_t kInvalidDriveCluster = 2048;
// "X:\\", a drive's root directory.
constexpr size_t kRootPathLength = 3;
// A directory search's mask that finds every entry, the label included.
constexpr uint16_t kEveryEntry = 0xFF;
constexpr platform::DosError kDiskWriteError = 101;
// What a written file keeps of its source's attribute; archive is added.
constexpr uint8_t kKeptAttributes = attr::kHidden | attr::kSystem;

std::string DirectoryOf(const std::string& path) { return path.substr(0, LastPos("\\", path)); }

// A directory search's answer when nothing of that name is there.
bool NothingFound(platform::DosError result) {
  namespace dos_error = platform::dos_error;
  return result == dos_error::kFileNotFound || result == dos_error::kNoMoreFiles ||
         result == dos_error::kPathNotFound;
}

// With the archive-clearing command, a source loses its archive bit once
// a copy of it has arrived whole.
void ClearSourceArchive(Engine& engine, const FileEntry& entry) {
  if (!engine.options().clearArchive) return;
  const std::string source = entry.SourcePath();
  uint16_t attributes = 0;
  if (engine.dos.GetAttributes(source, attributes) != 0 || !(attributes & attr::kArchive)) return;
  engine.dos.SetAttributes(source, static_cast<uint16_t>(attributes & ~attr::kArchive));
}

// The file ends where its last written piece ends. A file this run made
// and wrote from its start ends there already.
void EndAtPosition(Engine& engine, uint16_t handle, bool fresh) {
  if (fresh) return;
  uint32_t none = 0;
  engine.dos.Write(handle, nullptr, 0, none);
}

// A read-back that went wrong: its message, and the run's error exit.
constexpr const char* kBadPosition = "\\gVerify failure (%s) -- Bad position\\n";
constexpr const char* kDataMismatch = "\\gVerify failure (%s) -- Data mismatch\\n";

bool VerifyFailure(Engine& engine, const char* message, const std::string& target) {
  ToMessagePlace(engine.display());
  WriteMessage(engine.display(), message, {target});
  RecordErrorExit(engine.values);
  return false;
}

// The next piece of a file continues the run of pieces before it: its
// bytes follow theirs in the file and its block follows theirs in memory.
bool Continues(const FileChunk& previous, const FileChunk& next) {
  return !next.IsZeros() && next.Offset() == previous.Offset() + previous.Size() &&
         next.Data() == previous.Data() + previous.Size();
}

}  // namespace

// The first piece's decisions: room, an existing file, update and
// overwrite. Answers the piece's outcome when the file is not written now,
// none to go on writing it.
std::optional<PieceOutcome> Destination::MayStartFile(Engine& engine, const FileChunk& piece) {
  // A drive without a disk it can read has no room: the disk-full
  // question asks for a disk.
  if (!diskInDrive_) return PieceOutcome::kNoRoom;
  const FileEntry& entry = piece.Entry();
  const std::string& target = target_;
  const std::string directory = DirectoryOf(target);
  if (!knownDirs_.count(directory)) {
    if (!DirExists(engine.dos, directory)) {
      ShowError(engine.dialogue, platform::dos_error::kPathNotFound, target);
      return PieceOutcome::kFailed;
    }
    knownDirs_.insert(directory);
  }
  platform::FindRecord existing;
  const platform::DosError looked = engine.dos.FindFirst(target, kAnyAttributes, existing);
  // A search that fails without finding that nothing is there cannot tell
  // that no file would be overwritten.
  if (looked != 0 && !NothingFound(looked)) {
    ShowError(engine.dialogue, looked, target);
    return PieceOutcome::kFailed;
  }
  const bool exists = looked == 0 && !(existing.attributes & attr::kDirectory);
  const int64_t existing_size = static_cast<int64_t>(existing.size);
  targetExisted_ = exists;
  // Writing the source onto itself would truncate it before its data is
  // read back; such a file is left as it is, and so is its source.
  if (exists && SameFile(engine.dos, entry.SourcePath(), target)) {
    RefuseSameFile(engine, target);
    engine.catalogue.SkippedTargets->Insert(target);
    return PieceOutcome::kLeft;
  }
  if (exists) {
    // Overwriting the file frees its space and reuses its entry.
    freeSpace_ += ClusterRound(existing_size, clusterSize_);
    CountEntry(engine, entry.RelPath(), 1);
  }
  if (!RoomFor(engine, entry)) return PieceOutcome::kNoRoom;
  if (exists) {
    // The files written are read back before the user is asked.
    if (AsksAboutExisting(engine) && !VerifyHeld(engine)) return PieceOutcome::kFailed;
    const ExistingFile decision =
        DecideExisting(engine, target, SourceIsNewer(entry.Found().dateTime, existing.dateTime));
    if (decision != ExistingFile::kReplace) {
      RecordSkipped(engine, target, entry.RelPath(), existing_size);
      if (decision == ExistingFile::kUpToDate) engine.holders.Hold(target, entry, false, disk_);
      return PieceOutcome::kLeft;
    }
  }
  return std::nullopt;
}

// Removes a destination file this run began and could not complete. A
// file still open is abandoned: where the drive writes it under a name of
// its own until the close, the old file of that name stays as it was. One
// whose disk was taken out is only forgotten: the file of its name on the
// disk in the drive now is not this run's.
void Destination::RemoveTarget(Engine& engine, const std::string& target) {
  bool dropped = false;
  bool open = false;
  if (openTarget_ == target) {
    unverified_.clear();
    DropWrites();
    openFile_.Abandon(dropped);
    openTarget_.clear();
    open = true;
  }
  for (HeldFile& held : held_) {
    if (held.target != target || !held.file.IsOpen()) continue;
    held.file.Abandon(dropped);
    open = true;
  }
  // A file closed between two writing phases is removed only while it is
  // as this run left it, or is still the very file it made (cut short or
  // touched since): another disk, one that nothing tells apart from its
  // own, may be in the drive with a file of that name.
  const auto partial = partialTargets_.find(target);
  if (!open && partial != partialTargets_.end() && !partial->second.diskGone &&
      !AsLeft(engine, target, partial->second) && !MadeHere(engine, target, partial->second)) {
    partialTargets_.erase(partial);
    return;
  }
  ForgetTarget(engine, target, dropped);
}

// True when the file of the target's name is the one this run began there
// and closed between two writing phases: as long as it was written, and
// dated 1 January 1980.
bool Destination::AsLeft(Engine& engine, const std::string& target, const PartialTarget& partial) {
  platform::FindRecord found;
  return engine.dos.FindFirst(target, kAnyAttributes, found) == 0 &&
         !(found.attributes & attr::kDirectory) &&
         static_cast<int64_t>(found.size) == partial.length && found.dateTime == kEarliestDateTime;
}

// True when the file of the target's name is the one this run made there,
// as the drive identifies files.
bool Destination::MadeHere(Engine& engine, const std::string& target,
                           const PartialTarget& partial) {
  platform::FileKey key;
  return partial.key && engine.dos.GetFileKey(target, key) == 0 && key == *partial.key;
}

// Deletes a destination file this run began, unless the drive dropped it
// (dropped) or its disk was taken out, and forgets it.
void Destination::ForgetTarget(Engine& engine, const std::string& target, bool dropped) {
  const auto partial = partialTargets_.find(target);
  const bool on_disk = partial == partialTargets_.end() || !partial->second.diskGone;
  if (!dropped && on_disk) {
    engine.dos.SetAttributes(target, 0);
    engine.dos.Delete(target);
  }
  if (partial != partialTargets_.end()) partialTargets_.erase(partial);
}

// Forgets the pieces held for writing.
void Destination::DropWrites() {
  pendingPieces_.clear();
  pendingStart_ = nullptr;
  pendingBytes_ = 0;
}

// Closes the open file after a failure and removes it if this run began it.
bool Destination::FailTarget(Engine& engine, const std::string& target) {
  if (partialTargets_.count(target)) {
    RemoveTarget(engine, target);
  } else if (openTarget_ == target) {
    CloseFile();
  }
  return false;
}

// A later piece goes only onto the file this run began, and only where
// its bytes would follow on: a file that is missing, shorter or not ours
// would get a gap or a foreign beginning.
bool Destination::ReopenForLaterPiece(Engine& engine, const FileChunk& piece, uint16_t& handle) {
  const std::string& target = target_;
  const auto partial = partialTargets_.find(target);
  if (partial == partialTargets_.end()) {
    ShowError(engine.dialogue, kTargetIncomplete, target);
    return false;
  }
  // Another disk in the drive, or a file of that name that is not as this
  // run left it there (missing, longer, shorter or dated otherwise): it is
  // not finished, and stays as it is unless it is the very file this run
  // made.
  if (partial->second.diskGone || !(partial->second.disk == disk_)) {
    partialTargets_.erase(partial);
    ShowError(engine.dialogue, kTargetIncomplete, target);
    return false;
  }
  if (partial->second.length != piece.Offset() || !AsLeft(engine, target, partial->second)) {
    ShowError(engine.dialogue, kTargetIncomplete, target);
    RemoveTarget(engine, target);
    return false;
  }
  engine.dos.SetAttributes(target, 0);
  platform::DosError result = engine.dos.Open(target, platform::open_mode::kReadWrite, handle);
  if (result != 0) {
    ShowError(engine.dialogue, result, target);
    return false;
  }
  return true;
}

// Opens the piece's destination file, or keeps the one open for the
// previous piece of the same file.
bool Destination::OpenTarget(Engine& engine, const FileChunk& piece) {
  const std::string& target = target_;
  if (openTarget_ == target) return true;
  if (!CloseOpenFile(engine)) return false;
  uint16_t handle = 0;
  if (!ReopenForLaterPiece(engine, piece, handle)) return false;
  openFile_ = platform::DosFile(engine.dos, handle);
  openTarget_ = target;
  openFresh_ = false;
  // The piece goes where its bytes belong, or nowhere.
  uint64_t at = 0;
  platform::DosError result =
      engine.dos.Seek(handle, piece.Offset(), platform::seek::kFromStart, at);
  if (result == 0 && static_cast<int64_t>(at) != piece.Offset())
    result = platform::dos_error::kSeekError;
  if (result != 0) {
    ShowError(engine.dialogue, result, target);
    return FailTarget(engine, target);
  }
  return true;
}

// Makes the destination file of a file's first piece and keeps it open.
// A new entry may have made its directory grow by a cluster: a disk
// found too full for the file then (or too full for the directory to
// grow at all) is a disk without room for it, and the file is not begun.
// Answers no room, a failure when the files held for their read-back had
// to be settled first and one did not verify, or none with the error of
// the creation in failed (0 when the file was made).
std::optional<PieceOutcome> Destination::CreateTarget(Engine& engine, const FileChunk& piece,
                                                      platform::DosError& failed) {
  const std::string& target = target_;
  const FileEntry& entry = piece.Entry();
  // A read-only file in the way is replaced all the same.
  if (targetExisted_) engine.dos.SetAttributes(target, 0);
  uint16_t handle = 0;
  failed = engine.dos.Create(target, 0, handle);
  if (OutOfHandles(failed)) {
    if (!VerifyHeld(engine)) return PieceOutcome::kFailed;
    failed = engine.dos.Create(target, 0, handle);
  }
  if (failed != 0) {
    if (targetExisted_ || failed != platform::dos_error::kAccessDenied ||
        !DiskFull(engine, clusterSize_))
      return std::nullopt;
    failed = 0;
    return PieceOutcome::kNoRoom;
  }
  openFile_ = platform::DosFile(engine.dos, handle);
  openTarget_ = target;
  openFresh_ = true;
  // The new file tells its identity itself where its medium can.
  platform::FileKey key;
  platform::DosError keyed = engine.dos.GetHandleKey(handle, key);
  if (keyed == platform::dos_error::kInvalidFunction) keyed = engine.dos.GetFileKey(target, key);
  const bool identified = keyed == 0;
  partialTargets_[target] = {&entry, disk_, false, 0,
                             identified ? std::optional(key) : std::nullopt};
  CountEntry(engine, entry.RelPath(), -1);
  // The fixed root never grows.
  const bool may_have_grown =
      !targetExisted_ && DirectoryFor(entry.RelPath()).size() > kRootPathLength;
  if (!may_have_grown || !DiskFull(engine, ClusterRound(entry.DataSize(), clusterSize_)))
    return std::nullopt;
  RemoveTarget(engine, target);
  return PieceOutcome::kNoRoom;
}

// True when the disk, whose directories take clusters, has less free
// space than needed (as the disk itself counts it).
bool Destination::DiskFull(Engine& engine, int64_t needed) {
  if (!clusteredDirs_) return false;
  platform::DiskFree free;
  if (engine.dos.GetDiskFree(drive_, free) != 0) return false;
  return static_cast<int64_t>(free.freeBytes) < needed;
}

// Writes the pieces held for the open file in one call, then counts each
// as written. False (the error shown) when the write failed or came back
// short.
bool Destination::FlushWrites(Engine& engine) {
  if (pendingBytes_ > 0) {
    uint32_t written = 0;
    platform::DosError result =
        engine.dos.Write(openFile_.handle(), pendingStart_, pendingBytes_, written);
    if (result == 0 && written != pendingBytes_) result = kDiskWriteError;
    if (result != 0) {
      ShowError(engine.dialogue, result, openTarget_);
      return false;
    }
  }
  for (const FileChunk* piece : pendingPieces_) {
    SetStatus(engine.display(), status::kWriting);
    AddProgress(engine.display(), piece->Size(),
                engine.options().quiet || engine.options().fullScreen);
  }
  DropWrites();
  return true;
}

// Holds a piece for writing; pieces of one file whose blocks lie side by
// side go to the file in one call of up to kLargestWrite.
bool Destination::WriteData(Engine& engine, const FileChunk& piece) {
  const bool follows = pendingBytes_ == 0 || (piece.Data() == pendingStart_ + pendingBytes_ &&
                                              pendingBytes_ + piece.Size() <= kLargestWrite);
  if (!follows && !FlushWrites(engine)) return false;
  if (pendingBytes_ == 0) pendingStart_ = piece.Data();
  pendingBytes_ += piece.Size();
  pendingPieces_.push_back(&piece);
  return true;
}

// Writes a piece of zeros after what is held for the open file: the drive
// leaves a hole where it keeps holes, and writes the zeros out where it
// cannot (a FAT disk takes its clusters).
bool Destination::WriteZeros(Engine& engine, const FileChunk& piece) {
  if (!FlushWrites(engine)) return false;
  uint32_t written = 0;
  platform::DosError result = engine.dos.WriteZeros(openFile_.handle(), piece.Size(), written);
  if (result == 0 && written != piece.Size()) result = kDiskWriteError;
  if (result != 0) {
    ShowError(engine.dialogue, result, openTarget_);
    return false;
  }
  // Counted as if each of its whole pieces had been written.
  SetStatus(engine.display(), status::kWriting);
  AddPieces(engine.display(), piece.Size(), kPieceSize,
            engine.options().quiet || engine.options().fullScreen);
  return true;
}

// The open file's last piece arrived: it is set aside to be completed.
bool Destination::CompleteTarget(Engine& engine, const FileChunk& piece) {
  if (!FlushWrites(engine)) return FailTarget(engine, target_);
  return SetAside(engine, &piece.Entry());
}

// The open file, whose later pieces come in a later writing phase, is set
// aside to be closed as unfinished.
bool Destination::CloseOpenFile(Engine& engine) {
  if (openTarget_.empty()) return true;
  if (!FlushWrites(engine)) return FailTarget(engine, std::string(openTarget_));
  return SetAside(engine, nullptr);
}

// The open file is done with for now. With verification it waits, open,
// for its read-back among the files held before it (until the end of the
// writing phase, or until the DOS has no handle left for the next file);
// without, it is settled at once.
bool Destination::SetAside(Engine& engine, const FileEntry* complete) {
  HeldFile held{std::move(openFile_), openTarget_, complete, std::move(unverified_), openFresh_};
  openTarget_.clear();
  unverified_.clear();
  if (held.pieces.empty()) return Settle(engine, held);
  held_.push_back(std::move(held));
  return true;
}

// The files held take a handle each: a file created when none is left is
// created again once they are read back and settled.
bool Destination::OutOfHandles(platform::DosError result) const {
  return result == platform::dos_error::kTooManyOpenFiles && !held_.empty();
}

bool Destination::IsHeld(const std::string& target) const {
  for (const HeldFile& held : held_)
    if (held.target == target) return true;
  return false;
}

// The held files are committed together, so that their data has gone
// through to the medium, then each is read back and compared, and settled:
// completed when it matches, removed when it does not. False when any was
// removed or could not be completed.
bool Destination::VerifyHeld(Engine& engine) {
  std::vector<uint16_t> handles;
  for (const HeldFile& held : held_)
    if (held.file.IsOpen()) handles.push_back(held.file.handle());
  const bool committed = handles.empty() || engine.dos.CommitFiles(handles) == 0;
  bool settled = true;
  for (HeldFile& held : held_) {
    if (!held.file.IsOpen()) continue;
    const bool verified = (committed || CommitHeld(engine, held)) && ReadBack(engine, held);
    if (!(verified ? Settle(engine, held) : FailHeld(engine, held))) settled = false;
  }
  held_.clear();
  return settled;
}

// After a commit of several files failed: the file's own commit tells
// whether its data reached the medium (the error shown when it did not).
bool Destination::CommitHeld(Engine& engine, const HeldFile& held) {
  const platform::DosError result = engine.dos.CommitFile(held.file.handle());
  if (result != 0) ShowError(engine.dialogue, result, held.target);
  return result == 0;
}

// Reads the file's pieces back in the runs they were written in and
// compares them.
bool Destination::ReadBack(Engine& engine, const HeldFile& held) {
  const std::vector<const FileChunk*>& pieces = held.pieces;
  for (size_t first = 0; first < pieces.size();) {
    if (pieces[first]->IsZeros()) {
      if (!VerifyZeros(engine, held, *pieces[first++])) return false;
      continue;
    }
    uint32_t bytes = pieces[first]->Size();
    size_t next = first + 1;
    while (next < pieces.size() && Continues(*pieces[next - 1], *pieces[next]) &&
           bytes + pieces[next]->Size() <= kLargestTransfer)
      bytes += pieces[next++]->Size();
    if (!VerifyRun(engine, held, *pieces[first], bytes)) return false;
    first = next;
  }
  return true;
}

// Reads one run of pieces back, from the first one's offset, and compares
// it with what was written.
bool Destination::VerifyRun(Engine& engine, const HeldFile& held, const FileChunk& first,
                            uint32_t bytes) {
  const uint16_t handle = held.file.handle();
  uint64_t at = 0;
  engine.dos.Seek(handle, first.Offset(), platform::seek::kFromStart, at);
  if (static_cast<int64_t>(at) != first.Offset())
    return VerifyFailure(engine, kBadPosition, held.target);
  platform::MemoryBlock& verify = *engine.catalogue.VerifyBuffer;
  if (bytes > verify.Size() && readBack_.size() < bytes) readBack_.resize(kLargestTransfer);
  uint8_t* buffer = bytes > verify.Size() ? readBack_.data() : verify.Data();
  uint32_t got = 0;
  platform::DosError result = engine.dos.Read(handle, buffer, bytes, got);
  if (result != 0) {
    ShowError(engine.dialogue, result, held.target);
    return false;
  }
  if (got != bytes || !BuffersEqual(bytes, first.Data(), buffer))
    return VerifyFailure(engine, kDataMismatch, held.target);
  return true;
}

// Reads a piece of zeros back in runs of up to kLargestTransfer and
// compares each with zeros.
bool Destination::VerifyZeros(Engine& engine, const HeldFile& held, const FileChunk& piece) {
  const uint16_t handle = held.file.handle();
  uint64_t at = 0;
  engine.dos.Seek(handle, piece.Offset(), platform::seek::kFromStart, at);
  if (static_cast<int64_t>(at) != piece.Offset())
    return VerifyFailure(engine, kBadPosition, held.target);
  if (readBack_.size() < kLargestTransfer) readBack_.resize(kLargestTransfer);
  for (uint32_t done = 0; done < piece.Size();) {
    const uint32_t bytes = std::min(piece.Size() - done, kLargestTransfer);
    uint32_t got = 0;
    if (platform::DosError result = engine.dos.Read(handle, readBack_.data(), bytes, got)) {
      ShowError(engine.dialogue, result, held.target);
      return false;
    }
    if (got != bytes || !AllZeros(bytes, readBack_.data()))
      return VerifyFailure(engine, kDataMismatch, held.target);
    done += bytes;
  }
  return true;
}

// Closes a file set aside. One whose later pieces are still to come keeps
// the earliest date-time; a complete one gets its source's date-time and
// attributes, and its source loses the archive bit when it is to.
bool Destination::Settle(Engine& engine, HeldFile& held) {
  const uint16_t handle = held.file.handle();
  EndAtPosition(engine, handle, held.fresh);
  if (held.complete == nullptr) {
    // A file to be continued carries the earliest date-time, by which it
    // is known again, or does not stay.
    if (platform::DosError result = engine.dos.SetFileDateTime(handle, kEarliestDateTime)) {
      ShowError(engine.dialogue, result, held.target);
      return FailHeld(engine, held);
    }
    held.file.CloseUnfinished();
    return true;
  }
  const FileEntry& entry = *held.complete;
  // Until it has its source's date-time the file does not pass for a
  // copy; one that cannot get it is not completed.
  if (platform::DosError result = engine.dos.SetFileDateTime(handle, entry.Found().dateTime)) {
    ShowError(engine.dialogue, result, held.target);
    return FailHeld(engine, held);
  }
  // A close that could not write the file out to its disk leaves no copy.
  if (platform::DosError result = held.file.Close()) {
    ShowError(engine.dialogue, result, held.target);
    return FailClosed(engine, held.target);
  }
  const uint16_t wanted =
      static_cast<uint16_t>((entry.Found().attribute & kKeptAttributes) | attr::kArchive);
  // A file made by this run already carries the archive bit alone.
  if (!held.fresh || wanted != attr::kArchive) engine.dos.SetAttributes(held.target, wanted);
  partialTargets_.erase(held.target);
  engine.holders.Hold(held.target, entry, true, disk_);
  ClearSourceArchive(engine, entry);
  return true;
}

// A file set aside that failed: removed if this run began it (closed
// otherwise).
bool Destination::FailHeld(Engine& engine, HeldFile& held) {
  if (!partialTargets_.count(held.target)) {
    held.file.Close();
    return false;
  }
  bool dropped = false;
  held.file.Abandon(dropped);
  ForgetTarget(engine, held.target, dropped);
  return false;
}

// A file whose close failed: removed unless the file its name holds now
// is known to be another (one that another program put there first, which
// the close could not replace, or the old one the close left in place).
bool Destination::FailClosed(Engine& engine, const std::string& target) {
  const auto partial = partialTargets_.find(target);
  if (partial == partialTargets_.end()) return false;
  platform::FileKey key;
  const bool another = partial->second.key && engine.dos.GetFileKey(target, key) == 0 &&
                       !(key == *partial->second.key);
  ForgetTarget(engine, target, another);
  return false;
}

// Closes the open file without looking at it again (as a stopped run
// does) and forgets what was held for it; every close ends here. Answers
// what the close answered (0 when no file was open).
platform::DosError Destination::CloseFile() {
  unverified_.clear();
  DropWrites();
  if (openTarget_.empty()) return 0;
  const platform::DosError result = openFile_.Close();
  openTarget_.clear();
  return result;
}

// The entries still free in the destination when it is a root directory
// of fixed size (its directories still to be made counted as taken); -1
// when the destination's directory grows.
int64_t Destination::FreeRootEntries(Engine& engine, const std::string& destination,
                                     uint16_t capacity) {
  if (destination.size() != kRootPathLength || freeSpace_ < 0 || capacity == 0) return -1;
  int64_t used = 0;
  platform::FindRecord found;
  for (platform::DosError result = engine.dos.FindFirst(destination + "*.*", kEveryEntry, found);
       result == 0; result = engine.dos.FindNext(found))
    ++used;
  if (!dirsMade_)
    for (const auto& record : *engine.catalogue.DirList)
      if (DirDepth(*record) == 1 && !DirExists(engine.dos, destination + record->RelDir)) ++used;
  return std::max<int64_t>(0, capacity - used);
}

bool Destination::Close(Engine& engine) {
  const bool closed = CloseOpenFile(engine);
  const bool verified = VerifyHeld(engine);
  return closed && verified;
}

// Before files begun here are removed: those whose disk is no longer in
// the drive (another was put in without the disk-change question, at a
// pause or before the run was stopped) are only forgotten, so that the
// file of the same name on the disk in the drive now stays. The file
// still open, and those waiting to be read back, stand on the disk in the
// drive.
void Destination::NoteDiskInDrive(Engine& engine) {
  const auto elsewhere = [this](const auto& item) {
    return !item.second.diskGone && item.first != openTarget_ && !IsHeld(item.first);
  };
  if (drive_ == 0 || std::none_of(partialTargets_.begin(), partialTargets_.end(), elsewhere))
    return;
  const DiskIdentity in_drive = DiskIn(engine.dialogue, drive_);
  for (auto& item : partialTargets_)
    if (elsewhere(item) && item.second.disk != in_drive) item.second.diskGone = true;
}

void Destination::DiscardPartial(Engine& engine) {
  NoteDiskInDrive(engine);
  while (!partialTargets_.empty())
    RemoveTarget(engine, std::string(partialTargets_.begin()->first));
  CloseFile();
  held_.erase(std::remove_if(held_.begin(), held_.end(),
                             [](const HeldFile& held) { return !held.file.IsOpen(); }),
              held_.end());
}

void Destination::Stop(Engine& engine) {
  DiscardPartial(engine);
  stopped_ = true;
}

void Destination::ExpectNewDisk() {
  newDisk_ = true;
  dirsMade_ = false;
}

void Destination::TakeNewDisk() {
  CloseFile();
  LoseDisk();
  ExpectNewDisk();
}

void Destination::LoseDisk() {
  knownDirs_.clear();
  dirsMade_ = false;
  for (auto& [target, partial] : partialTargets_) partial.diskGone = true;
}

void Destination::DiscardUnfinishable(Engine& engine, const FileEntry* continuing) {
  std::vector<std::string> doomed;
  for (const auto& [target, partial] : partialTargets_)
    if (partial.entry != continuing) doomed.push_back(target);
  if (doomed.empty()) return;
  NoteDiskInDrive(engine);
  for (const std::string& target : doomed) {
    RemoveTarget(engine, target);
    ListFileStatus(engine.display(), status::kMissed, target);
  }
  stopped_ = true;
  RecordErrorExit(engine.values);
}

// A file decided against at its first piece. One without room leads to
// the question for another disk: the files written are read back first.
PieceOutcome Destination::Decided(Engine& engine, PieceOutcome outcome) {
  if (outcome == PieceOutcome::kNoRoom && !VerifyHeld(engine)) return PieceOutcome::kFailed;
  return outcome;
}

PieceOutcome Destination::Write(Engine& engine, const FileChunk& piece) {
  const FileEntry& entry = piece.Entry();
  target_ = Cut(path_ + entry.RelPath(), kMaxPath);
  const std::string& target = target_;
  if (piece.Offset() == 0) {
    if (!CloseOpenFile(engine)) return PieceOutcome::kFailed;
    // A file written again is looked at once its earlier copy is settled.
    if (IsHeld(target) && !VerifyHeld(engine)) return PieceOutcome::kFailed;
    if (const std::optional<PieceOutcome> decided = MayStartFile(engine, piece))
      return Decided(engine, *decided);
  }
  if (engine.catalogue.SkippedTargets->Contains(target)) {
    engine.catalogue.HandledNames->Insert(entry.RelPath());
    return PieceOutcome::kLeft;
  }
  // A file without room once its entry is made is not handled here yet.
  platform::DosError create_failed = 0;
  if (piece.Offset() == 0)
    if (const std::optional<PieceOutcome> room = CreateTarget(engine, piece, create_failed))
      return Decided(engine, *room);
  engine.catalogue.HandledNames->Insert(entry.RelPath());
  if (!engine.catalogue.StartedTargets->Contains(target)) {
    ShowFileStatus(engine.display(), status::kWriting, target, false);
    engine.catalogue.StartedTargets->Insert(target);
  }
  if (create_failed != 0) {
    ShowError(engine.dialogue, create_failed, target);
    return PieceOutcome::kFailed;
  }
  if (!OpenTarget(engine, piece)) return PieceOutcome::kFailed;
  if (!(piece.IsZeros() ? WriteZeros(engine, piece) : WriteData(engine, piece))) {
    FailTarget(engine, target);
    return PieceOutcome::kFailed;
  }
  const auto partial = partialTargets_.find(target);
  if (partial != partialTargets_.end()) partial->second.length = piece.Offset() + piece.Size();
  if (engine.catalogue.VerifyBuffer) unverified_.push_back(&piece);
  freeSpace_ -= ClusterRound(piece.Size(), clusterSize_);
  if (piece.Last() && !CompleteTarget(engine, piece)) return PieceOutcome::kFailed;
  return PieceOutcome::kWritten;
}

// The directory (full, with its backslash) the file goes into here.
std::string Destination::DirectoryFor(const std::string& rel_path) const {
  return full_ + rel_path.substr(0, LastPos("\\", rel_path));
}

int64_t Destination::EntryCost(Engine& engine, const FileEntry& entry) {
  const std::string directory = DirectoryFor(entry.RelPath());
  if (directory.size() <= kRootPathLength) return rootEntriesFree_ == 0 ? -1 : 0;
  return dirAccounts_.EntryCost(engine.dos, directory, freeSpace_);
}

bool Destination::RoomFor(Engine& engine, const FileEntry& entry) {
  const int64_t cost = EntryCost(engine, entry);
  return cost >= 0 && entry.DataSize() + cost <= freeSpace_;
}

void Destination::CountEntry(Engine& engine, const std::string& rel_path, int count) {
  const std::string directory = DirectoryFor(rel_path);
  if (directory.size() > kRootPathLength) {
    dirAccounts_.Count(engine.dos, directory, count, freeSpace_);
  } else if (rootEntriesFree_ >= 0) {
    rootEntriesFree_ = std::max<int64_t>(0, rootEntriesFree_ + count);
  }
}

void Destination::Reserve(Engine& engine, const FileEntry& entry) {
  freeSpace_ -= ClusterRound(entry.DataSize(), clusterSize_);
  CountEntry(engine, entry.RelPath(), -1);
}

void Destination::RecordSkipped(Engine& engine, const std::string& target,
                                const std::string& rel_path, int64_t existing_size) {
  engine.catalogue.HandledNames->Insert(rel_path);
  freeSpace_ -= ClusterRound(existing_size, clusterSize_);
  CountEntry(engine, rel_path, -1);
  engine.catalogue.SkippedTargets->Insert(target);
  ShowFileStatus(engine.display(), status::kSkipped, target, false);
}

void Destination::ComputeSpace(Engine& engine) {
  const std::string full = UpperCase(DirWithSlash(FullPath(engine.dos, path_)));
  drive_ = full.empty() ? 0 : static_cast<uint8_t>(full[0] - 'A' + 1);
  platform::DiskFree free;
  const bool known = drive_ != 0 && engine.dos.GetDiskFree(drive_, free) == 0;
  diskInDrive_ = known;
  if (!known) {
    clusterSize_ = kInvalidDriveCluster;
    freeSpace_ = -1;
  } else {
    clusterSize_ = free.bytesPerCluster;
    freeSpace_ = static_cast<int64_t>(free.freeBytes);
  }
  dirOverhead_ = 0;
  for (const auto& record : *engine.catalogue.DirList)
    dirOverhead_ += DirSpace(clusterSize_, record->EntryCount);
  if (!dirsMade_) freeSpace_ -= dirOverhead_;
  // Directories take clusters where the root has a fixed size (a FAT
  // disk); a directory drive's directories take no space of the disk's.
  const DiskParams params = known ? GetDiskParams(engine.dos, drive_) : DiskParams{};
  const uint16_t root_capacity =
      params.Valid ? platform::Get16(params.Block.data() + platform::dpb::kRootEntries) : 0;
  clusteredDirs_ = root_capacity != 0;
  rootEntriesFree_ = FreeRootEntries(engine, full, root_capacity);
  full_ = full;
  freeSpace_ -= dirAccounts_.Start(engine.dos, *engine.catalogue.DirList, full_,
                                   clusteredDirs_ ? clusterSize_ : 0, dirsMade_);
  disk_ = {};
  if (freeSpace_ >= 0) disk_ = DiskIn(engine.dialogue, drive_);
}

bool Destination::Ensure(Engine& engine) {
  // With no disk in the drive there is nothing to make a directory on yet.
  if (!diskInDrive_) return true;
  std::string current;
  const bool remembered = engine.dos.GetCurrentDirectory(0, current) == 0;
  const std::string destination = DirWithoutSlash(path_);
  bool present = engine.dos.ChangeDirectory(destination) == 0;
  platform::DosError failed = 0;
  if (!present) {
    char answer = engine.options().alwaysMakeDir ? 'Y' : engine.options().neverMakeDir ? 'N' : 0;
    if (answer == 0) {
      ToMessagePlace(engine.display());
      WriteMessage(engine.display(), "\\gDestination path does not exist (%s)\\n", {path_});
      WriteMessage(engine.display(), "Create directory");
      answer = AskYesNo(engine.dialogue);
    }
    if (answer == 'Y') {
      failed = MakeDirPath(engine.dos, destination);
      present = failed == 0;
    }
  }
  if (remembered) engine.dos.ChangeDirectory("\\" + current);
  // A destination that could not be made is named with the reason; one
  // the user declined stays missing, and so do its subdirectories.
  if (failed != 0) {
    ShowError(engine.dialogue, failed, destination);
    return false;
  }
  if (!present) return true;
  // Every missing level is made, so a directory whose parent holds no
  // files of its own still gets its place.
  for (const auto& record : *engine.catalogue.DirList)
    MakeDirPath(engine.dos, DirWithoutSlash(path_ + record->RelDir));
  dirsMade_ = true;
  return true;
}

}  // namespace frx
