/*
 * Turns numeric error codes into text, shows them as fatal errors and records the matching exit
 * code. Both display functions follow one path: a zero code returns at once, the cursor goes to
 * the message place, the text is chosen and written, and the exit code is recorded in the shared
 * run values. They then return to the caller and do not end the program themselves. General codes
 * are looked up in one table, while list codes have a small set of texts of their own because
 * their numbers overlap the table's.
 */
#include "dialogue/messages.h"

#include "dialogue/dialogue.h"
#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "support/text.h"
#include "support/text_list.h"

namespace frx {

namespace {

// One row of the table. The code is signed because negative codes stand in the same table as
// positive ones; the text points to a string literal, so a row owns nothing.
struct Message {
  int16_t code;
  const char* text;
};

// Every error code with a text of its own, in code order.
constexpr Message kMessages[] = {
    {-16, "Path longer than DOS allows"},
    {-15, "Destination file incomplete, its first part is missing"},
    {-14, "Source file changed since it was evaluated"},
    {-13, "Directory tree deeper than 16 levels"},
    {-12, "Expected configuration section not available"},
    {-11, "Expected configuration variable not available"},
    {-10, "Configuration line improperly formatted"},
    {-9, "Configuration file already open"},
    {-8, "Not a valid PAK file"},
    {-7, "Invalid compressed file header"},
    {-6, "Insufficient EMS memory reading overlays"},
    {-5, "Invalid EMS driver reading overlays"},
    {-4, "Disk error reading overlays"},
    {-3, "Insufficient memory reading overlays"},
    {-2, "File not found reading overlays"},
    {-1, "General error reading overlays"},
    {0, "No error"},
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {7, "Memory control blocks destroyed"},
    {8, "Insufficient memory"},
    {9, "Memory block address invalid"},
    {10, "Environment invalid"},
    {11, "Format invalid"},
    {12, "Invalid file access code"},
    {13, "Data invalid"},
    {15, "Invalid drive number"},
    {16, "Cannot remove the current directory"},
    {17, "Cannot rename accross drives"},
    {18, "No more files"},
    {19, "Disk is write protected"},
    {20, "Unkown unit"},
    {21, "Drive not ready"},
    {22, "Unkown command"},
    {23, "CRC error in data"},
    {24, "Bad drive request in structure length"},
    {25, "Disk seek error"},
    {26, "Unkown media type"},
    {27, "Sector not found"},
    {28, "Printer out of paper"},
    {29, "Device write fault"},
    {30, "Device read fault"},
    {31, "Hardware failure"},
    {32, "Sharing violation"},
    {33, "Lock violation"},
    {34, "Disk change invalid"},
    {35, "FCB unavailable"},
    {37, "Code page mismatch"},
    {38, "Cannot complete file operation (out of input)"},
    {39, "Insufficient disk space"},
    {50, "Network request not supported"},
    {51, "Remote computer not listening"},
    {52, "Duplicate name on network"},
    {53, "Network name not found"},
    {54, "Network busy"},
    {55, "Network device no longer exists"},
    {56, "Network BIOS command limit exceeded"},
    {57, "Network adapter hardware error"},
    {58, "Incorrect response from network"},
    {59, "Unexpected network error"},
    {60, "Incompatible remote adapter"},
    {61, "Print queue full"},
    {62, "Not enough space for print file"},
    {63, "Print file was deleted"},
    {64, "Network name was deleted"},
    {65, "Access denied"},
    {66, "Network device type incorrect"},
    {67, "Network name not found"},
    {68, "Network name limit exceeded"},
    {69, "Net BIOS session limit exceeded"},
    {70, "Sharing temporarily paused"},
    {71, "Network request not accepted"},
    {72, "Print or disk redirection is paused"},
    {73, "(LANtastic) Invalid network version"},
    {74, "(LANtastic) Account expired"},
    {75, "(LANtastic) Password expired"},
    {76, "(LANtastic) Login attempt invalid at this time"},
    {77, "(LANtastic) Disk limit exceeded on network node"},
    {78, "(LANtastic) Not logged into network node"},
    {80, "File already exists"},
    {82, "Cannot make directory"},
    {83, "Fail on Intr 24h--critical error interupt"},
    {84, "Out of network structures"},
    {85, "Network device already assigned"},
    {86, "Invalid password"},
    {87, "Invalid parameter"},
    {88, "Network data fault"},
    {89, "Function not supported on network"},
    {90, "Required system component not installed"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {107, "Address mark not found"},
    {108, "Fixed disk reset failed"},
    {109, "Diskette removed"},
    {110, "Bad fixed disk parameter table"},
    {111, "DMA overrun"},
    {112, "DMA across 64 KB boundary"},
    {113, "Bad fixed disk sector flag"},
    {114, "Bad fixed disk cylinder parameter"},
    {115, "Bad diskette media type"},
    {116, "Invalid number of sectors on fixed disk format"},
    {117, "Control data address mark detected on fixed disk"},
    {118, "DMA arbitration level out of range on fixed disk"},
    {119, "ECC corrected data error on fixed disk"},
    {120, "Controller failed"},
    {121, "Time out"},
    {122, "Undefined error"},
    {123, "Status error"},
    {124, "Sense operation failed"},
    {125, "CD-ROM extensions not installed"},
    {150, "Disk is write protected"},
    {151, "Unkown unit"},
    {152, "Device not ready"},
    {153, "Unkown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request in structure length"},
    {156, "Disk seek error"},
    {157, "Unkown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {165, "Invalid disk change"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream registration error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
    {215, "Arithmetic overflow error"},
    {216, "General Protection fault"},
    {250, "Invalid test operation"},
    {251, "Invalid integer operation"},
    {252, "Stream access error"},
    {253, "Cannot initialize stream"},
    {254, "Read beyond end of stream"},
    {255, "Cannot expand stream"},
    {256, "Stream get of unregistered object type"},
    {257, "Stream put of unregistered object type"},
};

}  // namespace

// Zero stands for "no exit code yet", so the first failure decides: a recorded 6 stays 6 through
// later errors, while 0 becomes kError. Several errors can be reported in a row without losing the
// first code.
void RecordErrorExit(RunValues& values) {
  if (values.ExitCode == 0) values.ExitCode = exit_code::kError;
}

// Scans the table from the top and returns at the first match, so if a code were entered twice
// only its upper text would be seen. The search does not depend on the rows being sorted, and gaps
// such as 14 or 36 run through to the fallback.
std::string MessageText(int16_t code) {
  for (const Message& message : kMessages)
    if (message.code == code) return message.text;
  // The number keeps its sign: -17 gives "Unknown error #-17".
  return "Unknown error #" + NumberText(code);
}

// Expects a code in the table's numbering. A list code passed here would get an unrelated text: -2
// is an overlay error in the table but an overflow in ShowListError.
void ShowError(Dialogue& dialogue, int16_t code, const std::string& context) {
  // Lets a caller hand on a result code without testing it first. The table's "No error" is
  // therefore not displayed from here, and the exit code stays as it was.
  if (code == 0) return;
  ToMessagePlace(dialogue.display);
  std::string text = MessageText(code);
  // Only the context is shortened, a 100-character one to the 79 of kMaxPath; the message text is
  // written whole.
  std::string place = Cut(context, kMaxPath);
  // The message ends with a line break, so the cursor is left on a line without status text, and
  // the recorded width has to be zero to match.
  dialogue.display.line.StatusWidth = 0;
  // Text and context go in as arguments because the format string gives backslash and percent a
  // meaning of their own, and a DOS path such as A:\X.TXT contains backslashes.
  WriteMessage(dialogue.display, "\\gFatal Error: %s (%s)\\n", {text, place});
  RecordErrorExit(dialogue.values);
}

// Takes the codes of list operations, which must not be looked up with MessageText, and has no
// context to show, so the message names no file.
void ShowListError(Dialogue& dialogue, int16_t code) {
  if (code == 0) return;
  ToMessagePlace(dialogue.display);
  // Two codes have a text of their own; any other nonzero value, 7 for instance, falls to the last
  // branch, and its number is not shown.
  std::string text = code == kListIndexError ? "Index error in a collection"
                     : code == kListOverflow ? "Overflow in a collection--too many files?"
                                             : "Unknown collection error";
  WriteMessage(dialogue.display, "\\gFatal Error: %s\\n", {text});
  // The first recorded code wins here too, so a list error that follows another failure leaves the
  // exit code alone.
  RecordErrorExit(dialogue.values);
}

}  // namespace frx
