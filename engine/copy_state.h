// What the copy engine keeps between its phases: the evaluation's results,
// the overwrite policy and the disks the sources were read from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/disk_identity.h"

namespace frx {

// What the run does with an existing destination file: asks, overwrites
// it, or updates it (overwrites only an older one).
enum class OverwritePolicy { kAsk, kOverwrite, kUpdate };

struct CopyState {
  // Evaluation.
  std::string SourceBase;  // "X:" and the sources' common directory
  uint32_t TotalFiles = 0;
  int32_t TotalBytes = 0;  // held at the largest 32-bit value
  int32_t BytesToRead = 0;
  std::string VolumeLabel;  // the source drive's label, with the label command
  uint8_t spinnerIndex = 0;

  // The overwrite policy an answer for every file (A or U) chose; until
  // then the options' policy holds.
  std::optional<OverwritePolicy> overwritePolicy;

  // The disk each source on an exchangeable drive was read from.
  SourceDisks sourceDisks;
};

}  // namespace frx
