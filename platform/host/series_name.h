// The name of a numbered series of diskette images: a host path whose file
// name holds one printf-style number (%d, %02d or %03d), such as
// disks/DISK%02d.IMG for DISK01.IMG, DISK02.IMG, ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace frx::platform {

// The highest image number a series reaches.
constexpr uint32_t kLastSeriesNumber = 99999;

struct SeriesName {
  std::string prefix;  // the path up to the number
  int width = 0;       // the number has at least this many digits, zero-padded
  std::string suffix;  // the path after it

  // The path of the image with this number.
  std::string PathOf(uint32_t number) const;
  // Whether path is the path of one image of the series.
  bool Names(const std::string& path) const;
};

// The series a drive path names; nullopt for a path without a number form
// (an ordinary path, which may hold other % signs, "%%" among them). Throws
// std::runtime_error with a message for the user for a path whose number
// form is another one (%5d, %04d), two of them, or one outside the file name.
std::optional<SeriesName> ParseSeriesName(const std::string& path);

}  // namespace frx::platform
