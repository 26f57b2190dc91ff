// The destination as a disk: the full-disk dialogue, the format offer and
// the volume labels.
#pragma once

#include <cstdint>
#include <string>

#include "dialogue/dialogue.h"

namespace frx {

// Shown when what is named does not fit: 0 when a new disk is ready, 1 to
// quit.
int DiskFullDialogue(Dialogue& dialogue, const std::string& what);
// Offers to format the destination disk while it is a new disk; forced
// makes the offer whatever the setting.
void FormatOffer(Dialogue& dialogue, bool new_disk, bool forced);
// The label of a drive (0 = current, 1 = A), at most 11 characters; empty
// when it has none.
std::string GetVolumeLabel(Dialogue& dialogue, uint8_t drive);
// Gives a drive the label.
void SetVolumeLabel(Dialogue& dialogue, uint8_t drive, const std::string& label);

}  // namespace frx
