// What the copy engine keeps between its phases: the evaluation's results,
// the reading phase's flags and the accounts of the current destination.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/catalogue.h"
#include "platform/dos_file.h"

namespace frx {

// What the run does with an existing destination file: asks, overwrites
// it, or updates it (overwrites only an older one).
enum class OverwritePolicy { kAsk, kOverwrite, kUpdate };

// What tells one destination disk from another.
struct DiskIdentity {
  uint32_t serial = 0;
  std::string label;
  bool operator==(const DiskIdentity& o) const { return serial == o.serial && label == o.label; }
};

// A destination file begun and not finished.
struct PartialTarget {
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

  // The destination being written: its directory path (the command's
  // destination, then each one typed in), its drive and its accounts.
  std::string DestPath;
  uint8_t DestDrive = 0;  // 1 = A
  uint32_t ClusterSize = 0;
  int64_t FreeSpace = 0;
  int64_t DirOverhead = 0;
  bool DirsMade = false;
  // Free entries of a destination that is a root directory of fixed size
  // (counted like FreeSpace); -1 where the directory grows.
  int64_t RootEntriesFree = -1;
  bool NewDisk = true;

  // Writing: the destination file kept open across the consecutive pieces
  // of one file, and the files begun on a destination whose last piece has
  // not arrived yet (removed if the copy stops before it does).
  platform::DosFile openFile;
  std::string openTarget;
  // The target of the first piece being written existed before; the open
  // file was made by this run and has been written from its start on.
  bool targetExisted = false;
  bool openFresh = false;
  // Destination directories seen to exist on the current destination.
  std::set<std::string> knownDirs;
  // With verification: the pieces written to the open file and not yet
  // read back (they stay in memory until the writing phase ends).
  std::vector<const FileChunk*> unverified;
  // The pieces held for one write to the open file, their blocks side by
  // side from pendingStart on.
  std::vector<const FileChunk*> pendingPieces;
  const uint8_t* pendingStart = nullptr;
  uint32_t pendingBytes = 0;
  // The disk in the destination drive, as its serial number and label
  // tell it (both empty on a drive without them), read with its space.
  DiskIdentity disk;
  // The files begun and not finished, each with the catalogued file whose
  // pieces it waits for and the disk it began on.
  std::map<std::string, PartialTarget> partialTargets;
  // Set when any destination of the run stopped before its last piece.
  bool destinationStopped = false;

  // The overwrite policy an answer for every file (A or U) chose; until
  // then the options' policy holds.
  std::optional<OverwritePolicy> overwritePolicy;

  // Moving: the catalogued file each destination file stands for at the
  // end (its data arrived there, or the file there was up to date); only
  // their sources may be erased. A source whose destination file another
  // source took over is superseded: kept, and named in the erase phase.
  std::map<std::string, const FileEntry*> holders;
  std::set<const FileEntry*> superseded;
};

}  // namespace frx
