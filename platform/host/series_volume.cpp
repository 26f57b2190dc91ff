/*
 * Runs a drive whose diskette is one image file of a numbered series. Insert and Change first let
 * Make see that the image file exists and then let Take open it and put it in the drive; a failure
 * in either step leaves the drive as it was. The volume calls are passed on to the image in the
 * drive, and those that change something go through Wrote, which marks the last entry of the image
 * list. Insert must have succeeded before the file and directory calls are used, because they
 * reach through the image pointer without a check.
 */
#include "platform/host/series_volume.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/fat/fat_volume.h"

namespace frx::platform {

SeriesVolume::SeriesVolume(SeriesName name, const DisketteFormat& format, uint32_t first)
    : name_(std::move(name)), format_(format), first_(first) {}

// Defined here, where FatImageVolume is a complete type; the header only declares it, and the
// unique_ptr cannot delete an incomplete one.
SeriesVolume::~SeriesVolume() = default;

std::string SeriesVolume::Make(uint32_t number) {
  const std::string path = name_.PathOf(number);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // Any regular file will do at this point; its contents are not looked at here.
    return S_ISREG(st.st_mode) ? std::string() : path + " is not a diskette image file";
  }
  // Only a missing file leads to a new image. Other failures, such as a directory without access,
  // are reported, so nothing is made on a wrong guess.
  if (errno != ENOENT) return "cannot use " + path + ": " + std::strerror(errno);
  std::string problem = CreateDisketteImage(path, format_, lastSerial_);
  // An image that appeared meanwhile is the diskette, as it is.
  if (problem == std::strerror(EEXIST)) problem.clear();
  if (!problem.empty()) return "cannot make " + path + ": " + problem;
  return {};
}

std::string SeriesVolume::Take(uint32_t number) {
  const std::string path = name_.PathOf(number);
  // Opened beside the old image, which stays in the drive until the new one has passed the check.
  auto image = std::make_unique<FatImageVolume>(path);
  // The image is held for the run from now on, unless another program holds it.
  if (image->CheckMedium() == dos_error::kSharingViolation) {
    return "the image " + path + " is in use by another program (it is locked)";
  }
  // The list and the drive change together, so the last entry is the image in the drive. That is
  // what Wrote and the next Change count on.
  images_.push_back({number, path, false});
  image_ = std::move(image);
  return {};
}

std::string SeriesVolume::Insert() {
  std::string problem = Make(first_);
  return problem.empty() ? Take(first_) : problem;
}

std::string SeriesVolume::Change() {
  // Counts on from the last image taken, not the last one tried: if 3 fails after 2, the next call
  // tries 3 again.
  const uint32_t number = images_.empty() ? first_ : images_.back().number + 1;
  if (number > kLastSeriesNumber) {
    return "the series ends at " + name_.PathOf(kLastSeriesNumber);
  }
  std::string problem = Make(number);
  return problem.empty() ? Take(number) : problem;
}

bool SeriesVolume::Empty() {
  std::vector<DirEntryInfo> entries;
  // A diskette that cannot be listed counts as not empty, as nothing shows that it is.
  if (List({}, entries) != dos_error::kNone) return false;
  for (const DirEntryInfo& entry : entries) {
    // A volume label alone leaves the diskette empty.
    if (!(entry.attributes & attr::kVolumeLabel)) return false;
  }
  return true;
}

Volume& SeriesVolume::inDrive() { return *image_; }

// Passes err through unchanged, so callers can wrap it around the call itself. A failed call does
// not mark the image.
DosError SeriesVolume::Wrote(DosError err) {
  if (err == dos_error::kNone && !images_.empty()) images_.back().written = true;
  return err;
}

DosError SeriesVolume::CheckMedium() {
  // Before Insert there is no image, and the drive answers as one without a diskette.
  return image_ ? image_->CheckMedium() : dos_error::kDriveNotReady;
}

DosError SeriesVolume::List(const VolumePath& dir, std::vector<DirEntryInfo>& entries) {
  return image_->List(dir, entries);
}

DosError SeriesVolume::Stat(const VolumePath& path, DirEntryInfo& entry) {
  return image_->Stat(path, entry);
}

DosError SeriesVolume::Identify(const VolumePath& path, FileKey& key) {
  return image_->Identify(path, key);
}

DosError SeriesVolume::Open(const VolumePath& path, uint8_t mode,
                            std::unique_ptr<VolumeFile>& file) {
  const DosError err = image_->Open(path, mode, file);
  // An open in any mode but plain reading marks the image at once, even if no byte is written
  // later.
  return mode == open_mode::kRead ? err : Wrote(err);
}

DosError SeriesVolume::Create(const VolumePath& path, uint8_t attributes,
                              std::unique_ptr<VolumeFile>& file) {
  return Wrote(image_->Create(path, attributes, file));
}

DosError SeriesVolume::Remove(const VolumePath& path) { return Wrote(image_->Remove(path)); }

DosError SeriesVolume::Rename(const VolumePath& from, const VolumePath& to) {
  return Wrote(image_->Rename(from, to));
}

DosError SeriesVolume::MakeDir(const VolumePath& path) { return Wrote(image_->MakeDir(path)); }

DosError SeriesVolume::RemoveDir(const VolumePath& path) { return Wrote(image_->RemoveDir(path)); }

DosError SeriesVolume::SetAttributes(const VolumePath& path, uint8_t attributes) {
  return Wrote(image_->SetAttributes(path, attributes));
}

DosError SeriesVolume::GetFree(DiskFree& free) { return image_->GetFree(free); }

DosError SeriesVolume::GetGeometry(DiskGeometry& geometry) { return image_->GetGeometry(geometry); }

uint16_t SeriesVolume::ReadSectors(uint32_t first, uint16_t count, uint8_t* buffer) {
  return image_->ReadSectors(first, count, buffer);
}

uint16_t SeriesVolume::WriteSectors(uint32_t first, uint16_t count, const uint8_t* buffer) {
  const uint16_t code = image_->WriteSectors(first, count, buffer);
  // Sector writes report 0 for success in a code of their own, so the mark is set through a plain
  // success value.
  if (code == 0) Wrote(dos_error::kNone);
  return code;
}

DosError SeriesVolume::FindLabel(std::string& label) { return image_->FindLabel(label); }

DosError SeriesVolume::DeleteLabel() { return Wrote(image_->DeleteLabel()); }

DosError SeriesVolume::CreateLabel(const std::string& label) {
  return Wrote(image_->CreateLabel(label));
}

bool SeriesVolume::DefaultRemovable() const { return true; }

// With no image there is nothing to write out, which counts as success.
DosError SeriesVolume::Flush() { return image_ ? image_->Flush() : dos_error::kNone; }

std::unique_ptr<MediumHold> SeriesVolume::HoldMedium() {
  return image_ ? image_->HoldMedium() : nullptr;
}

}  // namespace frx::platform
