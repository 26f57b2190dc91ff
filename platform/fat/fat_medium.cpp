#include "platform/fat/fat_medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/fat/fat_layout.h"
#include "platform/host/block_device.h"

namespace frx::platform::fat {
namespace {

constexpr uint16_t kMinSectorSize = 512;
constexpr uint16_t kMaxSectorSize = 4096;
constexpr uint32_t kMaxClusterBytes = 65536;
// Flush: the most sectors one write takes.
constexpr uint32_t kMaxFlushRun = 512;
// The most file data gathered for one write: each call to the host costs
// about as much as copying a few pages, so the small files of a phase go
// out in a few large writes.
constexpr size_t kGatheredBytes = 256 * 1024;
// A write of at least this many bytes to an image file first has its
// range allocated by the host (the file's size kept): the host then takes
// the blocks for it at once, instead of reserving them page by page as the
// data comes, which costs a large write into a sparse image about a fifth
// of its time. What the range reads as, and the file's size, stay as the
// write alone leaves them; a host that cannot allocate so just writes.
constexpr size_t kAllocatedAheadBytes = 128 * 1024;
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// FNV-1a, over the boot records of a block device.
constexpr uint64_t kSumStart = 14695981039346656037ull;
constexpr uint64_t kSumPrime = 1099511628211ull;

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  if (S_ISBLK(st.st_mode)) {
    // Writing to a device changes nothing of its node; its medium is told
    // by its size and boot records (see ProbeDevice).
    id.exists = true;
    id.block = true;
    id.device = st.st_rdev;
    id.inode = st.st_ino;
    return id;
  }
  id.exists = S_ISREG(st.st_mode);
  if (!id.exists) return id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.mtimeSeconds = st.st_mtim.tv_sec;
  id.mtimeNanos = st.st_mtim.tv_nsec;
  return id;
}

bool ReadWhole(int fd, uint64_t offset, uint8_t* buffer, size_t count) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The sum of a device's first sector and its volume's first sector; 0 when
// they cannot be read.
uint64_t BootSum(int fd, uint64_t volume_offset) {
  uint64_t sum = kSumStart;
  for (uint64_t offset : {uint64_t{0}, volume_offset}) {
    uint8_t sector[kMinSectorSize];
    if (!ReadWhole(fd, offset, sector, sizeof sector)) return 0;
    for (uint8_t byte : sector) sum = (sum ^ byte) * kSumPrime;
  }
  return sum;
}

// Drops the host's cached page that holds a sector, so that the next read
// of it comes from the device (a page not yet written back stays: it holds
// what was written).
void ForgetCachedSector(int fd, uint64_t offset) {
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  ::posix_fadvise(fd, static_cast<off_t>(offset / page * page), static_cast<off_t>(page),
                  POSIX_FADV_DONTNEED);
}

void CompleteDevice(int fd, uint64_t volume_offset, FileIdentity& id) {
  id.size = static_cast<off_t>(BlockDeviceBytes(fd).value_or(0));
  id.bootSum = BootSum(fd, volume_offset);
}

}  // namespace

void ProbeDevice(int dir_fd, const std::string& name, uint64_t volume_offset, FileIdentity& id) {
  const UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    id = FileIdentity{};
    return;
  }
  ForgetCachedSector(fd.get(), 0);
  ForgetCachedSector(fd.get(), volume_offset);
  CompleteDevice(fd.get(), volume_offset, id);
}

FileIdentity IdentityOfPath(const std::string& path, bool& writable) {
  return IdentityAt(AT_FDCWD, path, writable);
}

FileIdentity IdentityAt(int dir_fd, const std::string& name, bool& writable) {
  struct stat st {};
  writable = false;
  if (::fstatat(dir_fd, name.c_str(), &st, 0) != 0) return FileIdentity{};
  writable = (st.st_mode & kAnyWriteBit) != 0;
  return IdentityOf(st);
}

bool ParseGeometry(const uint8_t* s, uint64_t image_size, Geometry& g) {
  g.bytesPerSector = Get16(s + boot::kBytesPerSector);
  g.sectorsPerCluster = s[boot::kSectorsPerCluster];
  g.reservedSectors = Get16(s + boot::kReservedSectors);
  g.fatCount = s[boot::kFatCount];
  g.rootEntries = Get16(s + boot::kRootEntries);
  uint16_t total16 = Get16(s + boot::kTotalSectors16);
  g.totalSectors = total16 != 0 ? total16 : Get32(s + boot::kTotalSectors32);
  g.sectorsPerFat = Get16(s + boot::kSectorsPerFat);
  g.media = s[boot::kMediaDescriptor];
  if (g.bytesPerSector < kMinSectorSize || g.bytesPerSector > kMaxSectorSize ||
      !PowerOfTwo(g.bytesPerSector) || !PowerOfTwo(g.sectorsPerCluster) ||
      g.ClusterBytes() > kMaxClusterBytes || g.reservedSectors == 0 || g.fatCount == 0 ||
      g.sectorsPerFat == 0 || g.rootEntries == 0)
    return false;
  g.firstRootSector = g.reservedSectors + uint32_t{g.fatCount} * g.sectorsPerFat;
  g.rootSectors =
      (uint32_t{g.rootEntries} * dirent::kSize + g.bytesPerSector - 1) / g.bytesPerSector;
  g.firstDataSector = g.firstRootSector + g.rootSectors;
  if (g.totalSectors <= g.firstDataSector) return false;
  if (uint64_t{g.totalSectors} * g.bytesPerSector > image_size) return false;
  g.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
  if (g.clusterCount == 0 || g.clusterCount > kMaxFat16Clusters) return false;
  g.fat16 = g.clusterCount > kMaxFat12Clusters;
  uint64_t fat_bytes = uint64_t{g.sectorsPerFat} * g.bytesPerSector;
  uint64_t needed =
      g.fat16 ? (uint64_t{g.MaxCluster()} + 1) * 2 : ((uint64_t{g.MaxCluster()} + 1) * 3 + 1) / 2;
  return needed <= fat_bytes;
}

namespace {

bool ReadFirstSector(int fd, uint64_t offset, uint8_t* sector) {
  return ReadWhole(fd, offset, sector, mbr::kSectorSize);
}

bool IsFatType(uint8_t type) {
  return std::find(std::begin(mbr::kFatTypes), std::end(mbr::kFatTypes), type) !=
         std::end(mbr::kFatTypes);
}

// A partition table: the signature, and entries whose status bytes are
// those of a table (a boot record's code seldom has both).
bool IsPartitionTable(const uint8_t* sector) {
  if (Get16(sector + mbr::kSignature) != mbr::kSignatureValue) return false;
  bool any = false;
  for (size_t i = 0; i < mbr::kEntryCount; ++i) {
    const uint8_t* entry = sector + mbr::kTable + i * mbr::kEntrySize;
    if (entry[mbr::kStatus] != 0 && entry[mbr::kStatus] != mbr::kBootable) return false;
    any = any || entry[mbr::kType] != mbr::kEmpty;
  }
  return any;
}

// The FAT volume of one partition entry, when it holds one inside the image.
bool PartitionVolume(int fd, const uint8_t* entry, uint64_t image_size, VolumePlace& place) {
  if (!IsFatType(entry[mbr::kType])) return false;
  const uint64_t offset = uint64_t{Get32(entry + mbr::kFirstSector)} * mbr::kSectorSize;
  if (offset == 0 || offset >= image_size) return false;
  const uint64_t size = std::min<uint64_t>(
      uint64_t{Get32(entry + mbr::kSectorCount)} * mbr::kSectorSize, image_size - offset);
  uint8_t boot[mbr::kSectorSize] = {};
  Geometry geometry;
  if (!ReadFirstSector(fd, offset, boot) || !ParseGeometry(boot, size, geometry)) return false;
  place.offset = offset;
  place.size = size;
  return true;
}

}  // namespace

ImageLayout LocateVolume(int fd, uint64_t image_size, int partition, VolumePlace& place) {
  place = VolumePlace{};
  place.size = image_size;
  uint8_t sector0[mbr::kSectorSize] = {};
  if (image_size < mbr::kSectorSize || !ReadFirstSector(fd, 0, sector0)) return ImageLayout::kBlank;
  Geometry geometry;
  if (partition == 0 && ParseGeometry(sector0, image_size, geometry))
    return ImageLayout::kFatVolume;
  if (!IsPartitionTable(sector0)) {
    if (std::all_of(std::begin(sector0), std::end(sector0), [](uint8_t b) { return b == 0; }))
      return ImageLayout::kBlank;
    return partition == 0 ? ImageLayout::kNotFat : ImageLayout::kNotPartitioned;
  }
  const uint8_t* table = sector0 + mbr::kTable;
  for (size_t i = 0; i < mbr::kEntryCount; ++i)
    place.types[i] = table[i * mbr::kEntrySize + mbr::kType];
  if (partition > 0) {
    if (static_cast<size_t>(partition) > mbr::kEntryCount ||
        !PartitionVolume(fd, table + (partition - 1) * mbr::kEntrySize, image_size, place))
      return ImageLayout::kNoSuchPartition;
    return ImageLayout::kFatVolume;
  }
  for (size_t i = 0; i < mbr::kEntryCount; ++i) {
    if (PartitionVolume(fd, table + i * mbr::kEntrySize, image_size, place))
      return ImageLayout::kFatVolume;
  }
  return ImageLayout::kNoFatPartition;
}

DosError Medium::Load(UniqueFd fd, bool write_protected, std::unique_ptr<Medium>& medium,
                      HostWriteGate* gate, int partition) {
  auto m = std::make_unique<Medium>();
  m->fd_ = std::move(fd);
  m->gate_ = gate;
  m->writeProtected_ = write_protected;
  struct stat st {};
  if (::fstat(m->fd_.get(), &st) != 0) return dos_error::kDriveNotReady;
  m->imageSize_ = static_cast<uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode)) {
    m->onDevice_ = true;
    m->imageSize_ = BlockDeviceBytes(m->fd_.get()).value_or(0);
    // A drive with no medium in it (a loop device with no image).
    if (m->imageSize_ == 0) return dos_error::kDriveNotReady;
    // What the host still caches of the device may be of the medium before.
    ::posix_fadvise(m->fd_.get(), 0, 0, POSIX_FADV_DONTNEED);
  }
  VolumePlace place;
  if (LocateVolume(m->fd_.get(), m->imageSize_, partition, place) == ImageLayout::kFatVolume) {
    m->base_ = place.offset;
    m->imageSize_ = place.size;
    uint8_t sector0[kMaxSectorSize] = {};
    if (m->ReadAt(0, sector0, kMinSectorSize) == dos_error::kNone &&
        ParseGeometry(sector0, m->imageSize_, m->geometry_)) {
      m->formatted_ = true;
      DosError err = m->LoadFat();
      if (err != dos_error::kNone) return err;
    }
  }
  medium = std::move(m);
  return dos_error::kNone;
}

DosError Medium::LoadFat() {
  const Geometry& g = geometry_;
  fat_.assign(size_t{g.sectorsPerFat} * g.bytesPerSector, 0);
  fatDirty_.assign(g.sectorsPerFat, false);
  sectorShift_ = 0;
  while ((1u << sectorShift_) < g.bytesPerSector) ++sectorShift_;
  fatChanged_ = false;
  DosError err = ReadAt(uint64_t{g.reservedSectors} * g.bytesPerSector, fat_.data(), fat_.size());
  if (err != dos_error::kNone) return err;
  diskFat_ = fat_;
  freedSinceFlush_ = false;
  freeClusters_ = 0;
  reachedFrom_.assign(size_t{g.MaxCluster()} + 1, 0);
  for (uint32_t c = kFirstCluster; c <= g.MaxCluster(); ++c) {
    const uint16_t next = Next(static_cast<uint16_t>(c));
    if (next == kFreeCluster) ++freeClusters_;
    if (IsValidCluster(next)) ++reachedFrom_[next];
  }
  nextFree_ = static_cast<uint16_t>(kFirstCluster);
  return dos_error::kNone;
}

FileIdentity Medium::Identity() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return FileIdentity{};
  FileIdentity id = IdentityOf(st);
  if (id.block) CompleteDevice(fd_.get(), base_, id);
  return id;
}

uint16_t Medium::EntryIn(const std::vector<uint8_t>& fat, uint16_t c) const {
  if (geometry_.fat16) return Get16(&fat[size_t{c} * 2]);
  size_t off = size_t{c} + c / 2;
  uint16_t v = Get16(&fat[off]);
  return (c & 1) ? static_cast<uint16_t>(v >> kFat12OddShift)
                 : static_cast<uint16_t>(v & kFat12EntryMask);
}

void Medium::SetEntryIn(std::vector<uint8_t>& fat, uint16_t c, uint16_t value) const {
  if (geometry_.fat16) {
    Put16(&fat[size_t{c} * 2], value);
    return;
  }
  // The neighbouring entry keeps its half of the shared 16-bit word.
  size_t off = size_t{c} + c / 2;
  uint16_t word = Get16(&fat[off]);
  if (c & 1) {
    word = static_cast<uint16_t>((word & ~(kFat12EntryMask << kFat12OddShift)) |
                                 ((value & kFat12EntryMask) << kFat12OddShift));
  } else {
    word = static_cast<uint16_t>((word & ~kFat12EntryMask) | (value & kFat12EntryMask));
  }
  Put16(&fat[off], word);
}

uint16_t Medium::Next(uint16_t c) const { return EntryIn(fat_, c); }

bool Medium::FreeOnDisk(uint16_t c) const {
  return Next(c) == kFreeCluster && EntryIn(diskFat_, c) == kFreeCluster;
}

void Medium::MarkFatDirty(size_t byte_offset) {
  fatDirty_[byte_offset >> sectorShift_] = true;
  fatChanged_ = true;
}

void Medium::SetNext(uint16_t c, uint16_t value) {
  const uint16_t before = Next(c);
  if (IsValidCluster(before) && reachedFrom_[before] > 0) --reachedFrom_[before];
  if (IsValidCluster(value)) ++reachedFrom_[value];
  bool was_free = before == kFreeCluster;
  SetEntryIn(fat_, c, value);
  const size_t off = geometry_.fat16 ? size_t{c} * 2 : size_t{c} + c / 2;
  MarkFatDirty(off);
  MarkFatDirty(off + 1);
  bool now_free = value == kFreeCluster;
  if (now_free && EntryIn(diskFat_, c) != kFreeCluster) freedSinceFlush_ = true;
  if (was_free && !now_free) --freeClusters_;
  if (!was_free && now_free) ++freeClusters_;
}

bool Medium::IsEnd(uint16_t value) const {
  return value >= (geometry_.fat16 ? kFat16EndMin : kFat12EndMin);
}

bool Medium::IsValidCluster(uint16_t value) const {
  return value >= kFirstCluster && value <= geometry_.MaxCluster();
}

uint16_t Medium::EndValue() const { return geometry_.fat16 ? kFat16End : kFat12End; }

std::vector<uint16_t> Medium::Chain(uint16_t first) const {
  std::vector<uint16_t> chain;
  uint16_t c = first;
  while (IsValidCluster(c) && chain.size() < geometry_.clusterCount) {
    chain.push_back(c);
    c = Next(c);
  }
  return chain;
}

bool Medium::Joined(const std::vector<uint16_t>& chain) const {
  if (chain.empty()) return false;
  if (reachedFrom_[chain.front()] > 0) return true;
  for (size_t i = 1; i < chain.size(); ++i)
    if (reachedFrom_[chain[i]] > 1) return true;
  return false;
}

bool Medium::Allocate(uint16_t after, uint16_t& cluster) {
  if (freeClusters_ == 0) return false;
  uint32_t max = geometry_.MaxCluster();
  // The cluster after the chain's end keeps a file in one piece; else the
  // search goes on from the last cluster taken.
  bool follow = after != 0 && after < max && FreeOnDisk(static_cast<uint16_t>(after + 1));
  uint32_t start = follow ? after + 1u : nextFree_;
  if (start < kFirstCluster || start > max) start = kFirstCluster;
  uint32_t c = start;
  // A cluster freed since the last flush is not taken again before the
  // image knows it is free: the image may still reach it.
  do {
    if (FreeOnDisk(static_cast<uint16_t>(c))) {
      cluster = static_cast<uint16_t>(c);
      SetNext(cluster, EndValue());
      if (after != 0) SetNext(after, cluster);
      nextFree_ = static_cast<uint16_t>(c < max ? c + 1 : kFirstCluster);
      return true;
    }
    c = c < max ? c + 1 : kFirstCluster;
  } while (c != start);
  return false;
}

uint32_t Medium::FreeFrom(uint16_t dir_cluster) const {
  auto it = freeFrom_.find(dir_cluster);
  return it == freeFrom_.end() ? 0 : it->second;
}

void Medium::SlotFreed(uint16_t dir_cluster, uint32_t index) {
  auto it = freeFrom_.find(dir_cluster);
  if (it != freeFrom_.end() && index < it->second) it->second = index;
}

void Medium::FreeChain(uint16_t first) {
  freeFrom_.erase(first);
  ForgetNames();
  for (uint16_t c : Chain(first)) {
    SetNext(c, kFreeCluster);
    uint32_t s = ClusterSector(c);
    for (uint32_t i = 0; i < geometry_.sectorsPerCluster; ++i) {
      sectors_.erase(s + i);
      dirtySectors_.erase(s + i);
    }
    if (c < nextFree_) nextFree_ = c;
  }
}

uint32_t Medium::ClusterSector(uint16_t cluster) const {
  return geometry_.firstDataSector +
         (uint32_t{cluster} - kFirstCluster) * geometry_.sectorsPerCluster;
}

uint64_t Medium::ClusterOffset(uint16_t cluster) const {
  return uint64_t{ClusterSector(cluster)} * geometry_.bytesPerSector;
}

uint8_t* Medium::Sector(uint32_t sector) {
  auto it = sectors_.find(sector);
  if (it != sectors_.end()) return it->second.data();
  std::vector<uint8_t> data(geometry_.bytesPerSector);
  if (ReadAt(uint64_t{sector} * geometry_.bytesPerSector, data.data(), data.size()) !=
      dos_error::kNone)
    return nullptr;
  return sectors_.emplace(sector, std::move(data)).first->second.data();
}

void Medium::ZeroCluster(uint16_t cluster) {
  uint32_t s = ClusterSector(cluster);
  for (uint32_t i = 0; i < geometry_.sectorsPerCluster; ++i) {
    sectors_[s + i].assign(geometry_.bytesPerSector, 0);
    MarkDirty(s + i);
  }
}

DosError Medium::ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const {
  if (!gathered_.empty() && offset < gatheredAt_ + gathered_.size() &&
      gatheredAt_ < offset + count) {
    if (DosError err = WriteGathered()) return err;
  }
  if (gate_ != nullptr && gate_->Stopped()) return dos_error::kReadFault;
  while (count > 0) {
    ssize_t n = ::pread(fd_.get(), buffer, count, static_cast<off_t>(base_ + offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return dos_error::kReadFault;
    buffer += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return dos_error::kNone;
}

DosError Medium::WriteAt(uint64_t offset, const uint8_t* buffer, size_t count) const {
  if (writeProtected_) return dos_error::kWriteProtected;
  if (gate_ != nullptr && !gate_->AllowWrite()) return dos_error::kWriteFault;
  if (count >= kAllocatedAheadBytes && !onDevice_)
    (void)::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(base_ + offset),
                      static_cast<off_t>(count));
  while (count > 0) {
    ssize_t n = ::pwrite(fd_.get(), buffer, count, static_cast<off_t>(base_ + offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return dos_error::kWriteFault;
    written_ = true;
    buffer += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return dos_error::kNone;
}

DosError Medium::WriteData(uint64_t offset, const uint8_t* buffer, size_t count) {
  if (writeProtected_) return dos_error::kWriteProtected;
  // A file that starts in the cluster after the one the last write ended
  // in follows it too: the rest of that cluster, which no file reads, is
  // written as zeros in between.
  const uint64_t end = gatheredAt_ + gathered_.size();
  const uint64_t cluster_bytes = geometry_.ClusterBytes();
  const uint64_t data_start = uint64_t{geometry_.firstDataSector} * geometry_.bytesPerSector;
  const uint64_t gap = offset >= end ? offset - end : cluster_bytes;
  const bool follows = !gathered_.empty() && gap < cluster_bytes &&
                       (gap == 0 || (offset - data_start) % cluster_bytes == 0) &&
                       gathered_.size() + gap + count <= kGatheredBytes;
  if (follows) {
    gathered_.resize(gathered_.size() + gap, 0);
    gathered_.insert(gathered_.end(), buffer, buffer + count);
    return dos_error::kNone;
  }
  if (DosError err = WriteGathered()) return err;
  if (count >= kGatheredBytes) return WriteAt(offset, buffer, count);
  // The buffer is kept for the run: its pages are touched once.
  gathered_.reserve(kGatheredBytes);
  gathered_.assign(buffer, buffer + count);
  gatheredAt_ = offset;
  return dos_error::kNone;
}

DosError Medium::WriteGathered() const {
  if (gathered_.empty()) return dos_error::kNone;
  const DosError err = WriteAt(gatheredAt_, gathered_.data(), gathered_.size());
  if (err == dos_error::kNone) gathered_.clear();
  return err;
}

const uint8_t* Medium::HeldSector(uint32_t sector) const {
  const Geometry& g = geometry_;
  if (sector >= g.reservedSectors && sector < g.firstRootSector)
    return &fat_[size_t{(sector - g.reservedSectors) % g.sectorsPerFat} * g.bytesPerSector];
  auto it = sectors_.find(sector);
  return it == sectors_.end() ? nullptr : it->second.data();
}

bool Medium::InFreshCluster(uint32_t sector) const {
  if (sector < geometry_.firstDataSector) return false;
  const uint32_t cluster =
      (sector - geometry_.firstDataSector) / geometry_.sectorsPerCluster + kFirstCluster;
  return cluster <= geometry_.MaxCluster() &&
         EntryIn(diskFat_, static_cast<uint16_t>(cluster)) == kFreeCluster;
}

DosError Medium::WriteSectorRuns(const std::vector<uint32_t>& sectors) {
  const uint32_t bps = geometry_.bytesPerSector;
  std::vector<uint8_t> run;
  for (size_t i = 0; i < sectors.size();) {
    size_t j = i + 1;
    while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1 && j - i < kMaxFlushRun) ++j;
    run.resize((j - i) * bps);
    for (size_t k = i; k < j; ++k) std::memcpy(&run[(k - i) * bps], HeldSector(sectors[k]), bps);
    DosError err = WriteAt(uint64_t{sectors[i]} * bps, run.data(), run.size());
    if (err != dos_error::kNone) return err;
    i = j;
  }
  return dos_error::kNone;
}

DosError Medium::WriteFatImage(const std::vector<uint8_t>& fat) {
  const Geometry& g = geometry_;
  const uint32_t bps = g.bytesPerSector;
  uint32_t first = g.sectorsPerFat;
  uint32_t last = 0;
  for (uint32_t i = 0; i < g.sectorsPerFat; ++i) {
    if (!fatDirty_[i] || std::memcmp(&fat[size_t{i} * bps], &diskFat_[size_t{i} * bps], bps) == 0)
      continue;
    first = std::min(first, i);
    last = std::max(last, i);
  }
  if (first > last) return dos_error::kNone;
  // The changed span in each copy; the copies in one write where they lie
  // close together, so that they never disagree on the image.
  const uint32_t span = last - first + 1;
  const uint32_t whole = (g.fatCount - 1) * uint32_t{g.sectorsPerFat} + span;
  const bool together = whole <= kMaxFlushRun;
  std::vector<uint8_t> run;
  for (uint32_t copy = 0; copy < g.fatCount; copy += together ? g.fatCount : 1) {
    const uint32_t start = g.reservedSectors + copy * uint32_t{g.sectorsPerFat} + first;
    const uint32_t count = together ? whole : span;
    run.resize(size_t{count} * bps);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t index = (first + k) % g.sectorsPerFat;
      std::memcpy(&run[size_t{k} * bps], &fat[size_t{index} * bps], bps);
    }
    DosError err = WriteAt(uint64_t{start} * bps, run.data(), run.size());
    if (err != dos_error::kNone) return err;
  }
  for (uint32_t i = first; i <= last; ++i)
    std::memcpy(&diskFat_[size_t{i} * bps], &fat[size_t{i} * bps], bps);
  return dos_error::kNone;
}

DosError Medium::Flush() {
  if (DosError err = WriteGathered()) return err;
  std::vector<uint32_t> fresh;
  std::vector<uint32_t> linked;
  for (uint32_t s : dirtyOrder_) {
    if (!dirtySectors_.count(s)) continue;
    (InFreshCluster(s) ? fresh : linked).push_back(s);
  }
  std::sort(fresh.begin(), fresh.end());
  DosError err = WriteSectorRuns(fresh);
  if (err != dos_error::kNone) return err;
  // The clusters taken, with those freed still as the image has them.
  if (freedSinceFlush_) {
    std::vector<uint8_t> taken = fat_;
    for (uint32_t c = kFirstCluster; c <= geometry_.MaxCluster(); ++c) {
      const uint16_t on_disk = EntryIn(diskFat_, static_cast<uint16_t>(c));
      if (Next(static_cast<uint16_t>(c)) == kFreeCluster && on_disk != kFreeCluster)
        SetEntryIn(taken, static_cast<uint16_t>(c), on_disk);
    }
    err = WriteFatImage(taken);
  } else {
    err = WriteFatImage(fat_);
  }
  if (err != dos_error::kNone) return err;
  // The directory sectors in the order they were changed; neighbours that
  // follow each other in that order go in one write.
  for (size_t i = 0; i < linked.size();) {
    size_t j = i + 1;
    while (j < linked.size() && linked[j] == linked[j - 1] + 1) ++j;
    err = WriteSectorRuns(std::vector<uint32_t>(linked.begin() + i, linked.begin() + j));
    if (err != dos_error::kNone) return err;
    i = j;
  }
  err = WriteFatImage(fat_);
  if (err != dos_error::kNone) return err;
  std::fill(fatDirty_.begin(), fatDirty_.end(), false);
  fatChanged_ = false;
  freedSinceFlush_ = false;
  dirtySectors_.clear();
  dirtyOrder_.clear();
  return dos_error::kNone;
}

uint64_t Medium::SectorTotal() const { return imageSize_ / SectorSize(); }

bool Medium::AfterRawWrite(uint32_t first, uint32_t count) {
  freeFrom_.clear();
  ForgetNames();
  for (uint32_t s = first; s < first + count; ++s) {
    sectors_.erase(s);
    dirtySectors_.erase(s);
  }
  // A boot record written over an unformatted medium may have made it one.
  if (!formatted_) return first != 0;
  if (first == 0) {
    uint8_t sector0[kMaxSectorSize] = {};
    Geometry now;
    if (ReadAt(0, sector0, kMinSectorSize) != dos_error::kNone ||
        !ParseGeometry(sector0, imageSize_, now) ||
        now.firstDataSector != geometry_.firstDataSector ||
        now.clusterCount != geometry_.clusterCount ||
        now.sectorsPerFat != geometry_.sectorsPerFat || now.fatCount != geometry_.fatCount ||
        now.bytesPerSector != geometry_.bytesPerSector)
      return false;
  }
  if (first < geometry_.firstRootSector && first + count > geometry_.reservedSectors) LoadFat();
  return true;
}

}  // namespace frx::platform::fat
