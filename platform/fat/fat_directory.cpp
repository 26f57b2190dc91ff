#include "platform/fat/fat_directory.h"

namespace frx::platform::fat {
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
