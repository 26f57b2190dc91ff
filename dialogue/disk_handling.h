// The destination as a disk: the dialogue when it is full, the offer to
// format it, its directory listing, and volume labels and serial numbers.
#pragma once

#include <cstdint>
#include <string>

#include "dialogue/dialogue.h"

namespace frx {

// The answers of the disk-full dialogue: a new disk is ready, or quit.
enum class DiskFullAnswer { kNewDisk, kQuit };

// What the run wrote onto the destination drive, as the format offer sees
// it: Before answers, just before the format program would run, whether
// the disk in the drive holds files written in this run; After is told
// that the program has run (the files of that disk may be gone).
class FormatWatch {
 public:
  virtual ~FormatWatch() = default;
  virtual bool Before() = 0;
  virtual void After() = 0;
};

// Shown when what is named does not fit on the destination (a directory
// path) on dest_drive (1 = A). A fixed disk (DOS 3 and later) answers
// kQuit without a question. The format offer of F reports to the watch
// (none: the run wrote nothing there).
DiskFullAnswer DiskFullDialogue(Dialogue& dialogue, const std::string& what,
                                const std::string& destination, uint8_t dest_drive,
                                FormatWatch* watch = nullptr);
// Offers to format the destination while new_disk is set and the format
// option is on, or whenever forced; runs the format program once for every
// "YES". A disk that holds files of the run is formatted only when the
// user says so once more; every run is reported to the watch.
void FormatOffer(Dialogue& dialogue, const std::string& destination, bool new_disk, bool forced,
                 FormatWatch* watch = nullptr);
// Prints the directory listing of the destination (its drive and
// directory).
void ListDestination(Dialogue& dialogue, const std::string& destination);
// Counts one more listing line; a full page waits for a key and starts the
// count again, naming the destination.
void PagePause(Dialogue& dialogue, const std::string& destination, int& counter);

// The label of a drive (0 = current, 1 = A), at most 11 characters; empty
// when it has none. The directory label wins over the boot record's.
std::string GetVolumeLabel(Dialogue& dialogue, uint8_t drive);
// The boot record's volume serial number of a drive; 0 when it has none.
uint32_t GetSerialNumber(Dialogue& dialogue, uint8_t drive);
// Removes the drive's label from the boot record and the directory.
void DeleteVolumeLabel(Dialogue& dialogue, uint8_t drive);
// Gives the drive the label (none when it is empty), in the boot record
// where it has a label field and in the directory.
void SetVolumeLabel(Dialogue& dialogue, uint8_t drive, const std::string& label);

}  // namespace frx
