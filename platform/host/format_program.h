// The format program of the emulated PC: FORMAT d: [/F:size] [/V[:label]] [/Q].
// For an image drive it waits for the user to insert a new diskette (press
// ENTER), then writes a fresh, empty FAT12 image at the drive's host path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace frx::platform {

// What the program talks to; a test can script every part.
struct FormatIo {
  // An environment variable's value, empty when unset.
  std::function<std::string(const std::string&)> getEnv;
  // One line of standard input without its line end; false at end of input.
  std::function<bool(std::string&)> readLine;
  // Text for standard output.
  std::function<void(const std::string&)> write;
};

// Runs the program on its arguments; answers the exit code (0 when the
// diskette was formatted).
int RunFormat(const std::vector<std::string>& arguments, const FormatIo& io);

// The standard layout of one diskette size.
struct DisketteFormat {
  uint32_t kilobytes;
  uint16_t totalSectors;
  uint8_t sectorsPerCluster;
  uint16_t rootEntries;
  uint16_t sectorsPerFat;
  uint8_t media;
  uint16_t sectorsPerTrack;
  uint16_t heads;
};

// The layout of a diskette size in KB; nullptr for a size that is none.
const DisketteFormat* FindDisketteFormat(uint32_t kilobytes);

// A freshly formatted, empty image. label: the volume label (at most 11
// characters), empty for none ("NO NAME" in the boot record).
std::vector<uint8_t> BuildDisketteImage(const DisketteFormat& format, uint32_t serial,
                                        const std::string& label, uint32_t date_time);

}  // namespace frx::platform
