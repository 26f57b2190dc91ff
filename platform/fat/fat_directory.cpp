/*
 * Finds, describes, fills and erases the entries of FAT directories on a Medium. A path is walked
 * from the root: each component becomes an 11-byte name, FindName locates its slot, and the
 * entry's first cluster opens the next directory. Lookups use a name index held by the Medium, so
 * code that changes entries has to keep it true through NoteEntry or drop it, as EraseEntry does.
 * Entries whose stored names DOS would refuse are reached by aliases with a tilde and a number.
 * Cluster 0 stands for the root directory throughout.
 */
#include "platform/fat/fat_directory.h"

#include "platform/dos/dos_path.h"

namespace frx::platform::fat {
namespace {

// What an alias keeps of an entry's name: the character where DOS allows
// it in a name, else "_".
std::string Safe(const std::string& part) {
  std::string safe;
  for (char c : part) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // Each character is tested alone as a one-letter name, and the result keeps the length of the
    // part.
    safe += IsValid83(std::string(1, upper), false) ? upper : '_';
  }
  return safe;
}

// The base and extension of an entry's name, blanks at their ends cut.
std::string Part(const uint8_t* e, size_t at, size_t length) {
  std::string part(reinterpret_cast<const char*>(e + dirent::kName + at), length);
  // For an all-blank part the search gives npos, and npos + 1 is 0, so the whole part is erased.
  part.erase(part.find_last_not_of(' ') + 1);
  return part;
}

// Leaves room in the eight characters for a two-character tail such as ~5; AliasOf cuts the base
// further for longer tails.
constexpr size_t kAliasBaseLength = 6;

}  // namespace

bool HoldsDosName(const uint8_t* e) { return IsValid83(FromDirName(e + dirent::kName), false); }

// The number starts at the slot index plus one, so the alias follows from the entry's place unless
// that name is taken. With the base LONG_NAM, slot 4 gives LONG_N~5 and slot 123 gives LONG~124.
std::string AliasOf(const uint8_t* e, uint32_t index, std::set<std::string>& taken) {
  std::string base = Safe(Part(e, 0, dirent::kBaseLength)).substr(0, kAliasBaseLength);
  if (base.empty()) base = "_";
  const std::string ext = Safe(Part(e, dirent::kBaseLength, dirent::kExtLength));
  for (uint64_t number = uint64_t{index} + 1;; ++number) {
    const std::string tail = "~" + std::to_string(number);
    const std::string alias =
        base.substr(0, dirent::kBaseLength - tail.size()) + tail + (ext.empty() ? "" : "." + ext);
    // A failed insert means the name is in use, and the next number is tried; a successful one
    // also reserves it against later aliases.
    if (taken.insert(alias).second) return alias;
  }
}

// Works in two passes: every acceptable name goes into taken before the first alias is made, so an
// alias cannot hide a real entry further on. If the scan fails, the entries seen until then still
// get aliases and the error is returned.
DosError Aliases(Medium& m, const Dir& d, std::map<uint32_t, std::string>& aliases) {
  aliases.clear();
  std::set<std::string> taken;
  std::vector<std::pair<uint32_t, std::string>> hostile;  // slot index, 11-byte name
  const DosError err = Scan(m, d, [&](const Slot& slot, const uint8_t* e) {
    if (IsDeleted(e) || IsLongName(e) || IsLabel(e) || IsDotEntry(e)) return false;
    if (HoldsDosName(e)) {
      taken.insert(FromDirName(e + dirent::kName));
    } else {
      hostile.emplace_back(slot.index,
                           std::string(reinterpret_cast<const char*>(e), dirent::kNameLength));
    }
    return false;
  });
  for (const auto& [index, name] : hostile)
    aliases[index] = AliasOf(reinterpret_cast<const uint8_t*>(name.data()), index, taken);
  return err;
}
// The root has a fixed number of slots, while other directories grow with their chain: two
// clusters of 2048 bytes hold 128 slots of 32 bytes.
uint32_t SlotCount(const Medium& m, const Dir& d) {
  if (d.cluster == 0) return m.geometry().rootEntries;
  return static_cast<uint32_t>(d.chain.size() * (m.geometry().ClusterBytes() / dirent::kSize));
}

// Answers false, with slot untouched, for an index past the directory. With 512-byte sectors and
// 2048-byte clusters, slot 90 starts at byte 2880: the second cluster of the chain, its second
// sector, offset 320.
bool SlotAt(const Medium& m, const Dir& d, uint32_t index, Slot& slot) {
  if (index >= SlotCount(m, d)) return false;
  const Geometry& g = m.geometry();
  uint64_t byte = uint64_t{index} * dirent::kSize;
  slot.index = index;
  slot.offset = static_cast<uint32_t>(byte % g.bytesPerSector);
  if (d.cluster == 0) {
    slot.sector = g.firstRootSector + static_cast<uint32_t>(byte / g.bytesPerSector);
  } else {
    uint32_t cb = g.ClusterBytes();
    slot.sector =
        m.ClusterSector(d.chain[byte / cb]) + static_cast<uint32_t>((byte % cb) / g.bytesPerSector);
  }
  return true;
}

// Points into the Medium's own sector data, so a caller that writes through it must also mark the
// sector dirty. It is null when the sector cannot be had.
uint8_t* EntryAt(Medium& m, const Slot& slot) {
  uint8_t* sector = m.Sector(slot.sector);
  return sector == nullptr ? nullptr : sector + slot.offset;
}

// Needs a dir_name of at least 11 bytes, as that many are copied unchecked. Marking the sector
// dirty and calling NoteEntry are left to the caller.
void FillEntry(uint8_t* e, const std::string& dir_name, uint8_t attributes, uint16_t cluster,
               uint32_t date_time) {
  std::memset(e, 0, dirent::kSize);
  std::memcpy(e + dirent::kName, dir_name.data(), dirent::kNameLength);
  e[dirent::kAttributes] = attributes;
  Put16(e + dirent::kCreateTime, DosTimeOf(date_time));
  Put16(e + dirent::kCreateDate, DosDateOf(date_time));
  Put16(e + dirent::kAccessDate, DosDateOf(date_time));
  PutDateTime(e, date_time);
  Put16(e + dirent::kFirstCluster, cluster);
}

DirEntryInfo InfoOf(const uint8_t* e) {
  DirEntryInfo info;
  info.name = FromDirName(e + dirent::kName);
  info.attributes = e[dirent::kAttributes];
  info.dateTime = EntryDateTime(e);
  info.size = Get32(e + dirent::kFileSize);
  return info;
}

// An invalid cluster opens the root, so a caller for whom that would be wrong must check the
// cluster first, as ResolveDir does. The root's chain stays empty.
Dir OpenDir(const Medium& m, uint16_t cluster) {
  Dir d;
  d.cluster = m.IsValidCluster(cluster) ? cluster : 0;
  if (d.cluster != 0) d.chain = m.Chain(d.cluster);
  return d;
}

namespace {

// Whether a lookup by name may find an entry (labels and long-name entries
// never match).
bool Findable(const uint8_t* e) { return !IsDeleted(e) && !IsLongName(e) && !IsLabel(e); }

std::string NameOf(const uint8_t* e) {
  return std::string(reinterpret_cast<const char*>(e + dirent::kName), dirent::kNameLength);
}

// Adds the entries from slot `from` to the directory's end marker to its
// index, and where that end lies.
DosError IndexFrom(Medium& m, const Dir& d, Medium::NameIndex& index, uint32_t from) {
  // Holds when no end marker is met, that is, when the directory is in use to its last slot.
  index.end = SlotCount(m, d);
  return ForEachSlot(
      m, d,
      [&](const Slot& slot, const uint8_t* e) {
        if (e[0] == dirent::kEndMarker) {
          index.end = slot.index;
          return true;
        }
        if (Findable(e)) index.slots.emplace(NameOf(e), slot.index);
        return false;
      },
      from);
}

// The directory's index, made by a scan when there is none; nullptr when a
// sector of the directory cannot be read.
const Medium::NameIndex* IndexOf(Medium& m, const Dir& d) {
  if (const Medium::NameIndex* index = m.Names(d.cluster)) return index;
  Medium::NameIndex& made = m.MakeNames(d.cluster);
  if (IndexFrom(m, d, made, 0) == dos_error::kNone) return &made;
  // A half-filled index would make existing names look absent, so it is dropped and the caller
  // scans instead.
  m.ForgetNames();
  return nullptr;
}

// The first findable slot of the name, by a scan up to the end marker.
bool ScanForName(Medium& m, const Dir& d, const std::string& dir_name, Slot& found, DosError& err) {
  bool hit = false;
  err = Scan(m, d, [&](const Slot& slot, const uint8_t* e) {
    // The name first: it tells most entries apart at once.
    if (std::memcmp(e + dirent::kName, dir_name.data(), dirent::kNameLength) != 0) return false;
    if (!Findable(e)) return false;
    found = slot;
    hit = true;
    return true;
  });
  return hit;
}

}  // namespace

// Call it once the entry is in its slot, since the name is read from there. Without an index there
// is nothing to update: the next lookup builds one. If the end was at slot 5 and slot 5 is filled,
// slots from 6 on are indexed up to the next marker. A slot beyond the end would not be found by a
// scan, so the index is dropped.
void NoteEntry(Medium& m, const Dir& d, const Slot& slot) {
  Medium::NameIndex* index = m.Names(d.cluster);
  if (index == nullptr) return;
  const uint8_t* e = EntryAt(m, slot);
  // An entry in the end marker's slot moves the end: the slots up to the
  // next end marker count from now on.
  if (e == nullptr || slot.index > index->end ||
      (slot.index == index->end && IndexFrom(m, d, *index, slot.index + 1) != dos_error::kNone)) {
    m.ForgetNames();
    return;
  }
  if (Findable(e)) index->slots.emplace(NameOf(e), slot.index);
}

// False with err at kNone means the name does not exist; false with another err means the
// directory could not be read.
bool FindName(Medium& m, const Dir& d, const std::string& dir_name, Slot& found, DosError& err) {
  err = dos_error::kNone;
  bool hit = false;
  if (const Medium::NameIndex* index = IndexOf(m, d)) {
    const auto it = index->slots.find(dir_name);
    if (it != index->slots.end()) {
      // The slot must still hold the name; if not, the index is forgotten
      // and the directory scanned.
      const uint8_t* e = SlotAt(m, d, it->second, found) ? EntryAt(m, found) : nullptr;
      hit = e != nullptr &&
            std::memcmp(e + dirent::kName, dir_name.data(), dirent::kNameLength) == 0 &&
            Findable(e);
      if (!hit) {
        m.ForgetNames();
        hit = ScanForName(m, d, dir_name, found, err);
      }
    }
  } else {
    hit = ScanForName(m, d, dir_name, found, err);
  }
  // Every alias contains a tilde, so an ordinary miss is spared the extra scan.
  if (!hit && err == dos_error::kNone && dir_name.find('~') != std::string::npos) {
    // An alias: the entry it is given to, if any.
    std::map<uint32_t, std::string> aliases;
    err = Aliases(m, d, aliases);
    const std::string name = FromDirName(reinterpret_cast<const uint8_t*>(dir_name.data()));
    for (const auto& [index, alias] : aliases)
      if (alias == name) return SlotAt(m, d, index, found);
  }
  return hit;
}

// Takes the first count components; a count of 0 yields the root. A component that is absent,
// badly named or not a directory gives kPathNotFound, while a read error is passed on.
DosError ResolveDir(Medium& m, const VolumePath& path, size_t count, Dir& dir) {
  dir = Dir{};
  for (size_t i = 0; i < count; ++i) {
    std::string dir_name;
    if (!ToDirName(path[i], dir_name)) return dos_error::kPathNotFound;
    Slot slot;
    DosError err = dos_error::kNone;
    if (!FindName(m, dir, dir_name, slot, err)) return err ? err : dos_error::kPathNotFound;
    const uint8_t* e = EntryAt(m, slot);
    if ((e[dirent::kAttributes] & attr::kDirectory) == 0) return dos_error::kPathNotFound;
    uint16_t cluster = Get16(e + dirent::kFirstCluster);
    // Has to come before OpenDir, which would quietly turn a bad cluster into the root.
    if (!m.IsValidCluster(cluster)) return dos_error::kPathNotFound;
    dir = OpenDir(m, cluster);
  }
  return dos_error::kNone;
}

DosError ResolveParent(Medium& m, const VolumePath& path, Dir& parent, std::string& dir_name) {
  // The root itself has no parent, and size() - 1 below would wrap around for an empty path.
  if (path.empty()) return dos_error::kPathNotFound;
  DosError err = ResolveDir(m, path, path.size() - 1, parent);
  if (err != dos_error::kNone) return err;
  if (!ToDirName(path.back(), dir_name)) return dos_error::kPathNotFound;
  return dos_error::kNone;
}

DosError LookUp(Medium& m, const VolumePath& path, Found& found) {
  std::string dir_name;
  // kPathNotFound can mean a missing directory or an unusable last component; resolving the
  // directory alone tells the two apart.
  DosError err = ResolveParent(m, path, found.parent, dir_name);
  if (err == dos_error::kPathNotFound && !path.empty() &&
      ResolveDir(m, path, path.size() - 1, found.parent) == dos_error::kNone)
    return dos_error::kFileNotFound;  // the directory exists, the name is not valid
  if (err != dos_error::kNone) return err;
  if (!FindName(m, found.parent, dir_name, found.slot, err))
    return err ? err : dos_error::kFileNotFound;
  std::memcpy(found.entry, EntryAt(m, found.slot), dirent::kSize);
  return dos_error::kNone;
}

// Looks for a deleted or never used slot from the remembered starting point, and adds a cluster to
// the directory when there is none. The grown chain is left in d, so the caller should go on with
// the same Dir.
DosError FreeSlot(Medium& m, Dir& d, Slot& slot) {
  bool free = false;
  const DosError err = ForEachSlot(
      m, d,
      [&](const Slot& at, const uint8_t* e) {
        free = e[0] == dirent::kEndMarker || IsDeleted(e);
        if (free) slot = at;
        return free;
      },
      m.FreeFrom(d.cluster));
  if (err != dos_error::kNone) return err;
  if (free) {
    // The slot is still free at this point, so the next search starts at it and not after it.
    m.SetFreeFrom(d.cluster, slot.index);
    return dos_error::kNone;
  }
  // The root cannot grow; a full root is answered like a full disk.
  if (d.cluster == 0) return dos_error::kAccessDenied;
  // Taken before the chain grows, the old count is the index of the new cluster's first slot: 64
  // after one cluster of 64 slots.
  uint32_t first_new = SlotCount(m, d);
  uint16_t cluster = 0;
  if (!m.Allocate(d.chain.back(), cluster)) return dos_error::kAccessDenied;
  // Old data in the cluster would otherwise read as entries; zeroed slots read as end markers.
  m.ZeroCluster(cluster);
  d.chain.push_back(cluster);
  SlotAt(m, d, first_new, slot);
  return dos_error::kNone;
}

void EraseEntry(Medium& m, const Dir& d, const Slot& slot) {
  m.ForgetNames();
  uint8_t* e = EntryAt(m, slot);
  // Computed before the first name byte is overwritten, because the long-name entries carry the
  // checksum of the intact short name.
  uint8_t sum = ShortNameChecksum(e + dirent::kName);
  e[0] = dirent::kDeletedMarker;
  m.MarkDirty(slot.sector);
  uint32_t lowest = slot.index;
  // Long-name entries lie just before their short entry, so the walk goes backwards and stops at
  // the first that does not belong. Testing before the decrement lets it reach slot 0 without
  // wrapping.
  for (uint32_t i = slot.index; i-- > 0;) {
    Slot before;
    SlotAt(m, d, i, before);
    uint8_t* le = EntryAt(m, before);
    if (le == nullptr || !IsLongName(le) || IsDeleted(le) || le[dirent::kLongNameChecksum] != sum)
      break;
    // Read before the marker replaces this byte. The flagged part lies farthest from the short
    // entry and ends the name.
    bool last = (le[0] & dirent::kLongNameLastFlag) != 0;
    le[0] = dirent::kDeletedMarker;
    m.MarkDirty(before.sector);
    lowest = i;
    if (last) break;
  }
  // Reports the lowest slot freed: erasing slot 7 with name parts in 6 and 5 reports 5.
  m.SlotFreed(d.cluster, lowest);
}

// Searches the root only, and answers kNoMoreFiles when the volume has no label.
DosError FindLabelSlot(Medium& m, Slot& found) {
  bool hit = false;
  DosError err = Scan(m, Dir{}, [&](const Slot& slot, const uint8_t* e) {
    if (IsDeleted(e) || !IsLabel(e)) return false;
    found = slot;
    hit = true;
    return true;
  });
  if (err != dos_error::kNone) return err;
  return hit ? dos_error::kNone : dos_error::kNoMoreFiles;
}

}  // namespace frx::platform::fat
