// What the copy engine keeps between its phases: the evaluation's results,
// the overwrite policy and the files whose sources may be erased.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/catalogue.h"
#include "engine/disk_identity.h"
#include "platform/dos_file.h"

namespace frx {

// What the run does with an existing destination file: asks, overwrites
// it, or updates it (overwrites only an older one).
enum class OverwritePolicy { kAsk, kOverwrite, kUpdate };

// A destination file standing for a catalogued file, on the disk the run
// wrote it to (or found it on).
struct Holder {
  const FileEntry* entry = nullptr;
  DiskIdentity disk;
};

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

  // Moving: the catalogued file each destination file stands for at the
  // end (its data arrived there, or the file there was up to date), with
  // the disk it stands on; only their sources may be erased. A source whose
  // destination file another source took over is superseded: kept, and
  // named in the erase phase.
  std::map<std::string, Holder> holders;
  std::set<const FileEntry*> superseded;

  // The disk each source on an exchangeable drive was read from.
  SourceDisks sourceDisks;
};

}  // namespace frx
