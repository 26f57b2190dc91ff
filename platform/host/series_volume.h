// A drive that holds a numbered series of diskette images: the diskette in
// it is one image of the series, and changing the diskette moves the drive
// on to the next image, made (formatted, empty, with a serial number of its
// own) when it does not exist yet. The program sees a removable drive whose
// diskette was changed; it keeps every other rule of an image drive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/format_program.h"
#include "platform/host/series_name.h"
#include "platform/volume.h"

namespace frx::platform {

class FatImageVolume;

// One image the drive held in this run.
struct SeriesImage {
  uint32_t number = 0;
  std::string path;
  bool written = false;  // the run changed something on it
};

class SeriesVolume : public Volume {
 public:
  // The drive with the image numbered first in it; Insert puts it there.
  SeriesVolume(SeriesName name, const DisketteFormat& format, uint32_t first);
  ~SeriesVolume() override;

  // Puts the first image in the drive, made when it does not exist. The
  // message why it cannot be made, empty when it is in the drive.
  std::string Insert();
  // Changes the diskette: the drive takes the next image of the series,
  // made when it does not exist. The message why there is no next image,
  // empty when it is in the drive (the old one stays in it otherwise).
  std::string Change();
  // Whether the diskette in the drive holds no file or directory (an empty
  // diskette cannot be too full for what did not fit on it).
  bool Empty();
  // The images the drive held, in order; the last one is in it.
  const std::vector<SeriesImage>& images() const { return images_; }
  // The volume over the image in the drive.
  Volume& inDrive();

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
  DosError FindLabel(std::string& label) override;
  DosError DeleteLabel() override;
  DosError CreateLabel(const std::string& label) override;
  bool DefaultRemovable() const override;
  DosError Flush() override;
  // A hold on the image in the drive, as an image drive gives it.
  std::unique_ptr<MediumHold> HoldMedium() override;

 private:
  // Makes the image numbered number when it does not exist; the message why
  // it cannot be, empty when it is there.
  std::string Make(uint32_t number);
  // Puts the image numbered number in the drive; the message why it cannot
  // be (another program holds it), empty when it is in the drive.
  std::string Take(uint32_t number);
  // Notes a change to the diskette in the drive when err is success.
  DosError Wrote(DosError err);

  SeriesName name_;
  DisketteFormat format_;
  uint32_t first_;
  std::unique_ptr<FatImageVolume> image_;
  std::vector<SeriesImage> images_;
  uint32_t lastSerial_ = 0;
};

}  // namespace frx::platform
