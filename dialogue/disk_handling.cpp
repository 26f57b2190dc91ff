#include "dialogue/disk_handling.h"

namespace frx {

// Until disks can be changed or formatted, a full destination ends the
// copy, and labels are read and written through the directory only.

int DiskFullDialogue(Dialogue&, const std::string&) { return 1; }

void FormatOffer(Dialogue&, bool, bool) {}

std::string GetVolumeLabel(Dialogue& dialogue, uint8_t drive) {
  std::string label;
  if (dialogue.dos.FindVolumeLabel(drive, label) != 0) return std::string();
  return label;
}

void SetVolumeLabel(Dialogue& dialogue, uint8_t drive, const std::string& label) {
  dialogue.dos.DeleteVolumeLabel(drive);
  if (!label.empty()) dialogue.dos.CreateVolumeLabel(drive, label);
}

}  // namespace frx
