#include "engine/writing.h"

#include <cstring>
#include <optional>

#include "dialogue/disk_handling.h"
#include "dialogue/messages.h"
#include "dialogue/prompts.h"
#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "display/status.h"
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "platform/byte_order.h"
#include "platform/drive_parameter_block.h"
#include "support/dos_services.h"
#include "support/text.h"

namespace frx {

namespace {

constexpr uint32_t kInvalidDriveCluster = 2048;
constexpr uint32_t kDirEntrySize = 32;
// "X:\\", a drive's root directory.
constexpr size_t kRootPathLength = 3;
// A directory search's mask that finds every entry, the label included.
constexpr uint16_t kEveryEntry = 0xFF;
constexpr platform::DosError kDiskWriteError = 101;
// What a written file keeps of its source's attribute; archive is added.
constexpr uint8_t kKeptAttributes = attr::kHidden | attr::kSystem;

std::string DirectoryOf(const std::string& path) { return path.substr(0, LastPos("\\", path)); }

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The first piece's decisions: room, an existing file, update and
// overwrite. Answers the piece's outcome when the file is not written now,
// none to go on writing it.
std::optional<PieceOutcome> MayStartFile(Engine& engine, const FileChunk& piece) {
  const FileEntry& entry = piece.Entry();
  const std::string& target = piece.TargetName;
  const std::string directory = DirectoryOf(target);
  if (!engine.copy.knownDirs.count(directory)) {
    if (!DirExists(engine.dos, directory)) {
      ShowError(engine.dialogue, platform::dos_error::kPathNotFound, target);
      return PieceOutcome::kFailed;
    }
    engine.copy.knownDirs.insert(directory);
  }
  platform::FindRecord existing;
  const bool exists = engine.dos.FindFirst(target, kAnyAttributes, existing) == 0 &&
                      !(existing.attributes & attr::kDirectory);
  const int64_t existing_size = static_cast<int64_t>(existing.size);
  engine.copy.targetExisted = exists;
  // Writing the source onto itself would truncate it before its data is
  // read back; such a file is left as it is, and so is its source.
  if (exists && SameFile(engine.dos, entry.SourcePath(), target)) {
    RefuseSameFile(engine, target);
    engine.catalogue.SkippedTargets->Insert(target);
    return PieceOutcome::kLeft;
  }
  if (exists) {
    // Overwriting the file frees its space and reuses its entry.
    engine.copy.FreeSpace += ClusterRound(existing_size, engine.copy.ClusterSize);
    CountRootEntry(engine.copy, entry.RelPath(), 1);
  }
  if (!RoomFor(engine.copy, entry)) return PieceOutcome::kNoRoom;
  if (exists) {
    const ExistingFile decision =
        DecideExisting(engine, target, SourceIsNewer(entry.Found().dateTime, existing.dateTime));
    if (decision != ExistingFile::kReplace) {
      RecordSkipped(engine, target, entry.RelPath(), existing_size);
      if (decision == ExistingFile::kUpToDate) HoldTarget(engine.copy, target, entry, false);
      return PieceOutcome::kLeft;
    }
  }
  return std::nullopt;
}

// Removes a destination file this run began and could not complete.
void RemoveTarget(Engine& engine, const std::string& target) {
  engine.dos.SetAttributes(target, 0);
  engine.dos.Delete(target);
  engine.copy.partialTargets.erase(target);
}

// Forgets the pieces held for writing.
void DropWrites(CopyState& copy) {
  copy.pendingPieces.clear();
  copy.pendingStart = nullptr;
  copy.pendingBytes = 0;
}

// Closes the open file after a failure and removes it if this run began it.
bool FailTarget(Engine& engine, const std::string& target) {
  if (engine.copy.openTarget == target) {
    engine.copy.openFile.Close();
    engine.copy.openTarget.clear();
    engine.copy.unverified.clear();
    DropWrites(engine.copy);
  }
  if (engine.copy.partialTargets.count(target)) RemoveTarget(engine, target);
  return false;
}

// A later piece goes only onto the file this run began, and only where
// its bytes would follow on: a file that is missing, shorter or not ours
// would get a gap or a foreign beginning.
bool ReopenForLaterPiece(Engine& engine, const FileChunk& piece, uint16_t& handle) {
  const std::string& target = piece.TargetName;
  const auto partial = engine.copy.partialTargets.find(target);
  if (partial == engine.copy.partialTargets.end()) {
    ShowError(engine.dialogue, kTargetIncomplete, target);
    return false;
  }
  // Another disk in the drive: its file of that name is not this one.
  if (!(partial->second.disk == engine.copy.disk)) {
    engine.copy.partialTargets.erase(partial);
    ShowError(engine.dialogue, kTargetIncomplete, target);
    return false;
  }
  engine.dos.SetAttributes(target, 0);
  platform::DosError result = engine.dos.Open(target, platform::open_mode::kReadWrite, handle);
  if (result == platform::dos_error::kFileNotFound) {
    ShowError(engine.dialogue, kTargetIncomplete, target);
    engine.copy.partialTargets.erase(target);
    return false;
  }
  if (result != 0) {
    ShowError(engine.dialogue, result, target);
    return false;
  }
  uint64_t length = 0;
  engine.dos.Seek(handle, 0, platform::seek::kFromEnd, length);
  if (static_cast<int64_t>(length) < piece.Offset()) {
    engine.dos.Close(handle);
    ShowError(engine.dialogue, kTargetIncomplete, target);
    RemoveTarget(engine, target);
    return false;
  }
  return true;
}

// Opens the piece's destination file, or keeps the one open for the
// previous piece of the same file.
bool OpenTarget(Engine& engine, const FileChunk& piece) {
  const std::string& target = piece.TargetName;
  if (engine.copy.openTarget == target && piece.Offset() > 0) return true;
  if (!CloseTarget(engine)) return false;
  uint16_t handle = 0;
  const bool fresh = piece.Offset() == 0;
  if (fresh) {
    // A read-only file in the way is replaced all the same.
    if (engine.copy.targetExisted) engine.dos.SetAttributes(target, 0);
    if (platform::DosError result = engine.dos.Create(target, 0, handle)) {
      ShowError(engine.dialogue, result, target);
      return false;
    }
    engine.copy.partialTargets[target] = {&piece.Entry(), engine.copy.disk};
    CountRootEntry(engine.copy, piece.Entry().RelPath(), -1);
  } else if (!ReopenForLaterPiece(engine, piece, handle)) {
    return false;
  }
  engine.copy.openFile = platform::DosFile(engine.dos, handle);
  engine.copy.openTarget = target;
  engine.copy.openFresh = fresh;
  uint64_t at = 0;
  if (!fresh) engine.dos.Seek(handle, piece.Offset(), platform::seek::kFromStart, at);
  return true;
}

// Reads the piece back from the destination and compares it.
bool VerifyPiece(Engine& engine, const FileChunk& piece) {
  const std::string& target = piece.TargetName;
  const uint16_t handle = engine.copy.openFile.handle();
  uint64_t at = 0;
  engine.dos.Seek(handle, piece.Offset(), platform::seek::kFromStart, at);
  if (static_cast<int64_t>(at) != piece.Offset()) {
    ToMessagePlace(engine.display());
    WriteMessage(engine.display(), "\\gVerify failure (%s) -- Bad position\\n", {target});
    RecordErrorExit(engine.values);
    return false;
  }
  uint8_t* verify = engine.catalogue.VerifyBuffer->Data();
  uint32_t got = 0;
  platform::DosError result = engine.dos.Read(handle, verify, piece.Size(), got);
  if (result != 0) {
    ShowError(engine.dialogue, result, target);
    return false;
  }
  if (got != piece.Size() || !BuffersEqual(piece.Size(), piece.Data(), verify)) {
    ToMessagePlace(engine.display());
    WriteMessage(engine.display(), "\\gVerify failure (%s) -- Data mismatch\\n", {target});
    RecordErrorExit(engine.values);
    return false;
  }
  return true;
}

// Writes the pieces held for the open file in one call, then counts each
// as written. False (the error shown) when the write failed or came back
// short.
bool FlushWrites(Engine& engine) {
  CopyState& copy = engine.copy;
  if (copy.pendingBytes > 0) {
    uint32_t written = 0;
    platform::DosError result =
        engine.dos.Write(copy.openFile.handle(), copy.pendingStart, copy.pendingBytes, written);
    if (result == 0 && written != copy.pendingBytes) result = kDiskWriteError;
    if (result != 0) {
      ShowError(engine.dialogue, result, copy.openTarget);
      return false;
    }
  }
  for (const FileChunk* piece : copy.pendingPieces) {
    SetStatus(engine.display(), status::kWriting);
    AddProgress(engine.display(), piece->Size(),
                engine.options().quiet || engine.options().fullScreen);
  }
  DropWrites(copy);
  return true;
}

// Holds a piece for writing; pieces of one file whose blocks lie side by
// side go to the file in one call.
bool WriteData(Engine& engine, const FileChunk& piece) {
  CopyState& copy = engine.copy;
  const bool follows =
      copy.pendingBytes == 0 || (piece.Data() == copy.pendingStart + copy.pendingBytes &&
                                 copy.pendingBytes + piece.Size() <= kLargestTransfer);
  if (!follows && !FlushWrites(engine)) return false;
  if (copy.pendingBytes == 0) copy.pendingStart = piece.Data();
  copy.pendingBytes += piece.Size();
  copy.pendingPieces.push_back(&piece);
  return true;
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

// With verification, the pieces written to the open file since it was
// opened are read back from the medium, once the file's data has gone
// through to it, and compared. False (the file removed) on a difference.
bool VerifyWrittenPieces(Engine& engine) {
  if (engine.copy.unverified.empty()) return true;
  const std::string target = engine.copy.openTarget;
  engine.dos.CommitFile(engine.copy.openFile.handle());
  for (const FileChunk* piece : engine.copy.unverified)
    if (!VerifyPiece(engine, *piece)) return FailTarget(engine, target);
  engine.copy.unverified.clear();
  return true;
}

// The file ends where its last written piece ends. A file this run made
// and wrote from its start ends there already.
void EndAtPosition(Engine& engine, uint16_t handle) {
  if (engine.copy.openFresh) return;
  uint32_t none = 0;
  engine.dos.Write(handle, nullptr, 0, none);
}

// Gives a file whose last piece arrived its source's date-time and
// attributes, and closes it.
bool CompleteTarget(Engine& engine, const FileChunk& piece) {
  if (!FlushWrites(engine)) return FailTarget(engine, piece.TargetName);
  if (!VerifyWrittenPieces(engine)) return false;
  const FileEntry& entry = piece.Entry();
  const uint16_t handle = engine.copy.openFile.handle();
  const bool fresh = engine.copy.openFresh;
  EndAtPosition(engine, handle);
  // Until it has its source's date-time the file does not pass for a
  // copy; one that cannot get it is not completed.
  if (platform::DosError result = engine.dos.SetFileDateTime(handle, entry.Found().dateTime)) {
    ShowError(engine.dialogue, result, piece.TargetName);
    return FailTarget(engine, piece.TargetName);
  }
  engine.copy.openFile.Close();
  engine.copy.openTarget.clear();
  const uint16_t wanted =
      static_cast<uint16_t>((entry.Found().attribute & kKeptAttributes) | attr::kArchive);
  // A file made by this run already carries the archive bit alone.
  if (!fresh || wanted != attr::kArchive) engine.dos.SetAttributes(piece.TargetName, wanted);
  engine.copy.partialTargets.erase(piece.TargetName);
  HoldTarget(engine.copy, piece.TargetName, entry, true);
  ClearSourceArchive(engine, entry);
  return true;
}

// Closes the open file without looking at it again, as a stopped run does.
void AbandonTarget(Engine& engine) {
  engine.copy.unverified.clear();
  DropWrites(engine.copy);
  if (engine.copy.openTarget.empty()) return;
  engine.copy.openFile.Close();
  engine.copy.openTarget.clear();
}

// The entries still free in the destination when it is a root directory
// of fixed size (its directories still to be made counted as taken); -1
// when the destination's directory grows.
int64_t FreeRootEntries(Engine& engine, const std::string& destination) {
  if (destination.size() != kRootPathLength || engine.copy.FreeSpace < 0) return -1;
  const DiskParams params = GetDiskParams(engine.dos, engine.copy.DestDrive);
  if (!params.Valid) return -1;
  const uint16_t capacity = platform::Get16(params.Block.data() + platform::dpb::kRootEntries);
  if (capacity == 0) return -1;
  int64_t used = 0;
  platform::FindRecord found;
  for (platform::DosError result = engine.dos.FindFirst(destination + "*.*", kEveryEntry, found);
       result == 0; result = engine.dos.FindNext(found))
    ++used;
  if (!engine.copy.DirsMade)
    for (const auto& record : *engine.catalogue.DirList)
      if (DirDepth(*record) == 1 && !DirExists(engine.dos, destination + record->RelDir)) ++used;
  return std::max<int64_t>(0, capacity - used);
}

}  // namespace

bool CloseTarget(Engine& engine) {
  if (engine.copy.openTarget.empty()) return true;
  if (!FlushWrites(engine)) return FailTarget(engine, std::string(engine.copy.openTarget));
  if (!VerifyWrittenPieces(engine)) return false;
  const uint16_t handle = engine.copy.openFile.handle();
  EndAtPosition(engine, handle);
  engine.dos.SetFileDateTime(handle, kEarliestDateTime);
  engine.copy.openFile.Close();
  engine.copy.openTarget.clear();
  return true;
}

void DiscardPartialTargets(Engine& engine, const std::string& directory) {
  AbandonTarget(engine);
  std::vector<std::string> doomed;
  for (const auto& [target, partial] : engine.copy.partialTargets)
    if (StartsWith(target, directory)) doomed.push_back(target);
  for (const std::string& target : doomed) RemoveTarget(engine, target);
}

void ForgetPartialTargets(Engine& engine, char drive) {
  AbandonTarget(engine);
  engine.copy.knownDirs.clear();
  for (auto it = engine.copy.partialTargets.begin(); it != engine.copy.partialTargets.end();)
    it = it->first[0] == drive ? engine.copy.partialTargets.erase(it) : std::next(it);
}

void DiscardUnfinishable(Engine& engine, const FileEntry* continuing) {
  std::vector<std::string> doomed;
  for (const auto& [target, partial] : engine.copy.partialTargets)
    if (partial.entry != continuing) doomed.push_back(target);
  for (const std::string& target : doomed) {
    RemoveTarget(engine, target);
    ListFileStatus(engine.display(), status::kMissed, target);
  }
  if (doomed.empty()) return;
  engine.copy.destinationStopped = true;
  RecordErrorExit(engine.values);
}

PieceOutcome WriteChunk(Engine& engine, FileChunk& piece) {
  const FileEntry& entry = piece.Entry();
  piece.TargetName = Cut(engine.copy.DestPath + entry.RelPath(), kMaxPath);
  const std::string& target = piece.TargetName;
  if (piece.Offset() == 0) {
    if (!CloseTarget(engine)) return PieceOutcome::kFailed;
    if (const std::optional<PieceOutcome> decided = MayStartFile(engine, piece)) return *decided;
  }
  engine.catalogue.HandledNames->Insert(entry.RelPath());
  if (engine.catalogue.SkippedTargets->Contains(target)) return PieceOutcome::kLeft;
  if (!engine.catalogue.StartedTargets->Contains(target)) {
    ShowFileStatus(engine.display(), status::kWriting, target, false);
    engine.catalogue.StartedTargets->Insert(target);
  }
  if (!OpenTarget(engine, piece)) return PieceOutcome::kFailed;
  if (!WriteData(engine, piece)) {
    FailTarget(engine, target);
    return PieceOutcome::kFailed;
  }
  if (engine.catalogue.VerifyBuffer) engine.copy.unverified.push_back(&piece);
  engine.copy.FreeSpace -= ClusterRound(piece.Size(), engine.copy.ClusterSize);
  if (piece.EvenSize() < kPieceSize && !CompleteTarget(engine, piece)) return PieceOutcome::kFailed;
  return PieceOutcome::kWritten;
}

void HoldTarget(CopyState& copy, const std::string& target, const FileEntry& entry, bool arrived) {
  const auto held = copy.holders.find(target);
  if (held != copy.holders.end() && held->second != &entry) {
    if (!arrived) {
      copy.superseded.insert(&entry);
      return;
    }
    copy.superseded.insert(held->second);
  }
  copy.holders[target] = &entry;
}

bool HeldByOther(const CopyState& copy, const std::string& target, const FileEntry& entry) {
  const auto held = copy.holders.find(target);
  return held != copy.holders.end() && held->second != &entry;
}

bool SameFile(platform::Dos& dos, const std::string& a, const std::string& b) {
  platform::FileKey first, second;
  return dos.GetFileKey(a, first) == 0 && dos.GetFileKey(b, second) == 0 && first == second;
}

void RefuseSameFile(Engine& engine, const std::string& target) {
  ToMessagePlace(engine.display());
  WriteMessage(engine.display(), "\\gFile cannot be copied onto itself (%s)\\n", {target});
  RecordErrorExit(engine.values);
}

bool EntryRoomFor(const CopyState& copy, const FileEntry& entry) {
  return copy.RootEntriesFree != 0 || entry.RelPath().find('\\') != std::string::npos;
}

bool RoomFor(const CopyState& copy, const FileEntry& entry) {
  return entry.DataSize() <= copy.FreeSpace && EntryRoomFor(copy, entry);
}

void CountRootEntry(CopyState& copy, const std::string& rel_path, int count) {
  if (copy.RootEntriesFree < 0 || rel_path.find('\\') != std::string::npos) return;
  copy.RootEntriesFree = std::max<int64_t>(0, copy.RootEntriesFree + count);
}

bool SourceIsNewer(uint32_t source_date_time, uint32_t destination_date_time) {
  // Packed fields run from the year down to the seconds, so the unsigned
  // values are in time order.
  return source_date_time > destination_date_time;
}

ExistingFile DecideExisting(Engine& engine, const std::string& target, bool source_newer) {
  OverwritePolicy policy = engine.copy.overwritePolicy.value_or(
      engine.options().update      ? OverwritePolicy::kUpdate
      : engine.options().overwrite ? OverwritePolicy::kOverwrite
                                   : OverwritePolicy::kAsk);
  if (policy == OverwritePolicy::kAsk) {
    switch (ConfirmOverwrite(engine.dialogue, target)) {
      case OverwriteAnswer::kOverwrite:
        return ExistingFile::kReplace;
      case OverwriteAnswer::kLeave:
        return ExistingFile::kLeave;
      case OverwriteAnswer::kOverwriteAll:
        policy = OverwritePolicy::kOverwrite;
        break;
      case OverwriteAnswer::kUpdateAll:
        policy = OverwritePolicy::kUpdate;
        break;
    }
    engine.copy.overwritePolicy = policy;
  }
  if (policy == OverwritePolicy::kOverwrite || source_newer) return ExistingFile::kReplace;
  return ExistingFile::kUpToDate;
}

bool BuffersEqual(uint32_t count, const uint8_t* a, const uint8_t* b) {
  return count == 0 || std::memcmp(a, b, count) == 0;
}

void RecordSkipped(Engine& engine, const std::string& target, const std::string& rel_path,
                   int64_t existing_size) {
  engine.catalogue.HandledNames->Insert(rel_path);
  engine.copy.FreeSpace -= ClusterRound(existing_size, engine.copy.ClusterSize);
  CountRootEntry(engine.copy, rel_path, -1);
  engine.catalogue.SkippedTargets->Insert(target);
  ShowFileStatus(engine.display(), status::kSkipped, target, false);
}

int64_t ClusterRound(int64_t size, uint32_t cluster) {
  if (cluster == 0) return size;
  const int64_t remainder = size % cluster;
  return remainder == 0 ? size : size + (cluster - remainder);
}

uint32_t DirSpace(uint32_t cluster, uint32_t entry_count) {
  if (cluster == 0) return 0;
  const uint32_t per_cluster = std::max<uint32_t>(1, cluster / kDirEntrySize);
  const uint64_t space = (static_cast<uint64_t>(entry_count / per_cluster) + 1) * cluster;
  // Counted 16 bits wide, as the 16-bit cluster sizes of DOS drives allow.
  return cluster <= UINT16_MAX ? static_cast<uint16_t>(space) : static_cast<uint32_t>(space);
}

void ComputeDestSpace(Engine& engine) {
  const std::string full = UpperCase(DirWithSlash(FullPath(engine.dos, engine.copy.DestPath)));
  engine.copy.DestDrive = full.empty() ? 0 : static_cast<uint8_t>(full[0] - 'A' + 1);
  platform::DiskFree free;
  if (engine.copy.DestDrive == 0 || engine.dos.GetDiskFree(engine.copy.DestDrive, free) != 0) {
    engine.copy.ClusterSize = kInvalidDriveCluster;
    engine.copy.FreeSpace = -1;
  } else {
    engine.copy.ClusterSize = free.bytesPerCluster;
    engine.copy.FreeSpace = static_cast<int64_t>(free.freeBytes);
  }
  engine.copy.DirOverhead = 0;
  for (const auto& record : *engine.catalogue.DirList)
    engine.copy.DirOverhead += DirSpace(engine.copy.ClusterSize, record->EntryCount);
  if (!engine.copy.DirsMade) engine.copy.FreeSpace -= engine.copy.DirOverhead;
  engine.copy.RootEntriesFree = FreeRootEntries(engine, full);
  engine.copy.disk = {};
  if (engine.copy.FreeSpace >= 0)
    engine.copy.disk = {GetSerialNumber(engine.dialogue, engine.copy.DestDrive),
                        GetVolumeLabel(engine.dialogue, engine.copy.DestDrive)};
}

bool EnsureDestination(Engine& engine) {
  std::string current;
  const bool remembered = engine.dos.GetCurrentDirectory(0, current) == 0;
  const std::string destination = DirWithoutSlash(engine.copy.DestPath);
  bool present = engine.dos.ChangeDirectory(destination) == 0;
  platform::DosError failed = 0;
  if (!present) {
    char answer = engine.options().alwaysMakeDir ? 'Y' : engine.options().neverMakeDir ? 'N' : 0;
    if (answer == 0) {
      ToMessagePlace(engine.display());
      WriteMessage(engine.display(), "\\gDestination path does not exist (%s)\\n",
                   {engine.copy.DestPath});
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
    MakeDirPath(engine.dos, DirWithoutSlash(engine.copy.DestPath + record->RelDir));
  engine.copy.DirsMade = true;
  return true;
}

}  // namespace frx
