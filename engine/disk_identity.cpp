/*
 * Tells whether a source's drive still holds the disk it was read from. Note keeps the disk's
 * identity per catalogue entry, so it must run while that disk is in; OnItsDisk reads the drive
 * anew and compares.
 */
#include "engine/disk_identity.h"

#include <cctype>

#include "dialogue/disk_handling.h"

namespace frx {

namespace {

constexpr uint8_t kDriveCount = 26;

}  // namespace

DiskIdentity DiskIn(Dialogue& dialogue, uint8_t drive) {
  return {GetSerialNumber(dialogue, drive), GetVolumeLabel(dialogue, drive)};
}

std::optional<DiskIdentity> ExchangeableDiskOf(Dialogue& dialogue, const std::string& full_path) {
  if (full_path.size() < 2 || full_path[1] != ':') return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(full_path[0])));
  if (letter < 'A' || letter >= 'A' + kDriveCount) return std::nullopt;
  // Drives count from 1, so "c:\X" gives 'C' - 'A' + 1 = 3.
  const uint8_t drive = static_cast<uint8_t>(letter - 'A' + 1);
  if (!dialogue.drives[drive].Removable) return std::nullopt;
  return DiskIn(dialogue, drive);
}

void SourceDisks::Note(Dialogue& dialogue, const FileEntry& entry, const std::string& source) {
  // Noting an entry again replaces its earlier disk; a fixed drive leaves the map as it was.
  if (const std::optional<DiskIdentity> disk = ExchangeableDiskOf(dialogue, source))
    disks_[&entry] = *disk;
}

bool SourceDisks::OnItsDisk(Dialogue& dialogue, const FileEntry& entry,
                            const std::string& source) const {
  const auto noted = disks_.find(&entry);
  if (noted == disks_.end()) return true;
  const std::optional<DiskIdentity> disk = ExchangeableDiskOf(dialogue, source);
  // No exchangeable disk at the path now counts as a different one.
  return disk && *disk == noted->second;
}

}  // namespace frx
