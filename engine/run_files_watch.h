// The format offer's watch over the files this run put on a destination
// drive: which of them the disk in the drive holds just before the format
// program runs, and what became of them once it has run. A disk taken out
// whole meanwhile (an image moved aside at the format program's prompt)
// keeps them: nothing is lost. Otherwise a file no longer there as it was
// (the disk is gone, another disk is in the drive, or the file is gone) has
// not arrived after all: its source is not erased, it is listed as missed,
// and the run ends with an error code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogue/disk_handling.h"
#include "engine/disk_identity.h"
#include "platform/volume.h"

namespace frx {

struct Engine;

class RunFilesWatch : public FormatWatch {
 public:
  // Over the drive of the destination (a path that names its drive).
  RunFilesWatch(Engine& engine, const std::string& destination);

  bool Before() override;
  void After() override;

 private:
  Engine& engine_;
  char letter_ = 0;                             // the drive's letter; 0 when the path names none
  DiskIdentity disk_;                           // the disk in the drive before the format
  std::vector<std::string> targets_;            // the files of the run on it
  std::unique_ptr<platform::MediumHold> hold_;  // on that disk, while it holds some
};

}  // namespace frx
