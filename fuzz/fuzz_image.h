// The image of the FAT fuzz targets: the input bytes as a memory file that
// an image drive opens by its /proc path. An input shorter than its boot
// record says is filled up with zeros to that size (up to the largest
// diskette), so that a seed needs to hold only the sectors in use.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fat/fat_layout.h"

namespace frx::fuzz {

constexpr uint64_t kLargestImage = 2949120;

class ImageFile {
 public:
  ImageFile() : fd_(memfd_create("frx-fuzz-image", MFD_CLOEXEC)) {}
  ~ImageFile() { close(fd_); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Puts the input in the file; false when the host refused.
  bool Fill(const uint8_t* data, size_t size) {
    if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
    if (size > 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) return false;
    uint64_t claimed = ClaimedSize(data, size);
    return claimed <= size || claimed > kLargestImage ||
           ftruncate(fd_, static_cast<off_t>(claimed)) == 0;
  }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  // The size the boot record gives (0 when it is too short to say).
  static uint64_t ClaimedSize(const uint8_t* data, size_t size) {
    namespace boot = frx::platform::fat::boot;
    if (size < boot::kTotalSectors32 + 4) return 0;
    uint32_t total = frx::platform::fat::Get16(data + boot::kTotalSectors16);
    if (total == 0) total = frx::platform::fat::Get32(data + boot::kTotalSectors32);
    return uint64_t{total} * frx::platform::fat::Get16(data + boot::kBytesPerSector);
  }
  int fd_;
};

}  // namespace frx::fuzz
