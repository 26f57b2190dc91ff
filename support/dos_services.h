// DOS and device services beyond ordinary file calls: true version, drive
// table, switch character, disk parameters, absolute sectors, vector check,
// resident-shell queries, and byte positions of a buffered text file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/dos.h"
#include "platform/runtime.h"
#include "support/run_values.h"
#include "support/text_file.h"

namespace frx {

struct DriveEntry {
  bool Valid = false;
  bool Removable = false;
};

// Drive numbers 1 (A) to 26 (Z); index 0 is unused.
struct DriveTable {
  std::array<DriveEntry, 27> entries{};
  DriveEntry& operator[](int drive) { return entries[drive]; }
  const DriveEntry& operator[](int drive) const { return entries[drive]; }
  void Clear() { entries.fill(DriveEntry{}); }
};

// The disk parameters the program uses, from the drive parameter block.
struct DiskParams {
  bool Valid = false;  // DOS answered the query; all fields 0 otherwise
  uint16_t BytesPerSector = 0;
  uint16_t SectorsPerCluster = 0;
  uint16_t ClusterCount = 0;
  std::vector<uint8_t> Block;  // the block in the DOS 4 layout
};

// Result of absolute disk access: 0, or this base plus the critical-error code.
constexpr uint16_t kCriticalErrorBase = 150;
constexpr uint16_t kDosVersion3 = 0x0300;

// The true DOS version, major in the high byte (5.0 is 0500h).
uint16_t DosVersion(platform::Dos& dos);
// Sets values.SwitchChar from DOS and clears the drive table.
void ReadSwitchChar(platform::Dos& dos, RunValues& values, DriveTable& drives);
// Fills the drive table through the removable-media query (DOS 3 and later).
void BuildDriveTable(platform::Dos& dos, DriveTable& drives);
// The parameters of a drive (0 = current, 1 = A).
DiskParams GetDiskParams(platform::Dos& dos, uint8_t drive);
// Absolute sector access (drive 0 = A): 0, or kCriticalErrorBase plus the
// critical-error code (0 write protect, 2 not ready, 8 sector not found...).
uint16_t AbsRead(platform::Dos& dos, uint8_t drive, uint32_t first_sector, uint8_t* buffer,
                 uint16_t count);
uint16_t AbsWrite(platform::Dos& dos, uint8_t drive, uint32_t first_sector, uint8_t* buffer,
                  uint16_t count);
// True when the vector is not null and does not point at an IRET.
bool VectorInstalled(platform::Interrupts& interrupts, uint8_t number);
// The PSP segment reported by a resident shell for the multiplex queries
// D44Dh (primary) and E44Dh (secondary), or 0.
uint16_t ShellPspPrimary(platform::Interrupts& interrupts);
uint16_t ShellPspSecondary(platform::Interrupts& interrupts);
// The file offset of the next unread character; on failure the file's
// result code is set (104 when not open for input, or the DOS error).
uint32_t TextTell(TextFile& file);
// Moves the read position; a target inside the loaded buffer makes no DOS
// call. On failure the result code is set (104, the DOS error, or 100 when
// DOS positions the file elsewhere).
void TextSeek(TextFile& file, uint32_t offset);

}  // namespace frx
