// The series drives of a machine, from the start to the end of a run: the
// first image of each put in its drive, the settings the format program
// gets for them, and what the run made of them named at the end (with the
// disk list when one is asked for).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host/series_keys.h"
#include "platform/host/settings.h"

namespace frx::platform {

class SeriesVolume;

class SeriesDrives {
 public:
  // The series drives of the settings, each with its first image in it.
  // Throws std::runtime_error with a message for the user when an image
  // cannot be made.
  explicit SeriesDrives(const MachineSettings& settings);
  ~SeriesDrives();
  SeriesDrives(const SeriesDrives&) = delete;
  SeriesDrives& operator=(const SeriesDrives&) = delete;

  // The volume to mount behind a series drive's letter (once).
  std::unique_ptr<Volume> Take(char letter);
  // Each series drive (valid while its volume is mounted).
  const std::vector<SeriesDriveRef>& drives() const { return drives_; }
  // The settings the format program runs with: each series drive's
  // FRX_DRIVE_x is the image in it (removable), and those whose image the
  // run wrote are named in kKeepSetting. removable: the FRX_REMOVABLE the
  // process has, nullptr when unset.
  std::map<std::string, std::string> FormatSettings(const std::string* removable) const;
  // Names on the console the images the run wrote and writes the disk list
  // when one is asked for; false when the list could not be written (the
  // console says why).
  bool Finish(Console& console);

 private:
  const MachineSettings& settings_;
  std::array<std::unique_ptr<SeriesVolume>, 26> unmounted_;
  std::vector<SeriesDriveRef> drives_;
};

}  // namespace frx::platform
