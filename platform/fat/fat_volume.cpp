#include "platform/fat/fat_volume.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/dos/dos_path.h"
#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_layout.h"
#include "platform/fat/fat_medium.h"
#include "platform/host/block_device.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_sync.h"

namespace frx::platform {
namespace fat {

// The largest file size a directory entry can hold.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;
// Image files up to this size are diskettes (removable by default).
constexpr uint64_t kLargestDisketteBytes = 2949120;
constexpr uint8_t kCreatableAttributes =
    attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;
constexpr size_t kZeroChunk = 65536;
// What the directory entry of a file being written shows whenever it
// reaches the image: 1 January 1980 0:00, no size, no clusters, so that an
// image left by a run that stopped (killed, the power cut) never holds a
// file that looks complete and is not; its clusters are at most taken and
// reached by nothing.
constexpr uint32_t kUnfinishedDateTime = 0x00210000;

// The state of one open file, shared by every handle open on it.
struct FileNode {
  uint32_t sector = 0;  // where its directory entry lives
  uint32_t offset = 0;
  uint16_t first = 0;
  uint64_t size = 0;
  std::vector<uint16_t> chain;
  uint8_t attributes = 0;
  uint32_t dateTime = 0;
  bool dateFixed = false;  // set explicitly: writes no longer stamp it
  bool writing = false;    // created or changed and not yet closed
  // Its chain ends early, without an end mark, in a loop, or shares
  // clusters with another file's (cross-linked): its data cannot be read
  // whole, and its clusters are not its own to free.
  bool damaged = false;
};

// A loaded medium with the files open on it.
struct Loaded {
  std::unique_ptr<Medium> disk;
  bool fdWritable = false;    // the image is open for writing
  bool modeWritable = false;  // its mode bits allowed writing when it was opened
  std::map<uint64_t, std::weak_ptr<FileNode>> open;  // by entry position
  // The files' first clusters as listings met them (by entry position),
  // and those met under two entries: a move cut between writing its new
  // entry and erasing the old one leaves a file in both places, and
  // removing one of them must not free what the other still holds.
  std::unordered_map<uint16_t, uint64_t> firstSeen;
  std::unordered_set<uint16_t> shared;
};

struct Drive {
  // What the run still holds back goes to the image at its end.
  ~Drive() { Flush(); }

  std::string path;
  int partition = 0;  // of a partitioned image: 0 the first FAT one
  std::shared_ptr<Loaded> medium;
  FileIdentity known;
  // The image's directory, opened once, where its name is looked at for a
  // change of diskette.
  UniqueFd folder;
  std::string name;
  // CheckMedium has just looked at the image: the next refresh needs not.
  bool checked = false;
  HostWriteGate* gate = nullptr;
  // Changes held back for a diskette that left the drive before they
  // could be written: every later flush answers this error.
  DosError lost = dos_error::kNone;

  // Takes a changed medium; kDriveNotReady when there is no image,
  // kSharingViolation when another program holds its lock (or, for a
  // block device, holds it exclusively: mounted, say). deep: a block
  // device's boot records are read from the device itself (else only its
  // size is asked).
  DosError Refresh(bool deep = true);
  // The image file's identity now.
  FileIdentity Look(bool& writable, bool deep);
  // Refresh, then the medium must be a FAT one (and writable when asked).
  DosError Ready(bool for_write);
  // Writes the pending metadata (kept pending when that fails).
  DosError Commit();
  // Commit, once the image is seen to be the diskette the changes are for.
  DosError Flush();
  Medium& disk() { return *medium->disk; }

 private:
  // The diskette is leaving the drive (id: what the path holds now):
  // what is held back for it goes to it when it is another file now (the
  // image moved aside or removed; the open image file is still that
  // diskette), and is lost when the file at the path changed in place.
  void Release(const FileIdentity& id);
};

void Drive::Release(const FileIdentity& id) {
  if (medium && disk().HasPending()) {
    const bool moved = !id.exists || id.device != known.device || id.inode != known.inode;
    const DosError err = moved ? disk().Flush() : dos_error::kWriteFault;
    if (err != dos_error::kNone) lost = err;
  }
  medium.reset();
}

DosError Drive::Refresh(bool deep) {
  if (std::exchange(checked, false) && medium) return dos_error::kNone;
  bool writable = false;
  FileIdentity id = Look(writable, deep);
  // The run's own writes since the last look moved the image's
  // modification time: the same file at the same size is the same
  // diskette still. One look a call; an exact one comes with every commit.
  if (medium && medium->disk->TakeWritten() && id.exists && id.device == known.device &&
      id.inode == known.inode && id.size == known.size)
    known = id;
  if (!id.exists) {
    Release(id);
    known = id;
    return dos_error::kDriveNotReady;
  }
  // The same diskette: its write-protect tab may have moved. Only a tab
  // moved to "writable" on an image opened read-only needs a new open.
  // Changes made before the tab moved to "protected" still go to it.
  if (medium && id == known && (!writable || medium->fdWritable || medium->modeWritable)) {
    if (!(writable && medium->fdWritable) && !disk().writeProtected()) Commit();
    medium->disk->setWriteProtected(!(writable && medium->fdWritable));
    return dos_error::kNone;
  }
  Release(id);
  // A block device is opened exclusively: the kernel refuses while it is
  // mounted or another program holds it so, and mounts nothing meanwhile.
  const int exclusive = id.block ? O_EXCL : 0;
  bool fd_writable = writable;
  int fd = writable ? ::open(path.c_str(), O_RDWR | O_CLOEXEC | exclusive) : -1;
  if (fd < 0 && (!writable || errno != EBUSY)) {
    fd_writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | exclusive);
  }
  if (fd < 0) return errno == EBUSY ? dos_error::kSharingViolation : dos_error::kDriveNotReady;
  // A device the kernel keeps from writes opens for writing all the same;
  // it is a write-protected diskette.
  if (id.block && fd_writable && BlockDeviceReadOnly(fd)) fd_writable = false;
  // One writer per image: the lock disk-image tools take (an exclusive
  // flock to write, a shared one to read), held while the image is open.
  if (::flock(fd, (fd_writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? dos_error::kSharingViolation : dos_error::kDriveNotReady;
  }
  auto loaded = std::make_shared<Loaded>();
  loaded->fdWritable = fd_writable;
  loaded->modeWritable = writable;
  DosError err = Medium::Load(UniqueFd(fd), !fd_writable, loaded->disk, gate, partition);
  if (err != dos_error::kNone) return dos_error::kDriveNotReady;
  known = loaded->disk->Identity();
  medium = std::move(loaded);
  return dos_error::kNone;
}

FileIdentity Drive::Look(bool& writable, bool deep) {
  if (!folder) {
    const size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    folder = UniqueFd(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  FileIdentity id =
      folder ? IdentityAt(folder.get(), name, writable) : IdentityOfPath(path, writable);
  if (!id.block || !medium) return id;
  if (deep) {
    ProbeDevice(folder ? folder.get() : AT_FDCWD, folder ? name : path, disk().volumeOffset(), id);
  } else {
    id.size = static_cast<off_t>(BlockDeviceBytes(disk().fd()).value_or(0));
    id.bootSum = known.bootSum;
  }
  return id;
}

DosError Drive::Ready(bool for_write) {
  DosError err = Refresh();
  if (err != dos_error::kNone) return err;
  if (!disk().formatted()) return dos_error::kGeneralFailure;
  if (for_write && disk().writeProtected()) return dos_error::kWriteProtected;
  return dos_error::kNone;
}

DosError Drive::Commit() {
  if (!disk().HasPending()) return dos_error::kNone;
  DosError err = disk().Flush();
  // A device's medium may be taken out by hand, with no host file system
  // to write back what the host caches: what is written out here, and the
  // file data written before it, reach the medium now.
  if (err == dos_error::kNone && disk().onDevice() && !disk().writeProtected())
    err = SyncData(disk().fd());
  disk().TakeWritten();
  known = disk().Identity();
  return err;
}

DosError Drive::Flush() {
  if (medium && disk().HasPending() && Refresh() == dos_error::kNone && medium) {
    const DosError err = Commit();
    if (err != dos_error::kNone) return err;
  }
  return lost;
}

namespace {

// A file of an image is known by the image file and the place of its
// directory entry there.
FileKey KeyOf(const Drive& drive, const Slot& slot) {
  return {static_cast<uint64_t>(drive.known.device), static_cast<uint64_t>(drive.known.inode),
          slot.Key(*drive.medium->disk) + 1};
}

// Notes the first cluster of a file's entry met at a slot (see
// Loaded::shared).
void NoteFirstCluster(Loaded& loaded, const Slot& slot, const uint8_t* e) {
  const Medium& m = *loaded.disk;
  const uint16_t first = Get16(e + dirent::kFirstCluster);
  if (IsLabel(e) || (e[dirent::kAttributes] & attr::kDirectory) || !m.IsValidCluster(first)) return;
  auto seen = loaded.firstSeen.emplace(first, slot.Key(m)).first;
  if (seen->second != slot.Key(m)) loaded.shared.insert(first);
}

// Whether a later cluster of a chain is where another entry met in a
// listing begins (that entry still holding it): the two files share the
// rest of the chain.
bool StartsAnother(Loaded& loaded, const std::vector<uint16_t>& chain) {
  Medium& m = *loaded.disk;
  const uint32_t bytes_per_sector = m.geometry().bytesPerSector;
  for (size_t i = 1; i < chain.size(); ++i) {
    const auto seen = loaded.firstSeen.find(chain[i]);
    if (seen == loaded.firstSeen.end()) continue;
    Slot slot;
    slot.sector = static_cast<uint32_t>(seen->second / bytes_per_sector);
    slot.offset = static_cast<uint32_t>(seen->second % bytes_per_sector);
    const uint8_t* e = EntryAt(m, slot);
    if (e != nullptr && !IsDeleted(e) && Get16(e + dirent::kFirstCluster) == chain[i]) return true;
  }
  return false;
}

std::shared_ptr<FileNode> OpenNode(Loaded& loaded, const Found& found) {
  Medium& m = *loaded.disk;
  uint64_t key = found.slot.Key(m);
  auto it = loaded.open.find(key);
  if (it != loaded.open.end()) {
    if (auto node = it->second.lock()) return node;
  }
  auto node = std::make_shared<FileNode>();
  node->sector = found.slot.sector;
  node->offset = found.slot.offset;
  node->first = Get16(found.entry + dirent::kFirstCluster);
  node->size = Get32(found.entry + dirent::kFileSize);
  node->chain = m.Chain(node->first);
  const bool ends = node->chain.empty() ? node->first == 0 : m.IsEnd(m.Next(node->chain.back()));
  node->damaged = !ends ||
                  node->size > node->chain.size() * uint64_t{m.geometry().ClusterBytes()} ||
                  m.Joined(node->chain) || StartsAnother(loaded, node->chain);
  node->attributes = found.entry[dirent::kAttributes];
  node->dateTime = EntryDateTime(found.entry);
  loaded.open[key] = node;
  return node;
}

bool IsOpen(Loaded& loaded, const Slot& slot) {
  auto it = loaded.open.find(slot.Key(*loaded.disk));
  if (it == loaded.open.end()) return false;
  if (it->second.expired()) {
    loaded.open.erase(it);
    return false;
  }
  return true;
}

void StoreNode(Medium& m, const FileNode& node) {
  uint8_t* e = m.Sector(node.sector) + node.offset;
  Put16(e + dirent::kFirstCluster, node.writing ? 0 : node.first);
  Put32(e + dirent::kFileSize, node.writing ? 0 : static_cast<uint32_t>(node.size));
  e[dirent::kAttributes] = node.attributes;
  PutDateTime(e, node.writing ? kUnfinishedDateTime : node.dateTime);
  // A date-time set on the file is the file's own (a copy's source date):
  // it goes to the creation and access fields as well, so every tool that
  // shows one of them shows the same date.
  if (node.dateFixed && !node.writing) {
    e[dirent::kCreateTenths] = 0;
    Put16(e + dirent::kCreateTime, DosTimeOf(node.dateTime));
    Put16(e + dirent::kCreateDate, DosDateOf(node.dateTime));
    Put16(e + dirent::kAccessDate, DosDateOf(node.dateTime));
  }
  m.MarkDirty(node.sector);
}

// Grows a file's chain towards `clusters` clusters; answers how many it has.
size_t Grow(Medium& m, FileNode& node, size_t clusters) {
  while (node.chain.size() < clusters) {
    uint16_t after = node.chain.empty() ? 0 : node.chain.back();
    uint16_t cluster = 0;
    if (!m.Allocate(after, cluster)) break;
    if (node.chain.empty()) node.first = cluster;
    node.chain.push_back(cluster);
  }
  return node.chain.size();
}

// Moves file bytes between memory and the image, one transfer per run of
// consecutive clusters. `to_image` writes (zeros when data is null).
DosError Transfer(Medium& m, const FileNode& node, uint64_t pos, uint8_t* data,
                  const uint8_t* source, uint64_t count, bool to_image) {
  const uint32_t cb = m.geometry().ClusterBytes();
  std::vector<uint8_t> zeros;
  while (count > 0) {
    size_t index = static_cast<size_t>(pos / cb);
    uint64_t within = pos % cb;
    size_t end = index + 1;
    while (end < node.chain.size() && node.chain[end] == node.chain[end - 1] + 1 &&
           (end - index) * uint64_t{cb} - within < count)
      ++end;
    uint64_t span = std::min<uint64_t>(count, (end - index) * uint64_t{cb} - within);
    uint64_t at = m.ClusterOffset(node.chain[index]) + within;
    DosError err = dos_error::kNone;
    if (!to_image) {
      err = m.ReadAt(at, data, span);
      data += span;
    } else if (source != nullptr) {
      err = m.WriteData(at, source, span);
      source += span;
    } else {
      zeros.assign(std::min<uint64_t>(span, kZeroChunk), 0);
      for (uint64_t done = 0; done < span && err == dos_error::kNone; done += zeros.size())
        err = m.WriteData(at + done, zeros.data(), std::min<uint64_t>(zeros.size(), span - done));
    }
    if (err != dos_error::kNone) return err;
    pos += span;
    count -= span;
  }
  return dos_error::kNone;
}

// Writes count bytes at pos (data null: only extends the file to pos with
// zeros). written answers how many fitted on the disk.
DosError WriteNode(Medium& m, FileNode& node, uint64_t pos, const uint8_t* data, uint32_t count,
                   uint32_t& written) {
  written = 0;
  const uint64_t cb = m.geometry().ClusterBytes();
  uint64_t end = std::min<uint64_t>(pos + count, kMaxFileSize);
  size_t have = Grow(m, node, static_cast<size_t>((end + cb - 1) / cb));
  uint64_t capacity = have * cb;
  uint64_t grown_to = std::max(node.size, std::min(end, capacity));
  uint64_t gap_end = std::min(pos, capacity);
  if (gap_end > node.size) {
    DosError err = Transfer(m, node, node.size, nullptr, nullptr, gap_end - node.size, true);
    if (err != dos_error::kNone) return err;
  }
  uint64_t fits = pos < capacity ? std::min(end, capacity) - pos : 0;
  if (data != nullptr && fits > 0) {
    DosError err = Transfer(m, node, pos, nullptr, data, fits, true);
    if (err != dos_error::kNone) return err;
  }
  node.size = grown_to;
  written = static_cast<uint32_t>(fits);
  return dos_error::kNone;
}

void CutNode(Medium& m, FileNode& node, uint64_t size) {
  const uint64_t cb = m.geometry().ClusterBytes();
  size_t keep = static_cast<size_t>((size + cb - 1) / cb);
  if (keep < node.chain.size()) {
    if (keep == 0) {
      m.FreeChain(node.first);
      node.first = 0;
    } else {
      uint16_t tail = node.chain[keep];
      m.SetNext(node.chain[keep - 1], m.EndValue());
      m.FreeChain(tail);
    }
    node.chain.resize(keep);
  }
  node.size = size;
}

void Stamp(FileNode& node) {
  if (!node.dateFixed) node.dateTime = DosDateTimeNow();
  node.attributes |= attr::kArchive;
}

class FatFile : public VolumeFile {
 public:
  FatFile(std::shared_ptr<Drive> drive, std::shared_ptr<FileNode> node, uint8_t mode,
          bool pending = false)
      : drive_(std::move(drive)),
        medium_(drive_->medium),
        node_(std::move(node)),
        canRead_(mode != open_mode::kWrite),
        canWrite_(mode != open_mode::kRead),
        pending_(pending) {}

  // A handle dropped without Close still commits its changes.
  ~FatFile() override {
    if (!closed_) Close();
  }

  DosError Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    got = 0;
    DosError err = Check(false);
    if (err != dos_error::kNone) return err;
    if (!canRead_) return dos_error::kAccessDenied;
    // A damaged chain gives nothing: the read comes back short of the
    // file's size, which the reader takes as the read error it is.
    if (node_->damaged) return dos_error::kNone;
    Medium& m = *medium_->disk;
    uint64_t capacity = node_->chain.size() * uint64_t{m.geometry().ClusterBytes()};
    uint64_t limit = std::min(node_->size, capacity);
    if (position_ >= limit) return dos_error::kNone;
    uint64_t n = std::min<uint64_t>(count, limit - position_);
    err = Transfer(m, *node_, position_, buffer, nullptr, n, false);
    if (err != dos_error::kNone) return err;
    got = static_cast<uint32_t>(n);
    position_ += n;
    return dos_error::kNone;
  }

  DosError Write(const uint8_t* buffer, uint32_t count, uint32_t& written) override {
    written = 0;
    if (count == 0) return Check(false);
    return Change([&](Medium& m, FileNode& node) {
      DosError err = WriteNode(m, node, position_, buffer, count, written);
      position_ += written;
      return err;
    });
  }

  DosError Seek(uint64_t position) override {
    if (closed_) return dos_error::kInvalidHandle;
    position_ = position;
    return dos_error::kNone;
  }
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return node_ ? node_->size : closedSize_; }

  DosError Truncate() override {
    return Change([&](Medium& m, FileNode& node) {
      if (position_ < node.size) {
        CutNode(m, node, position_);
        return dos_error::kNone;
      }
      uint32_t written = 0;
      return WriteNode(m, node, position_, nullptr, 0, written);
    });
  }

  DosError GetDateTime(uint32_t& date_time) override {
    if (closed_) return dos_error::kInvalidHandle;
    date_time = node_->dateTime;
    return dos_error::kNone;
  }

  // The key of the entry the file is open on, on the diskette it is open
  // on: what Identify answers for its name there, with no look at the
  // drive (a diskette seen to be changed answers as the other calls do).
  DosError GetKey(FileKey& key) override {
    if (closed_) return dos_error::kInvalidHandle;
    if (drive_->medium != medium_) return dos_error::kGeneralFailure;
    Slot slot;
    slot.sector = node_->sector;
    slot.offset = node_->offset;
    key = KeyOf(*drive_, slot);
    return dos_error::kNone;
  }

  // The date and time go to the directory entry at the next commit, which
  // looks at the medium; setting them needs not.
  DosError SetDateTime(uint32_t date_time) override {
    if (closed_) return dos_error::kInvalidHandle;
    if (!drive_->medium) return dos_error::kDriveNotReady;
    if (drive_->medium != medium_) return dos_error::kGeneralFailure;
    if (medium_->disk->writeProtected()) return dos_error::kWriteProtected;
    node_->dateTime = date_time;
    node_->dateFixed = true;
    StoreNode(drive_->disk(), *node_);
    pending_ = true;
    return dos_error::kNone;
  }

  // The directory entry and FAT go to the image too, then the image's
  // data reaches the device and leaves the host's cache.
  DosError Commit() override {
    DosError err = Check(false);
    if (err == dos_error::kNone) err = drive_->Commit();
    if (err == dos_error::kNone) err = SyncAndDropCache(drive_->disk().fd());
    return err;
  }

  // The volume's FAT and directory go to the image, and the image to its
  // device, once for every file of the volume committed with this one: the
  // first one looks at the image, and the others, on the diskette it saw,
  // take what its sync answered.
  DosError CommitAlong(CommittedMedia& media) override {
    if (closed_) return dos_error::kInvalidHandle;
    if (drive_->medium == medium_) {
      const auto synced = media.find(Place());
      if (synced != media.end()) return synced->second;
    }
    DosError err = Check(false);
    if (err != dos_error::kNone) return err;
    err = drive_->Commit();
    if (err == dos_error::kNone) err = SyncAndDropCache(drive_->disk().fd());
    return media.emplace(Place(), err).first->second;
  }

  DosError Close() override {
    if (closed_) return dos_error::kInvalidHandle;
    DosError err = pending_ ? Check(false) : dos_error::kNone;
    // Complete at last: the entry takes the file's clusters, size and
    // date-time (the time of the close unless one was set).
    // It reaches the image with the drive's next flush, together with the
    // entries and chains of the files closed before it.
    if (err == dos_error::kNone && pending_ && node_->writing) {
      node_->writing = false;
      if (!node_->dateFixed) node_->dateTime = DosDateTimeNow();
      StoreNode(drive_->disk(), *node_);
    }
    closed_ = true;
    // The file counts as open no longer (it may be deleted now).
    closedSize_ = node_->size;
    node_.reset();
    return err;
  }

 private:
  // Where the image of the diskette in the drive lies (as the drive last
  // saw it), for a commit of several files.
  MediumPlace Place() const {
    const FileIdentity& image = drive_->known;
    return {static_cast<uint64_t>(image.device), static_cast<uint64_t>(image.inode),
            drive_->disk().volumeOffset()};
  }

  // The handle is usable: open, its diskette still in the drive, and
  // (for writes) not write-protected.
  DosError Check(bool for_write) {
    if (closed_) return dos_error::kInvalidHandle;
    DosError err = drive_->Refresh(false);
    if (err != dos_error::kNone) return err;
    if (drive_->medium != medium_) return dos_error::kGeneralFailure;
    if (for_write && medium_->disk->writeProtected()) return dos_error::kWriteProtected;
    return dos_error::kNone;
  }

  // Runs a change of the file's contents. The data is on the image at
  // once; the FAT and the directory entry change in memory and reach the
  // image at the close or with the next operation that commits, so the
  // image on disk always holds a consistent state. A failure gives back the
  // clusters the change took.
  template <typename Op>
  DosError Change(Op op) {
    DosError err = Check(true);
    if (err != dos_error::kNone) return err;
    if (!canWrite_) return dos_error::kAccessDenied;
    Medium& m = *medium_->disk;
    if (DosError detached = StartWriting(m)) return detached;
    const Before before{node_->size, node_->first, node_->chain.size()};
    uint64_t saved_position = position_;
    err = op(m, *node_);
    if (err != dos_error::kNone) {
      GiveBack(m, before);
      position_ = saved_position;
      return err;
    }
    Stamp(*node_);
    StoreNode(m, *node_);
    pending_ = true;
    return dos_error::kNone;
  }

  // A file that the image shows with its clusters is taken off them on the
  // image before it changes: what the image holds until the close is the
  // entry of an unfinished file, the clusters at most reached by nothing.
  DosError StartWriting(Medium& m) {
    if (node_->writing) return dos_error::kNone;
    node_->writing = true;
    StoreNode(m, *node_);
    pending_ = true;
    if (node_->first == 0) return dos_error::kNone;
    DosError err = drive_->Commit();
    if (err != dos_error::kNone) {
      node_->writing = false;
      StoreNode(m, *node_);
    }
    return err;
  }

  // What a change may alter of the file: given back when it fails.
  struct Before {
    uint64_t size;
    uint16_t first;
    size_t clusters;
  };

  // A failed change gives back the clusters it took.
  void GiveBack(Medium& m, const Before& before) {
    std::vector<uint16_t>& chain = node_->chain;
    for (size_t i = before.clusters; i < chain.size(); ++i) m.SetNext(chain[i], kFreeCluster);
    if (before.clusters > 0 && chain.size() > before.clusters) {
      m.SetNext(chain[before.clusters - 1], m.EndValue());
    }
    chain.resize(std::min(chain.size(), before.clusters));
    node_->size = before.size;
    node_->first = before.first;
  }

  std::shared_ptr<Drive> drive_;
  std::shared_ptr<Loaded> medium_;
  std::shared_ptr<FileNode> node_;
  bool canRead_;
  bool canWrite_;
  bool pending_;  // changes not yet committed
  bool closed_ = false;
  uint64_t closedSize_ = 0;
  uint64_t position_ = 0;
};

// Finishes an operation on the medium: commits what it changed (a failed
// operation leaves only consistent changes, such as a grown directory).
DosError Finish(Drive& drive, DosError err) {
  DosError commit = drive.Commit();
  return err != dos_error::kNone ? err : commit;
}

}  // namespace
}  // namespace fat

using fat::Found;

FatImageVolume::FatImageVolume(const std::string& image_path, HostWriteGate* gate, int partition)
    : drive_(std::make_shared<fat::Drive>()) {
  drive_->path = image_path;
  drive_->gate = gate;
  drive_->partition = partition;
}

FatImageVolume::~FatImageVolume() = default;

DosError FatImageVolume::CheckMedium() {
  const DosError err = drive_->Refresh();
  drive_->checked = err == dos_error::kNone;
  return err;
}

DosError FatImageVolume::List(const VolumePath& dir, std::vector<DirEntryInfo>& entries) {
  entries.clear();
  DosError err = drive_->Ready(false);
  if (err != dos_error::kNone) return err;
  fat::Medium& m = drive_->disk();
  fat::Dir d;
  err = fat::ResolveDir(m, dir, dir.size(), d);
  if (err != dos_error::kNone) return err;
  // "." and ".." are the DOS layer's to show, as on every other medium.
  // An entry whose name DOS could not hold is shown under its alias (see
  // fat::HoldsDosName): no name to write under comes from it.
  fat::Loaded& loaded = *drive_->medium;
  struct Hostile {
    uint32_t slot;
    std::string name;  // its 11 columns
  };
  std::map<size_t, Hostile> hostile;  // by entry
  err = fat::Scan(m, d, [&](const fat::Slot& slot, const uint8_t* e) {
    if (fat::IsDeleted(e) || fat::IsLongName(e) || fat::IsDotEntry(e)) return false;
    fat::NoteFirstCluster(loaded, slot, e);
    if (!fat::IsLabel(e) && !fat::HoldsDosName(e)) {
      hostile[entries.size()] = {
          slot.index, std::string(reinterpret_cast<const char*>(e), fat::dirent::kNameLength)};
    }
    entries.push_back(fat::InfoOf(e));
    return false;
  });
  if (hostile.empty()) return err;
  std::set<std::string> taken;
  for (size_t i = 0; i < entries.size(); ++i)
    if (!(entries[i].attributes & attr::kVolumeLabel) && !hostile.count(i))
      taken.insert(entries[i].name);
  for (const auto& [at, entry] : hostile) {
    entries[at].name =
        fat::AliasOf(reinterpret_cast<const uint8_t*>(entry.name.data()), entry.slot, taken);
  }
  return err;
}

DosError FatImageVolume::Stat(const VolumePath& path, DirEntryInfo& entry) {
  DosError err = drive_->Ready(false);
  if (err != dos_error::kNone) return err;
  if (path.empty()) {
    entry = DirEntryInfo{};
    entry.attributes = attr::kDirectory;
    return dos_error::kNone;
  }
  Found found;
  err = fat::LookUp(drive_->disk(), path, found);
  if (err != dos_error::kNone) return err;
  fat::NoteFirstCluster(*drive_->medium, found.slot, found.entry);
  entry = fat::InfoOf(found.entry);
  if (!fat::HoldsDosName(found.entry)) entry.name = path.back();  // its alias
  return dos_error::kNone;
}

DosError FatImageVolume::Identify(const VolumePath& path, FileKey& key) {
  DosError err = drive_->Ready(false);
  if (err != dos_error::kNone) return err;
  if (path.empty()) return dos_error::kPathNotFound;
  Found found;
  err = fat::LookUp(drive_->disk(), path, found);
  if (err != dos_error::kNone) return err;
  key = fat::KeyOf(*drive_, found.slot);
  return dos_error::kNone;
}

DosError FatImageVolume::Open(const VolumePath& path, uint8_t mode,
                              std::unique_ptr<VolumeFile>& file) {
  DosError err = drive_->Ready(false);
  if (err != dos_error::kNone) return err;
  if (mode > open_mode::kReadWrite) return dos_error::kInvalidAccessCode;
  Found found;
  err = fat::LookUp(drive_->disk(), path, found);
  if (err != dos_error::kNone) return err;
  uint8_t attributes = found.entry[fat::dirent::kAttributes];
  if (attributes & attr::kDirectory) return dos_error::kAccessDenied;
  if (mode != open_mode::kRead && (attributes & attr::kReadOnly)) return dos_error::kAccessDenied;
  auto node = fat::OpenNode(*drive_->medium, found);
  // A damaged chain is not extended or cut: its clusters may be another's.
  if (mode != open_mode::kRead && node->damaged) return dos_error::kAccessDenied;
  file = std::make_unique<fat::FatFile>(drive_, node, mode);
  return dos_error::kNone;
}

DosError FatImageVolume::Create(const VolumePath& path, uint8_t attributes,
                                std::unique_ptr<VolumeFile>& file) {
  DosError err = drive_->Ready(true);
  if (err != dos_error::kNone) return err;
  fat::Medium& m = drive_->disk();
  uint8_t keep = attributes & fat::kCreatableAttributes;
  Found found;
  err = fat::LookUp(m, path, found);
  if (err == dos_error::kNone) {
    if (found.entry[fat::dirent::kAttributes] & (attr::kDirectory | attr::kReadOnly))
      return dos_error::kAccessDenied;
    auto node = fat::OpenNode(*drive_->medium, found);
    if (node->damaged) return dos_error::kAccessDenied;
    fat::CutNode(m, *node, 0);
    node->attributes = keep;
    node->dateTime = DosDateTimeNow();
    node->dateFixed = false;
    node->writing = true;
    fat::StoreNode(m, *node);
    err = drive_->Commit();
    if (err != dos_error::kNone) return err;
    file = std::make_unique<fat::FatFile>(drive_, node, open_mode::kReadWrite);
    return dos_error::kNone;
  }
  if (err != dos_error::kFileNotFound) return err;
  std::string dir_name;
  err = fat::ResolveParent(m, path, found.parent, dir_name);
  if (err != dos_error::kNone) return err;
  err = fat::FreeSlot(m, found.parent, found.slot);
  if (err != dos_error::kNone) return fat::Finish(*drive_, err);
  // The new entry reaches the image with the file's first commit (its
  // close at the latest), together with the file's FAT chain.
  fat::FillEntry(found.entry, dir_name, keep, 0, DosDateTimeNow());
  std::memcpy(fat::EntryAt(m, found.slot), found.entry, fat::dirent::kSize);
  fat::NoteEntry(m, found.parent, found.slot);
  auto node = fat::OpenNode(*drive_->medium, found);
  node->writing = true;
  fat::StoreNode(m, *node);
  file = std::make_unique<fat::FatFile>(drive_, node, open_mode::kReadWrite, true);
  return dos_error::kNone;
}

DosError FatImageVolume::Remove(const VolumePath& path) {
  DosError err = drive_->Ready(true);
  if (err != dos_error::kNone) return err;
  fat::Medium& m = drive_->disk();
  Found found;
  err = fat::LookUp(m, path, found);
  if (err != dos_error::kNone) return err;
  if (found.entry[fat::dirent::kAttributes] & (attr::kDirectory | attr::kReadOnly))
    return dos_error::kAccessDenied;
  if (fat::IsOpen(*drive_->medium, found.slot)) return dos_error::kAccessDenied;
  // What was written before reaches the image first (a copy before the
  // source it replaces goes).
  err = drive_->Commit();
  if (err != dos_error::kNone) return err;
  // The entry goes first, then its clusters (see Medium::Flush); a damaged
  // chain's clusters stay taken, as they may be another file's, and so do
  // those another entry still holds.
  fat::EraseEntry(m, found.parent, found.slot);
  fat::Loaded& loaded = *drive_->medium;
  const uint16_t first = fat::Get16(found.entry + fat::dirent::kFirstCluster);
  const bool held_elsewhere = loaded.shared.erase(first) > 0;
  loaded.firstSeen.erase(first);
  if (!held_elsewhere && !fat::OpenNode(loaded, found)->damaged) m.FreeChain(first);
  return fat::Finish(*drive_, dos_error::kNone);
}

DosError FatImageVolume::Rename(const VolumePath& from, const VolumePath& to) {
  DosError err = drive_->Ready(true);
  if (err != dos_error::kNone) return err;
  fat::Medium& m = drive_->disk();
  Found source;
  err = fat::LookUp(m, from, source);
  if (err != dos_error::kNone) return err;
  fat::Dir target_dir;
  std::string target_name;
  err = fat::ResolveParent(m, to, target_dir, target_name);
  if (err != dos_error::kNone) return err;
  fat::Slot existing;
  if (fat::FindName(m, target_dir, target_name, existing, err)) return dos_error::kAccessDenied;
  if (err != dos_error::kNone) return err;
  bool same_dir = target_dir.cluster == source.parent.cluster;
  if (!same_dir && (source.entry[fat::dirent::kAttributes] & attr::kDirectory))
    return dos_error::kAccessDenied;
  // Alone in its commit, the rename reaches the image as it is ordered
  // here: the entry in its new place before the old one goes.
  err = drive_->Commit();
  if (err != dos_error::kNone) return err;
  fat::Slot target = source.slot;
  if (!same_dir) {
    err = fat::FreeSlot(m, target_dir, target);
    if (err != dos_error::kNone) return fat::Finish(*drive_, err);
  }
  std::memcpy(source.entry + fat::dirent::kName, target_name.data(), fat::dirent::kNameLength);
  if (!same_dir) {
    std::memcpy(fat::EntryAt(m, target), source.entry, fat::dirent::kSize);
    m.MarkDirty(target.sector);
  }
  // The long-name entries describe the old name: they go with it.
  fat::EraseEntry(m, source.parent, source.slot);
  if (same_dir) {
    std::memcpy(fat::EntryAt(m, target), source.entry, fat::dirent::kSize);
    m.MarkDirty(target.sector);
  }
  auto& open = drive_->medium->open;
  auto it = open.find(source.slot.Key(m));
  if (it != open.end()) {
    if (auto node = it->second.lock()) {
      node->sector = target.sector;
      node->offset = target.offset;
      open.erase(it);
      open[target.Key(m)] = node;
    } else {
      open.erase(it);
    }
  }
  return fat::Finish(*drive_, dos_error::kNone);
}

DosError FatImageVolume::MakeDir(const VolumePath& path) {
  DosError err = drive_->Ready(true);
  if (err != dos_error::kNone) return err;
  fat::Medium& m = drive_->disk();
  fat::Dir parent;
  std::string dir_name;
  err = fat::ResolveParent(m, path, parent, dir_name);
  if (err != dos_error::kNone) return err;
  fat::Slot slot;
  if (fat::FindName(m, parent, dir_name, slot, err)) return dos_error::kAccessDenied;
  if (err != dos_error::kNone) return err;
  err = fat::FreeSlot(m, parent, slot);
  uint16_t cluster = 0;
  if (err == dos_error::kNone && !m.Allocate(0, cluster)) err = dos_error::kAccessDenied;
  if (err == dos_error::kNone) {
    uint32_t now = DosDateTimeNow();
    m.ZeroCluster(cluster);
    uint8_t* first = m.Sector(m.ClusterSector(cluster));
    fat::FillEntry(first, fat::DotName(), attr::kDirectory, cluster, now);
    fat::FillEntry(first + fat::dirent::kSize, fat::DotDotName(), attr::kDirectory, parent.cluster,
                   now);
    fat::FillEntry(fat::EntryAt(m, slot), dir_name, attr::kDirectory, cluster, now);
    m.MarkDirty(slot.sector);
    fat::NoteEntry(m, parent, slot);
  }
  // The directory reaches the image with the next flush, before anything
  // in it can (its cluster first, then the FAT, then its entry).
  return err;
}

DosError FatImageVolume::RemoveDir(const VolumePath& path) {
  DosError err = drive_->Ready(true);
  if (err != dos_error::kNone) return err;
  if (path.empty()) return dos_error::kAccessDenied;
  fat::Medium& m = drive_->disk();
  Found found;
  err = fat::LookUp(m, path, found);
  if (err == dos_error::kFileNotFound) return dos_error::kPathNotFound;
  if (err != dos_error::kNone) return err;
  if ((found.entry[fat::dirent::kAttributes] & attr::kDirectory) == 0)
    return dos_error::kPathNotFound;
  uint16_t cluster = fat::Get16(found.entry + fat::dirent::kFirstCluster);
  fat::Dir dir = fat::OpenDir(m, cluster);
  bool empty = true;
  err = fat::Scan(m, dir, [&](const fat::Slot&, const uint8_t* e) {
    if (fat::IsDeleted(e) || fat::IsDotEntry(e)) return false;
    empty = false;
    return true;
  });
  if (err != dos_error::kNone) return err;
  if (!empty) return dos_error::kAccessDenied;
  err = drive_->Commit();
  if (err != dos_error::kNone) return err;
  m.FreeChain(cluster);
  fat::EraseEntry(m, found.parent, found.slot);
  return fat::Finish(*drive_, dos_error::kNone);
}

DosError FatImageVolume::SetAttributes(const VolumePath& path, uint8_t attributes) {
  DosError err = drive_->Ready(false);
  if (err != dos_error::kNone) return err;
  fat::Medium& m = drive_->disk();
  Found found;
  err = fat::LookUp(m, path, found);
  if (err != dos_error::kNone) return err;
  uint8_t* e = fat::EntryAt(m, found.slot);
  const bool directory = (e[fat::dirent::kAttributes] & attr::kDirectory) != 0;
  if ((attributes & attr::kDirectory) && !directory) return dos_error::kAccessDenied;
  if (m.writeProtected()) return dos_error::kWriteProtected;
  if (attributes & attr::kVolumeLabel) return dos_error::kAccessDenied;
  uint8_t value = static_cast<uint8_t>((e[fat::dirent::kAttributes] & attr::kDirectory) |
                                       (attributes & fat::kCreatableAttributes));
  if (value == e[fat::dirent::kAttributes]) return dos_error::kNone;  // nothing to write
  e[fat::dirent::kAttributes] = value;
  m.MarkDirty(found.slot.sector);
  auto it = drive_->medium->open.find(found.slot.Key(m));
  if (it != drive_->medium->open.end()) {
    if (auto node = it->second.lock()) node->attributes = value;
  }
  return dos_error::kNone;  // written with the next flush
}

DosError FatImageVolume::GetFree(DiskFree& free) {
  DosError err = drive_->Ready(false);
  if (err != dos_error::kNone) return err;
  const fat::Medium& m = drive_->disk();
  const fat::Geometry& g = m.geometry();
  free.bytesPerCluster = g.ClusterBytes();
  free.bytesPerSector = g.bytesPerSector;
  free.freeBytes = uint64_t{m.freeClusters()} * g.ClusterBytes();
  free.totalBytes = uint64_t{g.clusterCount} * g.ClusterBytes();
  return dos_error::kNone;
}

DosError FatImageVolume::GetGeometry(DiskGeometry& geometry) {
  DosError err = drive_->Ready(false);
  if (err != dos_error::kNone) return err;
  const fat::Geometry& g = drive_->disk().geometry();
  geometry.bytesPerSector = g.bytesPerSector;
  geometry.sectorsPerCluster = g.sectorsPerCluster;
  geometry.reservedSectors = g.reservedSectors;
  geometry.fatCount = g.fatCount;
  geometry.rootEntries = g.rootEntries;
  geometry.firstDataSector = static_cast<uint16_t>(g.firstDataSector);
  geometry.clusterCount = g.clusterCount;
  geometry.sectorsPerFat = g.sectorsPerFat;
  geometry.firstRootSector = static_cast<uint16_t>(g.firstRootSector);
  geometry.mediaDescriptor = g.media;
  geometry.totalSectors = g.totalSectors;
  return dos_error::kNone;
}

uint16_t FatImageVolume::ReadSectors(uint32_t first, uint16_t count, uint8_t* buffer) {
  if (drive_->Refresh() != dos_error::kNone) return critical_error::kNotReady + 1;
  fat::Medium& m = drive_->disk();
  // The sectors as they stand, open files' changes included.
  if (m.formatted() && !m.writeProtected()) drive_->Commit();
  if (uint64_t{first} + count > m.SectorTotal()) return critical_error::kSectorNotFound + 1;
  if (m.ReadAt(uint64_t{first} * m.SectorSize(), buffer, size_t{count} * m.SectorSize()) !=
      dos_error::kNone)
    return critical_error::kReadFault + 1;
  return 0;
}

uint16_t FatImageVolume::WriteSectors(uint32_t first, uint16_t count, const uint8_t* buffer) {
  if (drive_->Refresh() != dos_error::kNone) return critical_error::kNotReady + 1;
  fat::Medium& m = drive_->disk();
  if (m.writeProtected()) return critical_error::kWriteProtect + 1;
  if (uint64_t{first} + count > m.SectorTotal()) return critical_error::kSectorNotFound + 1;
  // Pending changes go first, so that reloading the FAT loses nothing.
  if (m.formatted()) drive_->Commit();
  DosError err =
      m.WriteAt(uint64_t{first} * m.SectorSize(), buffer, size_t{count} * m.SectorSize());
  bool same_layout = m.AfterRawWrite(first, count);
  m.TakeWritten();
  drive_->known = m.Identity();
  // A boot record that now describes another layout is another medium.
  if (!same_layout) drive_->medium.reset();
  return err == dos_error::kNone ? 0 : critical_error::kWriteFault + 1;
}

DosError FatImageVolume::FindLabel(std::string& label) {
  DosError err = drive_->Ready(false);
  if (err != dos_error::kNone) return err;
  fat::Slot slot;
  err = fat::FindLabelSlot(drive_->disk(), slot);
  if (err != dos_error::kNone) return err;
  label.assign(reinterpret_cast<const char*>(fat::EntryAt(drive_->disk(), slot)),
               fat::dirent::kNameLength);
  return dos_error::kNone;
}

DosError FatImageVolume::DeleteLabel() {
  DosError err = drive_->Ready(true);
  if (err != dos_error::kNone) return err;
  fat::Medium& m = drive_->disk();
  fat::Slot slot;
  err = fat::FindLabelSlot(m, slot);
  if (err != dos_error::kNone) return err;
  fat::EraseEntry(m, fat::Dir{}, slot);
  return fat::Finish(*drive_, dos_error::kNone);
}

DosError FatImageVolume::CreateLabel(const std::string& label) {
  DosError err = drive_->Ready(true);
  if (err != dos_error::kNone) return err;
  fat::Medium& m = drive_->disk();
  fat::Slot slot;
  err = fat::FindLabelSlot(m, slot);
  if (err == dos_error::kNone) return dos_error::kAccessDenied;
  if (err != dos_error::kNoMoreFiles) return err;
  std::string name = label.substr(0, fat::dirent::kNameLength);
  name.resize(fat::dirent::kNameLength, ' ');
  fat::Dir root;
  err = fat::FreeSlot(m, root, slot);
  if (err == dos_error::kNone) {
    fat::FillEntry(fat::EntryAt(m, slot), name, attr::kVolumeLabel, 0, DosDateTimeNow());
    m.MarkDirty(slot.sector);
    fat::NoteEntry(m, root, slot);
  }
  return fat::Finish(*drive_, err);
}

DosError FatImageVolume::Flush() { return drive_->Flush(); }

bool FatImageVolume::DefaultRemovable() const {
  bool writable = false;
  fat::FileIdentity id = fat::IdentityOfPath(drive_->path, writable);
  if (id.block) return KernelSaysRemovable(id.device);
  return !id.exists || static_cast<uint64_t>(id.size) <= fat::kLargestDisketteBytes;
}

namespace {

// A hold on an image file: its own descriptor of the image that was in the
// drive. The host counts the names that still reach that file: none once it
// was deleted or another file was renamed over its name (the format
// program writes a fresh image so), some while it lies elsewhere.
class ImageHold : public MediumHold {
 public:
  ImageHold(UniqueFd fd, std::shared_ptr<fat::Drive> drive)
      : fd_(std::move(fd)), drive_(std::move(drive)) {}

  MediumFate Fate() const override {
    struct stat held {};
    if (::fstat(fd_.get(), &held) != 0) return MediumFate::kUnknown;
    if (held.st_nlink == 0) return MediumFate::kGone;
    bool writable = false;
    const fat::FileIdentity now = drive_->Look(writable, false);
    if (now.exists && !now.block && now.device == held.st_dev && now.inode == held.st_ino)
      return MediumFate::kInDrive;
    return MediumFate::kTakenOut;
  }

 private:
  UniqueFd fd_;
  std::shared_ptr<fat::Drive> drive_;
};

}  // namespace

std::unique_ptr<MediumHold> FatImageVolume::HoldMedium() {
  // A block device keeps no count of names: its medium is judged by what
  // the drive holds.
  if (drive_->Refresh() != dos_error::kNone || !drive_->medium || drive_->disk().onDevice())
    return nullptr;
  UniqueFd fd(::fcntl(drive_->disk().fd(), F_DUPFD_CLOEXEC, 0));
  if (!fd) return nullptr;
  return std::make_unique<ImageHold>(std::move(fd), drive_);
}

void FatImageVolume::LetGoOfDevice() {
  fat::Drive& drive = *drive_;
  // A file open on the medium holds it too.
  if (!drive.medium || !drive.disk().onDevice() || drive.medium.use_count() > 1) return;
  if (drive.Commit() != dos_error::kNone) return;
  drive.medium.reset();
  drive.checked = false;
}

DosError FatImageVolume::ReadBootIdentity(bool& present, uint32_t& serial, std::string& label) {
  DosError err = drive_->Ready(false);
  if (err != dos_error::kNone) return err;
  fat::Medium& m = drive_->disk();
  std::vector<uint8_t> sector(m.SectorSize());
  err = m.ReadAt(0, sector.data(), sector.size());
  if (err != dos_error::kNone) return err;
  fat::BootIdentity id = fat::ReadBootIdentity(sector.data());
  present = id.present;
  serial = id.serial;
  label = id.label;
  return dos_error::kNone;
}

DosError FatImageVolume::WriteBootIdentity(uint32_t serial, const std::string& label) {
  DosError err = drive_->Ready(true);
  if (err != dos_error::kNone) return err;
  fat::Medium& m = drive_->disk();
  std::vector<uint8_t> sector(m.SectorSize());
  err = m.ReadAt(0, sector.data(), sector.size());
  if (err != dos_error::kNone) return err;
  if (!fat::ReadBootIdentity(sector.data()).present) return dos_error::kGeneralFailure;
  fat::WriteBootIdentity(sector.data(), serial, label);
  err = m.WriteAt(0, sector.data(), sector.size());
  m.AfterRawWrite(0, 1);
  m.TakeWritten();
  drive_->known = m.Identity();
  return err;
}

std::unique_ptr<Volume> MakeFatImageVolume(const std::string& image_path, HostWriteGate* gate,
                                           int partition) {
  return std::make_unique<FatImageVolume>(image_path, gate, partition);
}

}  // namespace frx::platform
