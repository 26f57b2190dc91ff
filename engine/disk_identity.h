// What tells one disk in a drive from another: its volume serial number
// and label, both empty on a drive that has neither.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "dialogue/dialogue.h"

namespace frx {

struct DiskIdentity {
  uint32_t serial = 0;
  std::string label;
  bool operator==(const DiskIdentity& o) const { return serial == o.serial && label == o.label; }
  bool operator!=(const DiskIdentity& o) const { return !(*this == o); }
};

// The disk in the drive (1 = A) as its serial number and label tell it.
DiskIdentity DiskIn(Dialogue& dialogue, uint8_t drive);
// The disk in the drive of a full path ("X:\..."), when the drive takes
// disks that can be exchanged; none on a fixed drive.
std::optional<DiskIdentity> ExchangeableDiskOf(Dialogue& dialogue, const std::string& full_path);

class FileEntry;

// The disk each source on an exchangeable drive was read from: a source
// is read on, and erased, only from that disk.
class SourceDisks {
 public:
  // Notes the disk in the drive of the source (a full path) when the
  // drive's disks can be exchanged.
  void Note(Dialogue& dialogue, const FileEntry& entry, const std::string& source);
  // True when the source's drive holds the disk the source was read from,
  // or none was noted for it.
  bool OnItsDisk(Dialogue& dialogue, const FileEntry& entry, const std::string& source) const;

 private:
  std::map<const FileEntry*, DiskIdentity> disks_;
};

}  // namespace frx
