// The machine's settings, read from the FRX_* variables of the host
// environment. Every value is checked here, so that a setting that cannot be
// used stops the start with a message naming it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/diet/resident_compressor.h"
#include "platform/host/series_name.h"

namespace frx::platform {

using Environment = std::map<std::string, std::string>;

enum class DriveKind {
  kNone,       // no drive behind the letter
  kDirectory,  // a host directory
  kImage,      // a FAT image file
  kNoDisk,     // an image drive whose image file does not exist (yet)
  kSeries,     // a numbered series of FAT images, one of them in the drive
};

struct DriveSetting {
  DriveKind kind = DriveKind::kNone;
  std::string hostPath;  // absolute; for directories without symbolic links
  bool removable = false;
  int partition = 0;  // of a partitioned image: the entry (1-4); 0 the first FAT one
  SeriesName series{};       // kSeries: the images' absolute paths
  SeriesName seriesShown{};  // kSeries: their paths as the setting gives them
};

// The settings every series drive shares.
struct SeriesSettings {
  uint32_t kilobytes = 1440;  // the size of a new image
  uint32_t first = 1;         // the number of the first image
  bool automatic = false;     // the drive changes its diskette itself when full
  std::string listPath;       // the disk list to write (absolute), empty for none
  std::string listShown;      // its path as the setting gives it
};

// One drive as an FRX_DRIVE_* setting or a line of the drive map states it:
// a host path, then options ("removable", "fixed", "partition=N").
struct DriveSpec {
  std::string path;
  std::optional<bool> removable;  // unset: the default for its kind
  int partition = 0;
};

// The name of the drive map in FRX_HOME.
constexpr const char* kDriveMapName = "drives";

// Splits "PATH [options]": the options are the known words at the end of
// the text; a path in double quotes may hold anything but a double quote.
// Throws std::runtime_error naming `source` when the text holds no path.
DriveSpec ParseDriveSpec(const std::string& source, const std::string& text);

struct MachineSettings {
  std::array<DriveSetting, 26> drives;  // index 0 = A:
  char toolsLetter = 'Z';        // the tools drive: Z:, or the last free letter when Z: is mapped
  std::string toolsHome;         // host directory behind it
  std::string dosPath;           // PATH of the DOS environment
  uint16_t dosVersion = 0x0616;  // major in the high byte
  char switchChar = '/';
  uint16_t country = 1;
  int screenColumns = 0;  // 0: the terminal's size
  int screenRows = 0;
  std::string screenDump;
  uint64_t memory = 16ull * 1024 * 1024;
  DietState diet = DietState::kAbsent;
  SeriesSettings series;
};

// Images up to this size count as diskettes (removable by default).
constexpr uint64_t kLargestFloppyImage = 2949120;  // 2.88 MB

// Whether a drive reports removable media: as the FRX_REMOVABLE letters say
// when that setting is given (removable_letters not null), else when it is
// an image drive with no disk or with an image of at most
// kLargestFloppyImage bytes. Throws std::runtime_error with a message for
// the user when the letters are no list of drive letters.
bool DriveIsRemovable(char letter, DriveKind kind, uint64_t image_size,
                      const std::string* removable_letters);

// Reads the settings; the host's current directory is cwd (used for the
// default drive C: and for relative paths). The drives come from the drive
// map (FRX_HOME/drives, one "LETTER: PATH [options]" a line), each
// FRX_DRIVE_* setting replacing its letter's line; C: is the current
// directory unless one of them maps it. Throws std::runtime_error with a
// message for the user when a setting cannot be used.
MachineSettings ReadSettings(const Environment& environment, const std::string& cwd);

// The drives as FRX_DRIVE_* settings would state them one by one (every
// mapped letter with its host path, FRX_REMOVABLE with the removable
// letters), so a program that reads only those settings sees the drive map
// and the defaults as the machine does.
Environment DriveSettingsOf(const MachineSettings& settings);

// The environment of a process as a map (from envp / environ).
Environment EnvironmentFromArray(char** environment);

// The DOS command tail of the arguments: each one after a blank, in double
// quotes when it holds a blank or a tab. Throws std::runtime_error when it
// is longer than the 255 characters DOS can pass.
std::string BuildCommandTail(const std::vector<std::string>& arguments);

constexpr size_t kMaxCommandTail = 255;

}  // namespace frx::platform
