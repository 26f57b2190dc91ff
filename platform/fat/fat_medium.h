// One FAT12/FAT16 medium as loaded from an image file: the geometry from
// its boot record, the FAT held in memory, a cache of directory sectors,
// and the image file itself. Changes are kept in memory until Flush, which
// writes them in crash order (see Flush); file data goes to the image
// directly. A failed flush keeps the changes pending.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos_error.h"
#include "platform/fat/fat_layout.h"
#include "platform/host/unique_fd.h"
#include "platform/volume.h"

namespace frx::platform::fat {

struct Slot;  // a directory slot (platform/fat/fat_directory.h)

// What identifies the image file a medium was loaded from; a difference
// means the diskette was changed. A block device is told by its device
// number, its size and its boot records: what changes with its medium.
struct FileIdentity {
  bool exists = false;
  bool block = false;  // a block device: device is its number
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeSeconds = 0;
  long mtimeNanos = 0;
  uint64_t bootSum = 0;  // of a block device: its first sector and its volume's
  bool operator==(const FileIdentity& o) const {
    return exists == o.exists && block == o.block && device == o.device && inode == o.inode &&
           size == o.size && mtimeSeconds == o.mtimeSeconds && mtimeNanos == o.mtimeNanos &&
           bootSum == o.bootSum;
  }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};
// The identity of a path (exists false when it is neither a regular file
// nor a block device; of a block device only its number and node);
// writable answers whether its mode bits grant any write permission.
FileIdentity IdentityOfPath(const std::string& path, bool& writable);
// The same for a name in an open directory.
FileIdentity IdentityAt(int dir_fd, const std::string& name, bool& writable);
// Completes the identity of the block device a name in an open directory
// names with its size and boot records (those of the volume at
// volume_offset) as the device holds them now: read through a descriptor
// of its own, past the host's cached copy, so that a changed medium shows
// even where the kernel kept the old one's sectors (opening the device is
// also what makes the kernel look for a changed medium). A device that
// cannot be opened (no medium, gone) does not exist.
void ProbeDevice(int dir_fd, const std::string& name, uint64_t volume_offset, FileIdentity& id);

// The layout a boot record describes.
struct Geometry {
  uint16_t bytesPerSector = 512;
  uint8_t sectorsPerCluster = 1;
  uint16_t reservedSectors = 1;
  uint8_t fatCount = 2;
  uint16_t rootEntries = 0;
  uint32_t totalSectors = 0;
  uint16_t sectorsPerFat = 0;
  uint8_t media = 0;
  uint32_t firstRootSector = 0;
  uint32_t rootSectors = 0;
  uint32_t firstDataSector = 0;
  uint32_t clusterCount = 0;
  bool fat16 = false;
  uint32_t ClusterBytes() const { return uint32_t{bytesPerSector} * sectorsPerCluster; }
  uint32_t MaxCluster() const { return clusterCount + 1; }
};
// False when sector 0 does not describe a FAT12/FAT16 medium that fits in
// an image of image_size bytes.
bool ParseGeometry(const uint8_t* sector0, uint64_t image_size, Geometry& geometry);

// Where the FAT volume of an image lies: the whole image (a diskette, or a
// volume without a partition table) or one partition of a master boot
// record; the types of the four partition entries (0 when none).
struct VolumePlace {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint8_t types[mbr::kEntryCount] = {};
};

enum class ImageLayout {
  kFatVolume,        // a FAT12/FAT16 volume at the place
  kBlank,            // a first sector of zeros (or none): an unformatted disk
  kNotFat,           // neither a FAT boot record nor a partition table
  kNoFatPartition,   // a partition table without a FAT12/FAT16 partition
  kNotPartitioned,   // a partition was asked for; there is no partition table
  kNoSuchPartition,  // the partition asked for is no FAT12/FAT16 one
};

// Finds the volume of an image of image_size bytes open as fd. partition 0
// takes the image's own volume or else its first FAT12/FAT16 partition;
// 1 to 4 take that entry of the partition table.
ImageLayout LocateVolume(int fd, uint64_t image_size, int partition, VolumePlace& place);

class Medium {
 public:
  // An empty medium; Load fills one from an image file.
  Medium() = default;
  // Loads the medium of an open image file: its volume as LocateVolume
  // finds it for `partition`, sectors counted from the volume's start.
  // Without one, an unformatted medium (raw sectors of the whole image).
  // Every write to the image goes through the gate, when there is one.
  static DosError Load(UniqueFd fd, bool write_protected, std::unique_ptr<Medium>& medium,
                       HostWriteGate* gate = nullptr, int partition = 0);

  bool formatted() const { return formatted_; }
  bool writeProtected() const { return writeProtected_; }
  void setWriteProtected(bool on) { writeProtected_ = on; }
  const Geometry& geometry() const { return geometry_; }
  int fd() const { return fd_.get(); }
  // Where the volume starts in the image (a partition's offset).
  uint64_t volumeOffset() const { return base_; }
  // The image is a block device (its medium may be taken out by hand).
  bool onDevice() const { return onDevice_; }
  // The identity of the open image file now.
  FileIdentity Identity() const;
  // Whether the medium wrote to the image since the last call: its own
  // writes move the image's modification time.
  bool TakeWritten() const { return std::exchange(written_, false); }

  // --- the FAT ---
  uint16_t Next(uint16_t cluster) const;
  void SetNext(uint16_t cluster, uint16_t value);
  bool IsEnd(uint16_t value) const;
  bool IsValidCluster(uint16_t value) const;
  uint16_t EndValue() const;
  // The clusters of a chain in order, stopping at an end mark, an invalid
  // entry or a loop.
  std::vector<uint16_t> Chain(uint16_t first) const;
  // Whether a chain shares clusters with another one the FAT holds: its
  // first cluster is another's next, or another chain runs into it (two
  // entries lead to one of its clusters). A loop counts as well.
  bool Joined(const std::vector<uint16_t>& chain) const;
  // Takes a free cluster (preferring the one after `after`), marks it as the
  // end of a chain and links it behind `after` (0: none). False when full.
  bool Allocate(uint16_t after, uint16_t& cluster);
  // Frees every cluster of a chain and forgets cached sectors in them.
  void FreeChain(uint16_t first);
  uint32_t freeClusters() const { return freeClusters_; }

  // --- sectors ---
  uint32_t ClusterSector(uint16_t cluster) const;
  uint64_t ClusterOffset(uint16_t cluster) const;
  // A cached metadata sector (loaded on first use); nullptr on read failure.
  uint8_t* Sector(uint32_t sector);
  void MarkDirty(uint32_t sector) {
    if (dirtySectors_.insert(sector).second) dirtyOrder_.push_back(sector);
  }
  // Where a directory (by its first cluster, 0 the root) may have its
  // first free slot: no slot before it is free. Kept as slots are taken and
  // freed, forgotten with the directory's clusters and after raw writes.
  uint32_t FreeFrom(uint16_t dir_cluster) const;
  void SetFreeFrom(uint16_t dir_cluster, uint32_t index) { freeFrom_[dir_cluster] = index; }
  void SlotFreed(uint16_t dir_cluster, uint32_t index);
  // The entries of a directory (by its first cluster, 0 the root) that a
  // lookup by name may find, by 11-byte name (the first slot of each name),
  // and the slot of the directory's end marker (its slot count when it has
  // none), as a scan found them: a name the index lacks is in no slot
  // before the end. The directory functions keep it as they add entries;
  // every other change of a directory's names forgets the indexes, and so
  // do freed clusters and raw writes.
  struct NameIndex {
    std::unordered_map<std::string, uint32_t> slots;
    uint32_t end = 0;
  };
  NameIndex* Names(uint16_t dir_cluster) {
    auto it = names_.find(dir_cluster);
    return it == names_.end() ? nullptr : &it->second;
  }
  NameIndex& MakeNames(uint16_t dir_cluster) { return names_[dir_cluster] = NameIndex{}; }
  void ForgetNames() { names_.clear(); }
  // Fills a cluster with zeros through the cache (a new directory cluster).
  void ZeroCluster(uint16_t cluster);
  // A read first writes the file data gathered for the part it covers.
  DosError ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const;
  DosError WriteAt(uint64_t offset, const uint8_t* buffer, size_t count) const;
  // Writes file data. A write that continues the one before it on the
  // image is gathered with it and goes out in one write (of at most
  // kGatheredBytes), before the FAT and directory sectors of any flush and
  // before a read of what it covers; a failed one stays gathered (and
  // keeps every flush from writing the metadata that would reach it).
  DosError WriteData(uint64_t offset, const uint8_t* buffer, size_t count);
  // Writes every dirty FAT and directory sector, in an order after which
  // the image on disk is consistent between any two of its writes (clusters
  // taken that nothing reaches yet are the most it may hold over): the new
  // clusters' sectors (a new directory's "." and ".."), then the FAT with
  // the clusters taken, each copy alike, then the directory sectors in the
  // order they were changed (a moved entry's new place before its old
  // one), then the FAT with the clusters freed.
  DosError Flush();
  // Whether Flush has anything to write.
  bool HasPending() const {
    return fatChanged_ || !dirtySectors_.empty() || !gathered_.empty();
  }
  // Whether a cluster is free both in memory and on the image: free to
  // take now without touching anything the image still reaches.
  bool FreeOnDisk(uint16_t cluster) const;

  // --- absolute sectors ---
  uint16_t SectorSize() const { return formatted_ ? geometry_.bytesPerSector : 512; }
  uint64_t SectorTotal() const;
  // Brings the cache and FAT up to date after sectors were written
  // directly; false when the boot record now describes another layout
  // or was written over an unformatted medium.
  bool AfterRawWrite(uint32_t first, uint32_t count);

 private:
  DosError LoadFat();
  // Writes the file data gathered (kept gathered when that fails).
  DosError WriteGathered() const;
  // The FAT entry of a cluster in a FAT image (the FAT held or the one on
  // disk), and setting it.
  uint16_t EntryIn(const std::vector<uint8_t>& fat, uint16_t cluster) const;
  void SetEntryIn(std::vector<uint8_t>& fat, uint16_t cluster, uint16_t value) const;
  bool InFreshCluster(uint32_t sector) const;
  // Writes the sectors (sorted, runs of neighbours in one write).
  DosError WriteSectorRuns(const std::vector<uint32_t>& sectors);
  // Writes a FAT image to every copy, where its sectors differ from the
  // FAT on disk; one write when the copies lie close together.
  DosError WriteFatImage(const std::vector<uint8_t>& fat);
  // The contents of a sector as the medium holds it in memory (FAT sectors
  // always, directory sectors when cached), or nullptr.
  const uint8_t* HeldSector(uint32_t sector) const;
  void MarkFatDirty(size_t byte_offset);

  UniqueFd fd_;
  bool formatted_ = false;
  bool writeProtected_ = false;
  bool onDevice_ = false;
  uint64_t imageSize_ = 0;  // of the volume
  uint64_t base_ = 0;       // where the volume starts in the image
  Geometry geometry_;
  std::vector<uint8_t> fat_;
  std::vector<uint8_t> diskFat_;  // the FAT as the image holds it
  std::vector<bool> fatDirty_;    // per FAT sector
  // The sector size as a shift (a power of two), so that marking an entry
  // of the FAT, done twice for every cluster a file takes, divides nothing.
  uint32_t sectorShift_ = 0;
  // Per cluster, how many FAT entries lead to it, kept as the FAT changes.
  std::vector<uint16_t> reachedFrom_;
  bool fatChanged_ = false;       // a FAT entry changed since the last flush
  bool freedSinceFlush_ = false;  // clusters the image still reaches were freed
  HostWriteGate* gate_ = nullptr;
  uint32_t freeClusters_ = 0;
  uint16_t nextFree_ = 2;
  // File data gathered for one write, and where it goes.
  mutable std::vector<uint8_t> gathered_;
  mutable uint64_t gatheredAt_ = 0;
  mutable bool written_ = false;
  std::unordered_map<uint32_t, std::vector<uint8_t>> sectors_;
  std::set<uint32_t> dirtySectors_;
  std::vector<uint32_t> dirtyOrder_;  // the dirty sectors as they were first changed
  std::unordered_map<uint16_t, uint32_t> freeFrom_;
  std::unordered_map<uint16_t, NameIndex> names_;
};

}  // namespace frx::platform::fat
