// DOS and device services beyond ordinary file calls: true version, drive
// table, switch character, disk parameters, absolute sectors, vector check,
// resident-shell queries, and byte positions of a buffered text file.
#pragma once

#include <array>
#include <cstdint>

namespace frx {

struct Run;

struct DriveEntry {
  bool Valid = false;
  bool Removable = false;
};

// Drive numbers 1 (A) to 26 (Z); index 0 is unused.
struct DriveTable {
  std::array<DriveEntry, 27> entries{};
  DriveEntry& operator[](int drive) { return entries[drive]; }
  const DriveEntry& operator[](int drive) const { return entries[drive]; }
};

}  // namespace frx
