// A FAT12/FAT16 image file as a drive's medium: a volume without a
// partition table, or a partition of a hard-disk image. The
// image file is the diskette: replacing, removing or creating it is a
// diskette change, and an image without write permission in its mode bits
// is a write-protected diskette. The image on disk is consistent between
// any two of its writes; what a writing phase changed in the FAT and the
// directories reaches it in one flush.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/volume.h"

namespace frx::platform {

namespace fat {
struct Drive;  // the image path and the medium currently in it
}

class FatImageVolume : public Volume {
 public:
  // A test's gate sees (and may stop) every write to the image. partition:
  // of an image with a partition table, the entry (1-4) that holds the
  // drive's volume; 0 takes the first FAT12/FAT16 partition.
  explicit FatImageVolume(const std::string& image_path, HostWriteGate* gate = nullptr,
                          int partition = 0);
  ~FatImageVolume() override;

  DosError CheckMedium() override;
  DosError List(const VolumePath& dir, std::vector<DirEntryInfo>& entries) override;
  DosError Stat(const VolumePath& path, DirEntryInfo& entry) override;
  DosError Identify(const VolumePath& path, FileKey& key) override;
  DosError Open(const VolumePath& path, uint8_t mode, std::unique_ptr<VolumeFile>& file) override;
  DosError Create(const VolumePath& path, uint8_t attributes,
                  std::unique_ptr<VolumeFile>& file) override;
  DosError Remove(const VolumePath& path) override;
  DosError Rename(const VolumePath& from, const VolumePath& to) override;
  DosError MakeDir(const VolumePath& path) override;
  DosError RemoveDir(const VolumePath& path) override;
  DosError SetAttributes(const VolumePath& path, uint8_t attributes) override;
  DosError GetFree(DiskFree& free) override;
  DosError GetGeometry(DiskGeometry& geometry) override;
  uint16_t ReadSectors(uint32_t first, uint16_t count, uint8_t* buffer) override;
  uint16_t WriteSectors(uint32_t first, uint16_t count, const uint8_t* buffer) override;
  // The label is the entry's 11 name bytes as stored (blank-padded).
  DosError FindLabel(std::string& label) override;
  // kNoMoreFiles when there is no label entry.
  DosError DeleteLabel() override;
  // Creates the label entry (label cut or padded to 11 bytes);
  // kAccessDenied when one exists or the root directory is full.
  DosError CreateLabel(const std::string& label) override;
  bool DefaultRemovable() const override;
  // Holds the image file in the drive open: kGone once it is deleted or
  // another file took its name, kTakenOut while it lies under another
  // name, kInDrive while it is still at the drive's path. None for a block
  // device or a drive without an image.
  std::unique_ptr<MediumHold> HoldMedium() override;
  // Writes the FAT and directory sectors of what was changed since the
  // last flush, in crash order; a file's close, a new directory and new
  // attributes wait for it (or for an operation that takes something off
  // the image, which writes what came before it first).
  DosError Flush() override;

  // Lets go of a block device while nothing is open on it (what was
  // written went through to it already), so that its medium can be
  // changed by hand; the next operation opens it anew. Nothing for an
  // image file.
  void LetGoOfDevice();

  // The serial number and label of the boot record (present false without
  // the extended boot signature).
  DosError ReadBootIdentity(bool& present, uint32_t& serial, std::string& label);
  // Rewrites them in the boot record (adding the extended signature).
  DosError WriteBootIdentity(uint32_t serial, const std::string& label);

 private:
  std::shared_ptr<fat::Drive> drive_;
};

}  // namespace frx::platform
