// One destination of the copy: its directory path and drive, the accounts
// of the disk in that drive, the directories known to exist there, the file
// open for writing with its pieces held for one write and not yet verified,
// the written files that wait, still open, to be read back, and the files
// begun there whose last piece has not arrived. A target is
// open exactly while its file is being written; a partial file belongs to
// one destination and to the disk it was begun on.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/catalogue.h"
#include "engine/dir_accounts.h"
#include "engine/disk_identity.h"
#include "platform/dos_file.h"

namespace frx {

struct Engine;

// What became of one piece: written; left with its file (declined, or not
// newer); not written because its file (at its first piece, nothing shown)
// does not fit on the disk; or not written after an error was shown.
enum class PieceOutcome { kWritten, kLeft, kNoRoom, kFailed };

// A destination file begun and not finished.
struct PartialTarget {
  const FileEntry* entry = nullptr;
  DiskIdentity disk;
  // Its disk was taken out of the drive: it can be neither finished nor
  // removed any more.
  bool diskGone = false;
  // The bytes written to it so far: closed between two writing phases it
  // ends there, dated 1 January 1980.
  int64_t length = 0;
  // What identifies the file this run made (none when it could not be
  // had).
  std::optional<platform::FileKey> key;
};

class Destination {
 public:
  explicit Destination(std::string path = {}) : path_(std::move(path)) {}

  // The directory path (ends with a backslash once the destination was
  // written to), the drive (1 = A, 0 before the accounts were taken).
  const std::string& path() const { return path_; }
  void SetPath(const std::string& path) { path_ = path; }
  uint8_t drive() const { return drive_; }
  // The disk's accounts: cluster size, free space (negative: unknown), and
  // the free entries of a fixed-size root directory (-1: it grows).
  uint32_t clusterSize() const { return clusterSize_; }
  int64_t freeSpace() const { return freeSpace_; }
  int64_t rootEntriesFree() const { return rootEntriesFree_; }
  // True while the disk in the drive has not been written to yet (the
  // format offer is made for it).
  bool newDisk() const { return newDisk_; }
  void SetNewDisk(bool new_disk) { newDisk_ = new_disk; }
  // The disk in the drive when the accounts were taken.
  const DiskIdentity& disk() const { return disk_; }

  // Takes the accounts of the disk in the drive: drive, cluster size, free
  // space (less the directories still to be made) and free root entries.
  void ComputeSpace(Engine& engine);
  // Makes sure the directory exists (asking when needed) and makes every
  // catalogued directory in it. False when it could not be made (the error
  // shown); a destination the user declined answers true and stays
  // missing, so that its files fail with "Path not found". A drive with
  // no disk in it is left as it is: its files ask for a disk.
  bool Ensure(Engine& engine);
  // Starts again on this destination: no directory is known to exist yet.
  void ForgetKnownDirs() { knownDirs_.clear(); }
  // Another disk is in the drive (or a destination was typed in): the
  // directories are made again, the format offer is made again.
  void ExpectNewDisk();
  // A new disk was put into the drive: the open file is abandoned, the
  // disk taken out is forgotten (LoseDisk) and the new one is expected.
  void TakeNewDisk();
  // The disk in the drive was taken out (here, or at another destination
  // on the same drive): the files begun on it stay unfinished there (they
  // are listed as missed at the end of the writing phase), its directories
  // are forgotten and made again on the next disk.
  void LoseDisk();

  // The bytes a new directory entry for the file takes beyond its data
  // (a cluster when its directory must grow for it, else 0); -1 when it
  // can have none (the root is full).
  int64_t EntryCost(Engine& engine, const FileEntry& entry);
  // True when the file and a new entry for it fit on the disk.
  bool RoomFor(Engine& engine, const FileEntry& entry);
  // Counts an entry of the file's directory in (-1) or out (+1): of the
  // root's fixed entries, or of its directory's clusters.
  void CountEntry(Engine& engine, const std::string& rel_path, int count);
  // Counts a file that is to be read for this destination as taking its
  // space and entry.
  void Reserve(Engine& engine, const FileEntry& entry);
  // Notes a file that is not written: it keeps its space at the destination.
  void RecordSkipped(Engine& engine, const std::string& target, const std::string& rel_path,
                     int64_t existing_size);

  // Writes one piece to the file it belongs to here.
  PieceOutcome Write(Engine& engine, const FileChunk& piece);
  // The destination file of the piece given to Write last ("" until then).
  const std::string& target() const { return target_; }
  // Ends the work on the files written here: with verification on, every
  // written file still waiting for its read-back is committed and read
  // back (each completed, or removed when it differs); the file kept open,
  // which still waits for pieces of a later writing phase, keeps the
  // earliest date-time, so it never passes for a finished copy. False when
  // a file did not verify or could not be completed.
  bool Close(Engine& engine);
  // Removes the files begun here whose last piece has not arrived (those
  // on a disk taken out are only forgotten).
  void DiscardPartial(Engine& engine);
  // The destination stops before its last piece: its files begun and not
  // finished are removed (their remaining pieces no longer come).
  void Stop(Engine& engine);
  // True once the destination stopped before its last piece, or lost
  // files begun there (Stop, DiscardUnfinishable).
  bool stopped() const { return stopped_; }
  // Removes, and lists as missed, the files begun whose remaining pieces no
  // longer come: those of every file but the one still being read
  // (continuing, or none); the run then ends with an error code and erases
  // no source.
  void DiscardUnfinishable(Engine& engine, const FileEntry* continuing);

 private:
  std::optional<PieceOutcome> MayStartFile(Engine& engine, const FileChunk& piece);
  void NoteDiskInDrive(Engine& engine);
  void RemoveTarget(Engine& engine, const std::string& target);
  bool AsLeft(Engine& engine, const std::string& target, const PartialTarget& partial);
  bool MadeHere(Engine& engine, const std::string& target, const PartialTarget& partial);
  void ForgetTarget(Engine& engine, const std::string& target, bool dropped);
  void DropWrites();
  platform::DosError CloseFile();
  bool FailTarget(Engine& engine, const std::string& target);
  bool ReopenForLaterPiece(Engine& engine, const FileChunk& piece, uint16_t& handle);
  std::optional<PieceOutcome> CreateTarget(Engine& engine, const FileChunk& piece,
                                           platform::DosError& failed);
  bool DiskFull(Engine& engine, int64_t needed);
  std::string DirectoryFor(const std::string& rel_path) const;
  bool OpenTarget(Engine& engine, const FileChunk& piece);
  bool FlushWrites(Engine& engine);
  bool WriteData(Engine& engine, const FileChunk& piece);
  bool WriteZeros(Engine& engine, const FileChunk& piece);
  bool CompleteTarget(Engine& engine, const FileChunk& piece);
  bool CloseOpenFile(Engine& engine);
  PieceOutcome Decided(Engine& engine, PieceOutcome outcome);
  struct HeldFile;
  bool SetAside(Engine& engine, const FileEntry* complete);
  bool IsHeld(const std::string& target) const;
  bool OutOfHandles(platform::DosError result) const;
  bool VerifyHeld(Engine& engine);
  bool CommitHeld(Engine& engine, const HeldFile& held);
  bool ReadBack(Engine& engine, const HeldFile& held);
  bool VerifyRun(Engine& engine, const HeldFile& held, const FileChunk& first, uint32_t bytes);
  bool VerifyZeros(Engine& engine, const HeldFile& held, const FileChunk& piece);
  bool Settle(Engine& engine, HeldFile& held);
  bool FailHeld(Engine& engine, HeldFile& held);
  bool FailClosed(Engine& engine, const std::string& target);
  int64_t FreeRootEntries(Engine& engine, const std::string& destination, uint16_t capacity);

  std::string path_;
  uint8_t drive_ = 0;
  uint32_t clusterSize_ = 0;
  int64_t freeSpace_ = 0;
  int64_t dirOverhead_ = 0;
  bool dirsMade_ = false;
  int64_t rootEntriesFree_ = -1;
  // The drive holds a disk it can read (its free space is known).
  bool diskInDrive_ = false;
  // The full path of the destination on the disk whose accounts were
  // taken, and the entries its directories hold there.
  std::string full_;
  bool clusteredDirs_ = false;
  DirAccounts dirAccounts_;
  bool newDisk_ = true;
  // Destination directories seen to exist on the disk.
  std::set<std::string> knownDirs_;
  // The destination file of the piece being written (one text for all the
  // pieces, which would otherwise each carry it).
  std::string target_;

  // The file kept open across the consecutive pieces of one file. Its
  // target existed before its first piece; it was made by this run and has
  // been written from its start on.
  platform::DosFile openFile_;
  std::string openTarget_;
  bool targetExisted_ = false;
  bool openFresh_ = false;
  // With verification: the pieces written to the open file and not yet
  // read back (they stay in memory until the writing phase ends).
  std::vector<const FileChunk*> unverified_;
  // A file whose pieces went out and that waits, open, to be read back:
  // complete (its catalogued file named) or to be continued in a later
  // writing phase (none named). Until it is settled it stands as a file
  // being written, so that nothing unverified passes for a copy.
  struct HeldFile {
    platform::DosFile file;
    std::string target;
    const FileEntry* complete = nullptr;
    std::vector<const FileChunk*> pieces;
    bool fresh = false;
  };
  std::vector<HeldFile> held_;
  // What a run of pieces larger than the VerifyBuffer is read back into.
  std::vector<uint8_t> readBack_;
  // The pieces held for one write to the open file, their blocks side by
  // side from pendingStart_ on.
  std::vector<const FileChunk*> pendingPieces_;
  const uint8_t* pendingStart_ = nullptr;
  uint32_t pendingBytes_ = 0;
  // The disk in the destination drive, as its serial number and label
  // tell it (both empty on a drive without them), read with its space.
  DiskIdentity disk_;
  // The files begun and not finished, each with the catalogued file whose
  // pieces it waits for and the disk it began on.
  std::map<std::string, PartialTarget> partialTargets_;
  bool stopped_ = false;
};

}  // namespace frx
