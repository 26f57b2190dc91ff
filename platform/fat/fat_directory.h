// Directories of a FAT medium: the fixed root and cluster-chained
// subdirectories, their 32-byte slots, and finding, adding and removing
// entries by 8.3 name.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_date_time.h"
#include "platform/dos_error.h"
#include "platform/fat/fat_layout.h"
#include "platform/fat/fat_medium.h"
#include "platform/volume.h"

namespace frx::platform::fat {

// A directory: the fixed root (cluster 0) or a cluster chain.
struct Dir {
  uint16_t cluster = 0;
  std::vector<uint16_t> chain;
};

// One 32-byte slot of a directory.
struct Slot {
  uint32_t index = 0;
  uint32_t sector = 0;
  uint32_t offset = 0;
  uint64_t Key(const Medium& m) const {
    return uint64_t{sector} * m.geometry().bytesPerSector + offset;
  }
};

// A directory entry found by path.
struct Found {
  Dir parent;
  Slot slot;
  uint8_t entry[dirent::kSize] = {};
};

uint32_t SlotCount(const Medium& m, const Dir& d);
// The place of a slot; false past the directory's end.
bool SlotAt(const Medium& m, const Dir& d, uint32_t index, Slot& slot);
// The number of slots of a directory.
uint32_t SlotCount(const Medium& m, const Dir& d);
// The slot's 32 bytes in the sector cache; nullptr when unreadable.
uint8_t* EntryAt(Medium& m, const Slot& slot);

inline bool IsLongName(const uint8_t* e) {
  return e[dirent::kAttributes] == dirent::kLongNameAttributes;
}
inline bool IsLabel(const uint8_t* e) {
  return !IsLongName(e) && (e[dirent::kAttributes] & attr::kVolumeLabel) != 0;
}
inline bool IsDeleted(const uint8_t* e) { return e[0] == dirent::kDeletedMarker; }
inline bool IsDotEntry(const uint8_t* e) {
  return std::memcmp(e, DotName(), dirent::kNameLength) == 0 ||
         std::memcmp(e, DotDotName(), dirent::kNameLength) == 0;
}

inline uint32_t EntryDateTime(const uint8_t* e) {
  return JoinDosDateTime(Get16(e + dirent::kWriteDate), Get16(e + dirent::kWriteTime));
}

inline void PutDateTime(uint8_t* e, uint32_t date_time) {
  Put16(e + dirent::kWriteTime, DosTimeOf(date_time));
  Put16(e + dirent::kWriteDate, DosDateOf(date_time));
}

// A fresh entry: name, attributes, first cluster, all dates and times.
void FillEntry(uint8_t* e, const std::string& dir_name, uint8_t attributes, uint16_t cluster,
               uint32_t date_time);
// The entry as DOS shows it.
DirEntryInfo InfoOf(const uint8_t* e);

// Calls visit(slot, entry) for every slot of the directory in order, from
// slot `from` on, until it answers true; a sector at a time. kReadFault
// when a sector cannot be read.
template <typename Visit>
DosError ForEachSlot(Medium& m, const Dir& d, Visit visit, uint32_t from = 0) {
  const uint32_t per_sector = m.geometry().bytesPerSector / dirent::kSize;
  const uint32_t total = SlotCount(m, d);
  Slot slot;
  for (uint32_t first = from - from % per_sector; first < total; first += per_sector) {
    SlotAt(m, d, first, slot);
    uint8_t* sector = m.Sector(slot.sector);
    if (sector == nullptr) return dos_error::kReadFault;
    for (uint32_t k = first < from ? from - first : 0; k < per_sector && first + k < total; ++k) {
      slot.index = first + k;
      slot.offset = k * dirent::kSize;
      if (visit(slot, sector + slot.offset)) return dos_error::kNone;
    }
  }
  return dos_error::kNone;
}

// Calls visit(slot, entry) for every slot before the end marker until it
// answers true. kReadFault when a sector cannot be read.
template <typename Visit>
DosError Scan(Medium& m, const Dir& d, Visit visit) {
  return ForEachSlot(m, d, [&](const Slot& slot, uint8_t* e) {
    return e[0] == dirent::kEndMarker || visit(slot, e);
  });
}

// Whether DOS can hold an entry's name as it stands; an entry whose name
// holds a character DOS forbids ("\\", "/", ":", "*", "?", a control
// character, a blank or a dot inside) is shown under an alias instead, so
// that no such name reaches a path anything is written under.
bool HoldsDosName(const uint8_t* e);
// The alias of such an entry at a slot: its name with each forbidden
// character as "_" (letters in upper case), cut to fit, then "~" and the
// slot's number from 1 (or, where that gives a name in `taken`, the next
// number that does not), so that it stays while other entries come and
// go; the alias is added to `taken`.
std::string AliasOf(const uint8_t* e, uint32_t index, std::set<std::string>& taken);
// The aliases of a directory's entries, by slot index: given in slot order,
// none equal to a name an entry holds.
DosError Aliases(Medium& m, const Dir& d, std::map<uint32_t, std::string>& aliases);

// The directory starting at a cluster (the root for 0 or an invalid one).
Dir OpenDir(const Medium& m, uint16_t cluster);
// The file or directory entry of an 11-byte name, or of the alias an
// entry is shown under (labels and long-name entries never match).
bool FindName(Medium& m, const Dir& d, const std::string& dir_name, Slot& found, DosError& err);
// Keeps the directory's name index (see Medium::NameIndex) as an entry is
// written into a free slot.
void NoteEntry(Medium& m, const Dir& d, const Slot& slot);
// The directory named by the first `count` components of a path.
DosError ResolveDir(Medium& m, const VolumePath& path, size_t count, Dir& dir);
// The parent directory of a path and the 11-byte form of its last name.
DosError ResolveParent(Medium& m, const VolumePath& path, Dir& parent, std::string& dir_name);
// The entry a path names: kFileNotFound, or kPathNotFound for a missing
// directory.
DosError LookUp(Medium& m, const VolumePath& path, Found& found);
// A free slot of a directory; a full subdirectory grows by a cluster.
// kAccessDenied when the root is full or no cluster is left.
DosError FreeSlot(Medium& m, Dir& d, Slot& slot);
// Marks an entry deleted together with the long-name entries before it
// that belong to it (the name indexes are forgotten).
void EraseEntry(Medium& m, const Dir& d, const Slot& slot);
// The root directory's volume label entry; kNoMoreFiles when none.
DosError FindLabelSlot(Medium& m, Slot& found);

}  // namespace frx::platform::fat
