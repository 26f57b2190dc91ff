#include "dialogue/disk_handling.h"

#include <limits>
#include <optional>
#include <vector>

#include "dialogue/prompts.h"
#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "platform/boot_record.h"
#include "platform/byte_order.h"
#include "platform/dos_date_time.h"
#include "platform/volume.h"
#include "support/text.h"

namespace frx {

namespace {

namespace attr = platform::attr;

namespace boot = platform::boot;
// What a boot record holds for "no label"; a blank field is one that disk
// checkers repair.
constexpr char kNoName[] = "NO NAME";
// The DOS versions (major) whose boot records are read for labels and
// serial numbers, and the first one that can tell a fixed disk.
constexpr int kFirstBootLabelMajor = 4;
constexpr int kLastBootLabelMajor = 9;
constexpr int kFirstRemovableQueryMajor = 3;

constexpr size_t kFormatAnswerLength = 3;
constexpr size_t kParameterLength = 255;
constexpr uint16_t kEveryEntry = 255;
constexpr int kPageLines = 23;
constexpr uint8_t kExtendedKey = 0;
constexpr int kDriveCount = 26;

// The help paragraph of the disk-full question; the first line takes the
// word "is" or "may be".
const std::vector<std::string> kDiskFullHelp = {
    "The destination disk has insufficient space for the file, and %s\\n",
    "removeable. This means you might be able to change the destination disk\\n",
    "for a disk with more room on it. If you wish to try to write to another\\n",
    "disk, change it now and press 'Y', if you wish to format a disk right\\n",
    "now, press 'F', if you wish to get a directory of the disk, press 'D'\\n",
    "otherwise press 'N' to quit.\\n\\n",
};

// The attribute letters of a listing line, in their order.
struct AttributeLetter {
  uint8_t bit;
  char letter;
};
constexpr AttributeLetter kAttributeLetters[] = {
    {attr::kReadOnly, 'r'}, {attr::kArchive, 'a'},   {attr::kSystem, 's'},
    {attr::kHidden, 'h'},   {attr::kDirectory, 'd'}, {attr::kVolumeLabel, 'v'},
};

bool FullScreen(const Dialogue& dialogue) { return dialogue.values.options.fullScreen; }

int DosMajor(const Dialogue& dialogue) { return dialogue.values.DosVersion >> 8; }

// A value for a 32-bit field of the listing, held at the largest one.
int32_t Held32(uint64_t value) {
  constexpr uint64_t kLargest = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value > kLargest ? kLargest : value);
}

// --- boot record ---

bool BootRecordsRead(const Dialogue& dialogue) {
  const int major = DosMajor(dialogue);
  return major >= kFirstBootLabelMajor && major <= kLastBootLabelMajor;
}

// The drive index (0 = A) of a drive number (0 = current, 1 = A).
uint8_t DriveIndex(Dialogue& dialogue, uint8_t drive) {
  return drive == 0 ? dialogue.dos.GetCurrentDrive() : static_cast<uint8_t>(drive - 1);
}

// What a read of a drive's boot record gave.
enum class BootRead {
  kRead,
  kNone,    // the drive has no sectors, or sectors too short for a label field
  kFailed,  // the drive did not answer, or its sector 0 could not be read
};

// Sector 0 of the drive (index 0 = A).
BootRead ReadBootSector(Dialogue& dialogue, uint8_t drive_index, std::vector<uint8_t>& sector) {
  const DiskParams params = GetDiskParams(dialogue.dos, static_cast<uint8_t>(drive_index + 1));
  if (!params.Valid) return BootRead::kFailed;
  if (params.BytesPerSector < boot::kVolumeLabel + boot::kLabelLength) return BootRead::kNone;
  sector.assign(params.BytesPerSector, 0);
  const uint16_t result = AbsRead(dialogue.dos, drive_index, boot::kSector, sector.data(), 1);
  if (result == 0) return BootRead::kRead;
  return result == kCriticalErrorBase + platform::critical_error::kGeneralFailure
             ? BootRead::kNone
             : BootRead::kFailed;
}

bool HasLabelField(const std::vector<uint8_t>& sector) {
  return sector[boot::kExtendedSignature] == boot::kExtendedSignatureValue;
}

// A label as stored (blank-padded, perhaps ended by a zero byte) as text.
std::string LabelText(const std::string& stored) {
  std::string label = Cut(stored, boot::kLabelLength);
  const size_t zero = label.find('\0');
  if (zero != std::string::npos) label.resize(zero);
  return StripTrailing(label, ' ');
}

std::string PaddedLabel(const std::string& label) {
  return PadRight(Cut(label, boot::kLabelLength), boot::kLabelLength, ' ');
}

// What a label search found: the label, whether the boot record (of the
// drive index, 0 = A) could be read where it counts (or the drive has none)
// and has a label field, and whether the directory search answered at all
// (found or none) and found a label entry on which drive (0 = current,
// 1 = A). A deletion or rewrite that follows the search acts on what it
// found.
struct LabelSearch {
  std::string label;
  bool bootKnown = true;
  bool bootHasLabel = false;
  uint8_t bootDriveIndex = 0;
  bool entryKnown = false;
  bool entryFound = false;
  uint8_t entryDrive = 0;
};

// What became of a boot record given a label.
enum class BootWrite {
  kNoField,  // it could not be read or has no label field: left as it is
  kWritten,
  kFailed,  // it could not be written back
};

// Writes the label (blank-padded) into the boot record of the drive index.
BootWrite RewriteBootLabel(Dialogue& dialogue, uint8_t index, const std::string& label) {
  std::vector<uint8_t> sector;
  if (ReadBootSector(dialogue, index, sector) != BootRead::kRead || !HasLabelField(sector))
    return BootWrite::kNoField;
  const std::string padded = PaddedLabel(label);
  for (size_t i = 0; i < boot::kLabelLength; ++i)
    sector[boot::kVolumeLabel + i] = static_cast<uint8_t>(padded[i]);
  return AbsWrite(dialogue.dos, index, boot::kSector, sector.data(), 1) == 0 ? BootWrite::kWritten
                                                                             : BootWrite::kFailed;
}

// --- disk-full dialogue ---

// True when the drive table knows the drive as a fixed disk.
bool FixedDisk(const Dialogue& dialogue, uint8_t drive) {
  if (drive < 1 || drive > kDriveCount) return false;
  const DriveEntry& entry = dialogue.drives[drive];
  return entry.Valid && !entry.Removable;
}

void ShowDiskFullHelp(Dialogue& dialogue, const std::string& word) {
  if (FullScreen(dialogue)) {
    ToMessageRow(dialogue.display, 0);
  } else {
    WriteMessage(dialogue.display, "\\n");
  }
  for (const std::string& line : kDiskFullHelp) WriteMessage(dialogue.display, line, {word});
  if (FullScreen(dialogue)) PressAnyKey(dialogue, "continue", KeyPause::kErased);
}

// --- format offer ---

// Asks whether to format; true for an answer beginning with YES. The
// question stays on its line like every prompt, so that what follows an
// answer of Enter alone starts on a line of its own.
bool FormatWanted(Dialogue& dialogue) {
  ToMessagePlace(dialogue.display);
  dialogue.display.line.StatusWidth = kPromptWidth;
  WriteMessage(dialogue.display, "If you wish to format the destination enter \"YES\": NO\\b\\b");
  return UpperCase(ReadAnswerLine(dialogue.dos, kFormatAnswerLength)) == "YES";
}

// A disk that holds files of this run loses them when it is formatted:
// true when the user wants it formatted all the same.
bool FormatAllTheSame(Dialogue& dialogue, const std::string& destination) {
  ToMessagePlace(dialogue.display);
  WriteMessage(dialogue.display, "\\gDestination disk holds files written in this run (%s)\\n",
               {destination});
  WriteMessage(dialogue.display, "Format it all the same");
  return AskYesNo(dialogue) == 'Y';
}

// Asks for the format program's parameters and runs it with them; its
// outcome is the program's own to report.
void RunFormatProgram(Dialogue& dialogue, const std::string& destination) {
  const OptionState& options = dialogue.values.options;
  if (FullScreen(dialogue)) {
    ClearPromptLines(dialogue.display);
  } else {
    NewLine(dialogue.display);
  }
  WriteMessage(dialogue.display, "Enter any command line parameters (to format %s):\\n",
               {destination});
  WriteMessage(dialogue.display, "%s ", {options.formatProgram});
  const std::string parameters = ReadAnswerLine(dialogue.dos, kParameterLength);
  if (FullScreen(dialogue)) {
    ClearPromptLines(dialogue.display);
    SaveScreen(dialogue.display);
  } else {
    WriteMessage(dialogue.display, "\\n");
  }
  uint16_t exit_code = 0;
  dialogue.dos.Exec(options.formatProgram, parameters, exit_code);
  if (FullScreen(dialogue)) {
    PressAnyKey(dialogue, "continue", KeyPause::kErased);
    RestoreScreen(dialogue.display);
  }
  dialogue.display.line.StatusWidth = 0;
}

// --- listing ---

std::string AttributeLetters(uint8_t attributes) {
  std::string letters;
  for (const AttributeLetter& a : kAttributeLetters)
    letters += (attributes & a.bit) ? a.letter : '.';
  return letters;
}

// One entry's line; answers the size it adds to the total.
int32_t ListEntry(Dialogue& dialogue, const platform::FindRecord& found) {
  const platform::DosDateTimeFields when = platform::UnpackDosDateTime(found.dateTime);
  int32_t first = when.month, second = when.day, third = when.year;
  switch (dialogue.display.output.Locale().dateOrder) {
    case 1:
      first = when.day;
      second = when.month;
      break;
    case 2:
      first = when.year;
      second = when.month;
      third = when.day;
      break;
    default:
      break;
  }
  const bool directory = (found.attributes & attr::kDirectory) != 0;
  const int32_t size = Held32(found.size);
  const std::string dir_text = "<DIR>";
  const std::string letters = AttributeLetters(found.attributes);
  const ArgSlot size_slot = directory ? ArgSlot(dir_text) : ArgSlot(size);
  const char half = when.hour < 12 ? 'a' : 'p';
  WriteMessage(dialogue.display,
               directory ? "%-12s %-9s %*2d-%*2d-%*2d  %2d:%*2d%c  %s\\n"
                         : "%-12s %9d %*2d-%*2d-%*2d  %2d:%*2d%c  %s\\n",
               {found.name, size_slot, first, second, third, static_cast<int32_t>(when.hour),
                static_cast<int32_t>(when.minute), half, letters});
  return size;
}

// The entries of the destination directory and the closing lines.
void ListEntries(Dialogue& dialogue, const std::string& destination, int& counter,
                 int32_t free_bytes) {
  platform::FindRecord found;
  platform::DosError result = dialogue.dos.FindFirst(destination + "*.*", kEveryEntry, found);
  if (result == platform::dos_error::kNoMoreFiles) {
    WriteMessage(dialogue.display, "File not found\\n");
    return;
  }
  int32_t count = 0;
  int32_t total = 0;
  for (; result == 0; result = dialogue.dos.FindNext(found)) {
    const int32_t size = ListEntry(dialogue, found);
    PagePause(dialogue, destination, counter);
    ++count;
    total = Held32(static_cast<uint64_t>(total) + static_cast<uint64_t>(size));
  }
  WriteMessage(dialogue.display, "%9d file(s) %9d bytes\\n", {count, total});
  PagePause(dialogue, destination, counter);
  WriteMessage(dialogue.display, "%17c %9d bytes free\\n", {' ', free_bytes});
  PagePause(dialogue, destination, counter);
  WriteMessage(dialogue.display, "\\n");
  PagePause(dialogue, destination, counter);
}

// The drive number of the destination (1 = A); 0 when it names none.
uint8_t DestinationDrive(const std::string& destination) {
  if (destination.empty()) return 0;
  const char letter = UpperCase(destination.substr(0, 1))[0];
  return letter >= 'A' && letter <= 'Z' ? static_cast<uint8_t>(letter - 'A' + 1) : 0;
}

}  // namespace

DiskFullAnswer DiskFullDialogue(Dialogue& dialogue, const std::string& what,
                                const std::string& destination, uint8_t dest_drive,
                                FormatWatch* watch) {
  // What the full disk was given is on it before the user hears it is
  // full: he may take it out at once.
  dialogue.dos.DiskReset();
  ToMessagePlace(dialogue.display);
  WriteMessage(dialogue.display, "\\gInsufficient disk space (%s)\\n", {what});
  std::string word = "may be";
  if (DosMajor(dialogue) >= kFirstRemovableQueryMajor) {
    // A fixed disk cannot be exchanged: nothing to ask.
    if (FixedDisk(dialogue, dest_drive)) return DiskFullAnswer::kQuit;
    word = "is";
  }
  std::optional<DiskFullAnswer> answer;
  while (!answer) {
    if (FullScreen(dialogue)) ToMessageRow(dialogue.display, 1);
    WriteMessage(dialogue.display, "The destination %s removeable, is a new disk available",
                 {word});
    if (FullScreen(dialogue)) RefreshSavedScreen(dialogue.display);
    switch (AskDiskFullKey(dialogue)) {
      case 'Y':
        answer = DiskFullAnswer::kNewDisk;
        break;
      case 'N':
        answer = DiskFullAnswer::kQuit;
        break;
      case 'F':
        FormatOffer(dialogue, destination, true, true, watch);
        answer = DiskFullAnswer::kNewDisk;
        break;
      case 'D':
        ListDestination(dialogue, destination);
        break;
      default:  // '?'
        ShowDiskFullHelp(dialogue, word);
    }
  }
  if (FullScreen(dialogue)) {
    RestoreScreen(dialogue.display);
    ClearPromptLines(dialogue.display);
  }
  return *answer;
}

void FormatOffer(Dialogue& dialogue, const std::string& destination, bool new_disk, bool forced,
                 FormatWatch* watch) {
  const OptionState& options = dialogue.values.options;
  if (!new_disk && !forced) return;
  int runs = 0;
  if (options.form || forced) {
    while (FormatWanted(dialogue)) {
      if (watch && watch->Before() && !FormatAllTheSame(dialogue, destination)) break;
      ++runs;
      RunFormatProgram(dialogue, destination);
      if (watch) watch->After();
    }
  }
  if (!options.waitKey || runs == 0) return;
  ToMessagePlace(dialogue.display);
  WriteMessage(dialogue.display, "\\gHave destination ready and ");
  PressAnyKey(dialogue, options.fill ? "begin reading files" : "begin writing files",
              KeyPause::kSentence);
  if (FullScreen(dialogue)) ClearPromptLines(dialogue.display);
}

void ListDestination(Dialogue& dialogue, const std::string& destination) {
  if (FullScreen(dialogue)) ClearPromptLines(dialogue.display);
  const uint8_t drive = DestinationDrive(destination);
  platform::DiskFree free;
  if (drive == 0 || dialogue.dos.GetDiskFree(drive, free) != 0) {
    WriteMessage(dialogue.display, "\\nInvalid disk in drive. Try formatting it!\\n\\n");
  } else {
    const char letter = static_cast<char>('A' + drive - 1);
    const std::string label = GetVolumeLabel(dialogue, drive);
    const uint32_t serial = GetSerialNumber(dialogue, drive);
    if (label.empty()) {
      WriteMessage(dialogue.display, "\\n Volume in drive %c has no label\\n", {letter});
    } else {
      WriteMessage(dialogue.display, "\\n Volume in drive %c is %s\\n", {letter, label});
    }
    int counter = 1;
    if (serial != 0) {
      WriteMessage(dialogue.display, " Volume Serial Number is %*4x-%*4x\\n",
                   {serial >> 16, serial & 0xFFFFu});
      ++counter;
    }
    WriteMessage(dialogue.display, " Directory of %s\\n\\n", {destination});
    counter += 2;
    ListEntries(dialogue, destination, counter, Held32(free.freeBytes));
  }
  if (FullScreen(dialogue)) PressAnyKey(dialogue, "continue", KeyPause::kErased);
}

void PagePause(Dialogue& dialogue, const std::string& destination, int& counter) {
  if (++counter < kPageLines) return;
  WriteMessage(dialogue.display, "Press any key to continue . . .\\n");
  if (WaitKey(dialogue.dos) == kExtendedKey) ReadKey(dialogue.dos);
  WriteMessage(dialogue.display, "\\n(continuing %s)\\n", {destination});
  counter = 1;
}

namespace {

LabelSearch FindLabel(Dialogue& dialogue, uint8_t drive) {
  LabelSearch found;
  if (BootRecordsRead(dialogue)) {
    found.bootDriveIndex = DriveIndex(dialogue, drive);
    std::vector<uint8_t> sector;
    const BootRead read = ReadBootSector(dialogue, found.bootDriveIndex, sector);
    found.bootKnown = read != BootRead::kFailed;
    if (read == BootRead::kRead && HasLabelField(sector)) {
      found.bootHasLabel = true;
      found.label =
          LabelText(std::string(sector.begin() + boot::kVolumeLabel,
                                sector.begin() + boot::kVolumeLabel + boot::kLabelLength));
    }
  }
  // The directory label wins over the boot record's.
  std::string entry;
  const platform::DosError search = dialogue.dos.FindVolumeLabel(drive, entry);
  found.entryKnown = search == 0 || search == platform::dos_error::kNoMoreFiles;
  if (search == 0) {
    found.entryFound = true;
    found.entryDrive = drive;
    found.label = LabelText(entry);
  }
  return found;
}

// The label lives in two places that disk checkers hold to agree: the
// directory entry is changed first and changed back when the boot record
// cannot follow, so a failing step leaves the two as they were; a disk
// whose directory cannot be searched or whose boot record cannot be read
// (which may hold the label) is not changed at all. Answers what the
// search before the deletion found.
LabelSearch RemoveLabel(Dialogue& dialogue, uint8_t drive) {
  const LabelSearch found = FindLabel(dialogue, drive);
  if (found.label.empty() || !found.entryKnown || !found.bootKnown) return found;
  if (found.entryFound && dialogue.dos.DeleteVolumeLabel(found.entryDrive) != 0) return found;
  if (found.bootHasLabel &&
      RewriteBootLabel(dialogue, found.bootDriveIndex, kNoName) != BootWrite::kWritten &&
      found.entryFound)
    dialogue.dos.CreateVolumeLabel(found.entryDrive, PaddedLabel(found.label));
  return found;
}

}  // namespace

std::string GetVolumeLabel(Dialogue& dialogue, uint8_t drive) {
  return FindLabel(dialogue, drive).label;
}

uint32_t GetSerialNumber(Dialogue& dialogue, uint8_t drive) {
  if (!BootRecordsRead(dialogue)) return 0;
  std::vector<uint8_t> sector;
  if (ReadBootSector(dialogue, DriveIndex(dialogue, drive), sector) != BootRead::kRead ||
      !HasLabelField(sector))
    return 0;
  return platform::Get32(sector.data() + boot::kSerialNumber);
}

void DeleteVolumeLabel(Dialogue& dialogue, uint8_t drive) { RemoveLabel(dialogue, drive); }

void SetVolumeLabel(Dialogue& dialogue, uint8_t drive, const std::string& label) {
  const LabelSearch found = RemoveLabel(dialogue, drive);
  if (label.empty()) return;
  const bool boot_label = found.bootHasLabel;
  if (dialogue.dos.CreateVolumeLabel(drive, PaddedLabel(label)) != 0) return;
  // A boot record read only now still gets the label; one that had a
  // label field and cannot take it has the entry taken back.
  const BootWrite boot = BootRecordsRead(dialogue)
                             ? RewriteBootLabel(dialogue, found.bootDriveIndex, label)
                             : BootWrite::kNoField;
  if (boot == BootWrite::kFailed || (boot == BootWrite::kNoField && boot_label))
    dialogue.dos.DeleteVolumeLabel(drive);
}

}  // namespace frx
