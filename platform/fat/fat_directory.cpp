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
    safe += IsValid83(std::string(1, upper), false) ? upper : '_';
  }
  return safe;
}

// The base and extension of an entry's name, blanks at their ends cut.
std::string Part(const uint8_t* e, size_t at, size_t length) {
  std::string part(reinterpret_cast<const char*>(e + dirent::kName + at), length);
  part.erase(part.find_last_not_of(' ') + 1);
  return part;
}

constexpr size_t kAliasBaseLength = 6;

}  // namespace

bool HoldsDosName(const uint8_t* e) { return IsValid83(FromDirName(e + dirent::kName), false); }

std::string AliasOf(const uint8_t* e, uint32_t index, std::set<std::string>& taken) {
  std::string base = Safe(Part(e, 0, dirent::kBaseLength)).substr(0, kAliasBaseLength);
  if (base.empty()) base = "_";
  const std::string ext = Safe(Part(e, dirent::kBaseLength, dirent::kExtLength));
  for (uint64_t number = uint64_t{index} + 1;; ++number) {
    const std::string tail = "~" + std::to_string(number);
    const std::string alias =
        base.substr(0, dirent::kBaseLength - tail.size()) + tail + (ext.empty() ? "" : "." + ext);
    if (taken.insert(alias).second) return alias;
  }
}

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
uint32_t SlotCount(const Medium& m, const Dir& d) {
  if (d.cluster == 0) return m.geometry().rootEntries;
  return static_cast<uint32_t>(d.chain.size() * (m.geometry().ClusterBytes() / dirent::kSize));
}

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

uint8_t* EntryAt(Medium& m, const Slot& slot) {
  uint8_t* sector = m.Sector(slot.sector);
  return sector == nullptr ? nullptr : sector + slot.offset;
}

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

Dir OpenDir(const Medium& m, uint16_t cluster) {
  Dir d;
  d.cluster = m.IsValidCluster(cluster) ? cluster : 0;
  if (d.cluster != 0) d.chain = m.Chain(d.cluster);
  return d;
}

void Medium::RememberEntry(uint16_t dir_cluster, const std::string& dir_name, const Slot& slot) {
  recent_ = Recent{true, dir_cluster, dir_name, slot.index, slot.sector, slot.offset};
}

bool Medium::RecentEntry(uint16_t dir_cluster, const std::string& dir_name, Slot& slot) const {
  if (!recent_.known || recent_.dir != dir_cluster || recent_.name != dir_name) return false;
  slot.index = recent_.index;
  slot.sector = recent_.sector;
  slot.offset = recent_.offset;
  return true;
}

bool FindName(Medium& m, const Dir& d, const std::string& dir_name, Slot& found, DosError& err) {
  err = dos_error::kNone;
  // The entry found or made last is looked at first (and must still be it).
  if (m.RecentEntry(d.cluster, dir_name, found)) {
    const uint8_t* e = EntryAt(m, found);
    if (e != nullptr && std::memcmp(e + dirent::kName, dir_name.data(), dirent::kNameLength) == 0 &&
        !IsDeleted(e) && !IsLongName(e) && !IsLabel(e)) {
      return true;
    }
  }
  bool hit = false;
  err = Scan(m, d, [&](const Slot& slot, const uint8_t* e) {
    // The name first: it tells most entries apart at once.
    if (std::memcmp(e + dirent::kName, dir_name.data(), dirent::kNameLength) != 0) return false;
    if (IsDeleted(e) || IsLongName(e) || IsLabel(e)) return false;
    found = slot;
    hit = true;
    return true;
  });
  if (!hit && err == dos_error::kNone && dir_name.find('~') != std::string::npos) {
    // An alias: the entry it is given to, if any.
    std::map<uint32_t, std::string> aliases;
    err = Aliases(m, d, aliases);
    const std::string name = FromDirName(reinterpret_cast<const uint8_t*>(dir_name.data()));
    for (const auto& [index, alias] : aliases)
      if (alias == name) return SlotAt(m, d, index, found);
  }
  if (hit) m.RememberEntry(d.cluster, dir_name, found);
  return hit;
}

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
    if (!m.IsValidCluster(cluster)) return dos_error::kPathNotFound;
    dir = OpenDir(m, cluster);
  }
  return dos_error::kNone;
}

DosError ResolveParent(Medium& m, const VolumePath& path, Dir& parent, std::string& dir_name) {
  if (path.empty()) return dos_error::kPathNotFound;
  DosError err = ResolveDir(m, path, path.size() - 1, parent);
  if (err != dos_error::kNone) return err;
  if (!ToDirName(path.back(), dir_name)) return dos_error::kPathNotFound;
  return dos_error::kNone;
}

DosError LookUp(Medium& m, const VolumePath& path, Found& found) {
  std::string dir_name;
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
    m.SetFreeFrom(d.cluster, slot.index);
    return dos_error::kNone;
  }
  if (d.cluster == 0) return dos_error::kAccessDenied;
  uint32_t first_new = SlotCount(m, d);
  uint16_t cluster = 0;
  if (!m.Allocate(d.chain.back(), cluster)) return dos_error::kAccessDenied;
  m.ZeroCluster(cluster);
  d.chain.push_back(cluster);
  SlotAt(m, d, first_new, slot);
  return dos_error::kNone;
}

void EraseEntry(Medium& m, const Dir& d, const Slot& slot) {
  uint8_t* e = EntryAt(m, slot);
  uint8_t sum = ShortNameChecksum(e + dirent::kName);
  e[0] = dirent::kDeletedMarker;
  m.MarkDirty(slot.sector);
  uint32_t lowest = slot.index;
  for (uint32_t i = slot.index; i-- > 0;) {
    Slot before;
    SlotAt(m, d, i, before);
    uint8_t* le = EntryAt(m, before);
    if (le == nullptr || !IsLongName(le) || IsDeleted(le) || le[dirent::kLongNameChecksum] != sum)
      break;
    bool last = (le[0] & dirent::kLongNameLastFlag) != 0;
    le[0] = dirent::kDeletedMarker;
    m.MarkDirty(before.sector);
    lowest = i;
    if (last) break;
  }
  m.SlotFreed(d.cluster, lowest);
}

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
