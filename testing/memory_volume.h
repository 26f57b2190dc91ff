// An in-memory drive for tests: files and directories set up by the test,
// a journal of what was done to it, switchable faults (disk full, write
// protection, read errors, no disk) and diskette changes. Paths given to the helpers are DOS
// paths from the root ("DIR\FILE.TXT" or "\DIR\FILE.TXT", any case).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_date_time.h"
#include "platform/volume.h"

namespace frx::testing {

// 1995-06-15 12:00:00, the date-time of entries a test adds without one.
constexpr uint32_t kMemoryVolumeDefaultDateTime =
    platform::PackDosDateTime({1995, 6, 15, 12, 0, 0});

class MemoryVolume : public platform::Volume {
 public:
  // capacity: bytes of file data the medium holds (free space is the
  // capacity less the files' sizes rounded up to clusters).
  explicit MemoryVolume(uint64_t capacity = 64ull << 20, uint32_t cluster_size = 2048,
                        bool removable = false);
  ~MemoryVolume() override;

  // --- setting up (creates missing parent directories) ---
  void AddFile(const std::string& path, const std::string& bytes,
               uint8_t attributes = platform::attr::kArchive,
               uint32_t date_time = kMemoryVolumeDefaultDateTime);
  void AddDir(const std::string& path, uint8_t attributes = 0,
              uint32_t date_time = kMemoryVolumeDefaultDateTime);
  // The root's volume label entry (empty: none).
  void SetLabel(const std::string& label);
  // The date-time that files created or written through the volume get.
  void SetClock(uint32_t date_time);
  // Makes the run start..end of the file a hole: its bytes there become
  // zeros, which the drive holds no data for.
  void MakeHole(const std::string& path, uint64_t start, uint64_t end);
  // Writes bytes into the file at offset as another program would, its
  // date-time kept (a hole written into is one no longer): its host stamp
  // changes.
  void WriteInPlace(const std::string& path, uint64_t offset, const std::string& bytes);
  // Whether zeros written past a file's end are left as a hole (as on a
  // host directory) rather than written as data (as on a FAT disk, the
  // default). A hole left is journalled "hole A.TXT 0 100" (offset, count).
  void SetKeepsHoles(bool on);
  // Changes the file as the host may without changing its size or
  // date-time (as touch -r does): its host stamp changes.
  void Touch(const std::string& path);

  // --- inspecting ---
  bool Exists(const std::string& path) const;
  bool IsDirectory(const std::string& path) const;
  // The file's bytes; empty when there is no such file.
  std::string ReadFileBytes(const std::string& path) const;
  // The file's holes, each start with its end.
  std::map<uint64_t, uint64_t> HolesOf(const std::string& path) const;
  uint8_t AttributesOf(const std::string& path) const;
  uint32_t DateTimeOf(const std::string& path) const;
  std::string Label() const;
  // Every path on the volume ("DIR", "DIR\FILE.TXT"), sorted.
  std::vector<std::string> AllPaths() const;
  // What was done, one line per change or open: "create A.TXT",
  // "open A.TXT 0", "write A.TXT 0 100" (offset, count), "truncate A.TXT 10",
  // "close A.TXT", "remove A.TXT", "rename A.TXT B.TXT", "mkdir D",
  // "rmdir D", "attr A.TXT 20", "time A.TXT 1ec2c600" (hex), "label X",
  // "medium" (a new diskette put in).
  const std::vector<std::string>& Journal() const;
  void ClearJournal();

  // --- faults ---
  // From now on only this many more bytes of file data can be written;
  // then writes come back short (the DOS disk-full outcome). nullopt ends it.
  void SetDiskFullAfter(std::optional<uint64_t> bytes);
  // Every change fails with kWriteProtected (sector writes with the
  // critical write-protect code); reads and opens still work.
  void SetWriteProtected(bool on);
  // Reads of this file (empty path: of every file) fail with kReadFault.
  void SetReadError(const std::string& path);
  void ClearReadError();
  // No disk in the drive: every call answers kDriveNotReady.
  void SetNotReady(bool on);
  void SetRemovable(bool on);

  // --- diskette change ---
  // Puts a new, empty diskette of the same size in the drive (no label, no
  // files; the faults above stay as set). Handles open on the old one
  // answer kGeneralFailure from then on, as on a FAT image drive whose
  // image was replaced; the setting-up helpers fill the new one.
  void InsertNewMedium();
  // Whether the drive gives holds on its medium and what they answer when
  // asked (the setting at that moment, so that a test may change it while
  // the format program runs); nullopt, the default: no hold, as on a
  // directory drive.
  void SetHoldFate(std::optional<platform::MediumFate> fate);

  // platform::Volume
  platform::DosError CheckMedium() override;
  platform::DosError List(const platform::VolumePath& dir,
                          std::vector<platform::DirEntryInfo>& entries) override;
  platform::DosError Stat(const platform::VolumePath& path, platform::DirEntryInfo& entry) override;
  platform::DosError Identify(const platform::VolumePath& path, platform::FileKey& key) override;
  platform::DosError Open(const platform::VolumePath& path, uint8_t mode,
                          std::unique_ptr<platform::VolumeFile>& file) override;
  platform::DosError Create(const platform::VolumePath& path, uint8_t attributes,
                            std::unique_ptr<platform::VolumeFile>& file) override;
  platform::DosError Remove(const platform::VolumePath& path) override;
  platform::DosError Rename(const platform::VolumePath& from,
                            const platform::VolumePath& to) override;
  platform::DosError MakeDir(const platform::VolumePath& path) override;
  platform::DosError RemoveDir(const platform::VolumePath& path) override;
  platform::DosError SetAttributes(const platform::VolumePath& path, uint8_t attributes) override;
  platform::DosError GetFree(platform::DiskFree& free) override;
  platform::DosError GetGeometry(platform::DiskGeometry& geometry) override;
  uint16_t ReadSectors(uint32_t first, uint16_t count, uint8_t* buffer) override;
  uint16_t WriteSectors(uint32_t first, uint16_t count, const uint8_t* buffer) override;
  platform::DosError FindLabel(std::string& label) override;
  platform::DosError DeleteLabel() override;
  platform::DosError CreateLabel(const std::string& label) override;
  bool DefaultRemovable() const override;
  std::unique_ptr<platform::MediumHold> HoldMedium() override;

  struct Node;
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace frx::testing
