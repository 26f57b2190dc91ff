// A drive's medium behind the DOS services: a host directory or a FAT image.
// Paths are root-relative lists of 8.3 names (upper case, already split at
// separators with "." and ".." resolved by the caller).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dos_error.h"

namespace frx::platform {

using VolumePath = std::vector<std::string>;

// DOS attribute bits.
namespace attr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
}  // namespace attr

// What the host tells of the file behind an entry of a directory drive:
// the host file's device and number, and the time of its last change (of
// its data, its names or its attributes, in nanoseconds). All zero on
// media without host files of their own. A file replaced by another, or
// changed, has another stamp even where its size and date-time are kept.
struct HostStamp {
  uint64_t device = 0;
  uint64_t file = 0;
  int64_t changed = 0;
  bool operator==(const HostStamp& o) const {
    return device == o.device && file == o.file && changed == o.changed;
  }
  bool operator!=(const HostStamp& o) const { return !(*this == o); }
};

// One directory entry as DOS shows it.
struct DirEntryInfo {
  std::string name;  // 8.3 name in upper case ("README.TXT", "LONGNA~1.TXT")
  uint8_t attributes = 0;
  uint32_t dateTime = 0;  // packed DOS date (high 16 bits) and time (low 16)
  uint64_t size = 0;
  HostStamp host;
};

// What tells one file from another across drives: equal for every name
// that reaches the same file (two drive letters over one host directory,
// a link, one image under two letters), different for different files.
struct FileKey {
  uint64_t device = 0;  // the host device of the file, or of the image
  uint64_t file = 0;    // the host file's number, or the image's
  uint64_t entry = 0;   // 0, or where the directory entry lies in the image
  bool operator==(const FileKey& o) const {
    return device == o.device && file == o.file && entry == o.entry;
  }
};

// Free space of a medium.
struct DiskFree {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  uint32_t bytesPerCluster = 0;
  uint16_t bytesPerSector = 512;
};

// The geometry a disk parameter block is built from.
struct DiskGeometry {
  uint16_t bytesPerSector = 512;
  uint8_t sectorsPerCluster = 1;
  uint16_t reservedSectors = 1;
  uint8_t fatCount = 2;
  uint16_t rootEntries = 224;
  uint16_t firstDataSector = 0;
  uint32_t clusterCount = 0;  // number of data clusters
  uint16_t sectorsPerFat = 0;
  uint16_t firstRootSector = 0;
  uint8_t mediaDescriptor = 0xF0;
  uint32_t totalSectors = 0;
};

// The media a commit of several files has synced, each named by where it
// lies on the host (device, file and offset in that file; a host file
// system by its device alone), with what its sync answered.
using MediumPlace = std::tuple<uint64_t, uint64_t, uint64_t>;
using CommittedMedia = std::map<MediumPlace, DosError>;

// An open file on a volume. Positions and sizes are 64-bit.
class VolumeFile {
 public:
  // The most one call of WriteZeros writes at a time where zeros are data.
  static constexpr uint32_t kZeroRun = 1u << 16;

  virtual ~VolumeFile() = default;
  // Reads up to count bytes at the position; got < count only at the end.
  virtual DosError Read(uint8_t* buffer, uint32_t count, uint32_t& got) = 0;
  // Writes at the position, extending the file. written < count with result
  // 0 is the DOS "disk full" outcome; the medium stays consistent.
  virtual DosError Write(const uint8_t* buffer, uint32_t count, uint32_t& written) = 0;
  // Where the data lies from a position on, as Dos::NextData answers it;
  // a medium without holes has data everywhere (from and UINT64_MAX).
  virtual DosError NextData(uint64_t from, uint64_t& start, uint64_t& end) {
    start = from;
    end = UINT64_MAX;
    return dos_error::kNone;
  }
  // Writes count zero bytes at the position, as Dos::WriteZeros does; a
  // medium without holes writes them out as data.
  virtual DosError WriteZeros(uint32_t count, uint32_t& written) {
    static const std::array<uint8_t, kZeroRun> zeros{};
    written = 0;
    while (written < count) {
      const uint32_t want = std::min<uint32_t>(count - written, kZeroRun);
      uint32_t done = 0;
      if (DosError error = Write(zeros.data(), want, done)) return error;
      written += done;
      if (done < want) break;
    }
    return dos_error::kNone;
  }
  // Moves the position (beyond the end is allowed, as on DOS).
  virtual DosError Seek(uint64_t position) = 0;
  virtual uint64_t Position() const = 0;
  virtual uint64_t Size() const = 0;
  // Cuts the file at the position (DOS: a write of 0 bytes).
  virtual DosError Truncate() = 0;
  virtual DosError GetDateTime(uint32_t& date_time) = 0;
  // The host stamp of the open file (all zero where the medium has no host
  // files); an error of the host when it cannot be had.
  virtual DosError GetHostStamp(HostStamp& stamp) {
    stamp = {};
    return dos_error::kNone;
  }
  // Sets the date-time the file keeps after it is closed.
  virtual DosError SetDateTime(uint32_t date_time) = 0;
  // The identity of the file, as Volume::Identify of its name answers it,
  // from the open file alone; kInvalidFunction when the medium cannot tell
  // it so (Identify its name instead).
  virtual DosError GetKey(FileKey& key) {
    (void)key;
    return dos_error::kInvalidFunction;
  }
  // Writes what the file holds through to the medium and drops the host's
  // cached copy of it, so that the next read comes from the medium itself.
  virtual DosError Commit() = 0;
  // Commit as one of several files committed together: each medium they
  // lie on is synced once for them all, the first file on it recording in
  // media what that sync answered. Answers what Commit would.
  virtual DosError CommitAlong(CommittedMedia& media) {
    (void)media;
    return Commit();
  }
  // Flushes and closes; later calls answer kInvalidHandle.
  virtual DosError Close() = 0;
  // Closes a file whose writing goes on later (it is opened again by its
  // name to be continued), as Close closes it; but where the drive writes
  // a file under a name of its own until it is closed, what was written
  // stays there, shown under the file's name, and the name's old file
  // stays as it was until the file is closed whole, or comes back when the
  // file is removed instead.
  virtual DosError CloseUnfinished() { return Close(); }
  // Closes a file being written without putting what was written under its
  // name: true when the drive could (the name holds what it held before the
  // file was opened), false when the file was closed as Close closes it.
  virtual bool Abandon() {
    Close();
    return false;
  }
};

// What became of the medium that was in a drive when a hold was taken on
// it (see Volume::HoldMedium).
enum class MediumFate {
  kUnknown,   // the drive cannot tell (a directory drive, a block device,
              // no medium): only what the drive holds now can be judged
  kInDrive,   // the same medium is still in the drive: what it holds now is
              // what it kept
  kTakenOut,  // it left the drive whole and still exists elsewhere (an image
              // moved aside): everything it held is safe on it
  kGone,      // it no longer exists (an image deleted, or replaced by another
              // under its name): everything it held is lost
};

// A hold on the medium in a drive, taken before something may change or
// take it (a format program): it keeps the medium itself within reach (an
// image file open) for as long as the hold lives.
class MediumHold {
 public:
  virtual ~MediumHold() = default;
  // What became of the held medium since the hold was taken.
  virtual MediumFate Fate() const = 0;
};

// Open modes (low bits of DOS function 3Dh's AL).
namespace open_mode {
constexpr uint8_t kRead = 0;
constexpr uint8_t kWrite = 1;
constexpr uint8_t kReadWrite = 2;
}  // namespace open_mode

class Volume {
 public:
  virtual ~Volume() = default;
  // 0 when a medium is present (taking a changed medium if the backing
  // changed since the last call); kDriveNotReady when there is none;
  // kSharingViolation when another program holds the medium (an image
  // another run or a disk-image tool has locked).
  virtual DosError CheckMedium() = 0;
  // The same, just before a call that uses path (a resolved DOS path): a
  // drive may look first where that path leads.
  virtual DosError CheckMediumFor(const VolumePath& /*path*/) { return CheckMedium(); }
  // Every entry of a directory (no "." or ".." for the root), including the
  // volume label entry in the root of media that have one.
  virtual DosError List(const VolumePath& dir, std::vector<DirEntryInfo>& entries) = 0;
  // The entry a path names (kFileNotFound / kPathNotFound when missing).
  virtual DosError Stat(const VolumePath& path, DirEntryInfo& entry) = 0;
  // The identity of the file a path names (kFileNotFound / kPathNotFound
  // when missing).
  virtual DosError Identify(const VolumePath& path, FileKey& key) = 0;
  virtual DosError Open(const VolumePath& path, uint8_t mode,
                        std::unique_ptr<VolumeFile>& file) = 0;
  // Creates or truncates a file with the given attributes.
  virtual DosError Create(const VolumePath& path, uint8_t attributes,
                          std::unique_ptr<VolumeFile>& file) = 0;
  virtual DosError Remove(const VolumePath& path) = 0;
  // Renames or moves within the volume (files and, where DOS allows, dirs).
  virtual DosError Rename(const VolumePath& from, const VolumePath& to) = 0;
  virtual DosError MakeDir(const VolumePath& path) = 0;
  virtual DosError RemoveDir(const VolumePath& path) = 0;
  // Keeps read-only, hidden, system and archive as given; with the directory
  // bit set the entry must be a directory (kAccessDenied otherwise).
  virtual DosError SetAttributes(const VolumePath& path, uint8_t attributes) = 0;
  virtual DosError GetFree(DiskFree& free) = 0;
  // kGeneralFailure where the medium has no sectors (directory drives).
  virtual DosError GetGeometry(DiskGeometry& geometry) = 0;
  // Absolute sector access: 0, or a critical-error code + 1 (so that a
  // write-protect failure, code 0, is distinguishable from success).
  virtual uint16_t ReadSectors(uint32_t first, uint16_t count, uint8_t* buffer) = 0;
  virtual uint16_t WriteSectors(uint32_t first, uint16_t count, const uint8_t* buffer) = 0;
  // The root directory's volume label entry, as the FCB label calls see it.
  virtual DosError FindLabel(std::string& label) = 0;  // kNoMoreFiles when none
  virtual DosError DeleteLabel() = 0;
  virtual DosError CreateLabel(const std::string& label) = 0;
  // Whether the drive reports removable media by default.
  virtual bool DefaultRemovable() const = 0;
  // A hold on the medium in the drive now; nullptr where the drive cannot
  // tell what becomes of it (the fate is kUnknown).
  virtual std::unique_ptr<MediumHold> HoldMedium() { return nullptr; }
  // The host file behind a path on a directory medium; empty elsewhere.
  virtual std::string HostPath(const VolumePath& /*path*/) { return {}; }
  // Writes to the medium what the drive holds back for it (an image's FAT
  // and directory sectors, the file data gathered for one write): 0, or
  // the error that kept it from the medium (a change held back and lost
  // with a diskette taken out answers its error from then on).
  virtual DosError Flush() { return dos_error::kNone; }
};

// The writes a drive makes to the host (to an image, or the changes of a
// directory drive: data, names, dates, bits), counted, and stopped for good
// when a test cuts the power: AllowWrite answers whether the next
// write may go out; once it has answered no, Stopped is true and reads
// fail as well.
class HostWriteGate {
 public:
  virtual ~HostWriteGate() = default;
  virtual bool AllowWrite() = 0;
  virtual bool Stopped() const = 0;
};

// Factories of the two kinds of drive. A directory drive over a host
// directory; a FAT image drive over an image file (which need not exist
// yet: then the drive has no disk in it); of a partitioned image, the
// partition entry (1-4) to use, 0 for the first FAT12/FAT16 one.
std::unique_ptr<Volume> MakeDirectoryVolume(const std::string& host_root,
                                            HostWriteGate* gate = nullptr);
std::unique_ptr<Volume> MakeFatImageVolume(const std::string& image_path,
                                           HostWriteGate* gate = nullptr, int partition = 0);

}  // namespace frx::platform
