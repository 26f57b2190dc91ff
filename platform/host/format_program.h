// The format program of the emulated PC: FORMAT d: [/F:size] [/V[:label]] [/Q].
// For an image drive it waits for the user to insert a new diskette (press
// ENTER), then writes a fresh, empty FAT12 image at the drive's host path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace frx::platform {

// The setting that names the drives (letters) whose diskette holds files
// the running FRX wrote: the format program asks before it formats one.
constexpr char kKeepSetting[] = "FRX_FORMAT_KEEP";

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

// Writes bytes to a temporary file beside path, with the mode bits given,
// through to the device, and renames it into place: over a file that is
// there when replace is set, else only where there is none (EEXIST's
// message otherwise). A failure leaves the old file or none, never half of
// one. The message why it failed, empty when it did not.
std::string WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes,
                           uint32_t mode, bool replace);

// A number with its thousands grouped by commas: 1,457,664.
std::string GroupedDigits(uint64_t value);

// A serial number for a new diskette: from the clock and the process,
// never old_serial (that of the diskette it replaces, 0 for none).
uint32_t NewSerialNumber(uint32_t old_serial);

// Writes a freshly formatted, empty image without a label at path, where
// no file may be yet (one that is there, or appears meanwhile, is left as
// it is and the answer is EEXIST's message). serial: on entry the number
// the new one must differ from (that of the image made before, 0 for
// none), on return the new image's. The message why it could not be
// written, empty when it was.
std::string CreateDisketteImage(const std::string& path, const DisketteFormat& format,
                                uint32_t& serial);

}  // namespace frx::platform
