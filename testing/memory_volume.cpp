/*
 * Keeps a whole DOS volume in memory: a tree of nodes under one shared Impl, which also holds the
 * capacity, label, clock, journal and the faults a test switches on. Set-up methods take path
 * strings and change the tree directly, while the volume calls take split paths and ask Guard or
 * GuardChange before they touch it. Open and Create hand out a MemoryFile that shares the Impl and
 * the file's node; the time and archive bit due after writing are set when it is closed. A new
 * diskette swaps the root and raises a counter, by which older handles notice that theirs is gone.
 */
#include "testing/memory_volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/dos/dos_path.h"

namespace frx::testing {

using platform::DirEntryInfo;
using platform::DiskFree;
using platform::DiskGeometry;
using platform::DosError;
using platform::JoinComponents;
using platform::UpperAscii;
using platform::VolumeFile;
using platform::VolumePath;
namespace attr = platform::attr;
namespace critical_error = platform::critical_error;
namespace dos_error = platform::dos_error;
namespace open_mode = platform::open_mode;

// A file or a directory. The tree and the open handles share ownership, so a removed file lives on
// until its last handle closes. Its address serves as the file's identity in stamps and keys.
struct MemoryVolume::Node {
  bool directory = false;
  uint8_t attributes = 0;
  uint32_t dateTime = kMemoryVolumeDefaultDateTime;
  std::string data;
  // The runs of data the file holds as holes (start to end, apart), which
  // read as the zeros data holds there.
  std::map<uint64_t, uint64_t> holes;
  // The names are keys in upper case when they come through SplitPath, and the map's order is the
  // order List gives them in.
  std::map<std::string, std::shared_ptr<Node>> children;
  int64_t changed = 0;  // the volume's change count at its last change
};

// The volume's state, shared by the MemoryVolume, its open files and its holds, so that each of
// these may outlive the volume object.
struct MemoryVolume::Impl {
  std::shared_ptr<Node> root = std::make_shared<Node>();
  uint64_t capacity;
  uint32_t clusterSize;
  bool removable;
  std::string label;
  uint32_t clock = kMemoryVolumeDefaultDateTime;
  std::vector<std::string> journal;
  // The bytes that writes may still store, counted down across all files; empty means no such
  // limit.
  std::optional<uint64_t> writeBudget;
  bool writeProtected = false;
  // Unset means that reads work, an empty path makes reads of every file fail, and another path
  // hits the file of that name.
  std::optional<std::string> readErrorPath;
  bool notReady = false;
  uint64_t medium = 0;  // counts the diskettes put in the drive
  int64_t changes = 0;  // counts every change to a file's data, names or attributes
  std::optional<platform::MediumFate> holdFate;
  bool keepsHoles = false;

  // Notes a change to the node: its host stamp changes, as a host file's
  // change time does.
  void Changed(Node& node) { node.changed = ++changes; }
  // The node's address tells files apart and its change count stands in for the host's change
  // time, so a stamp taken before a write differs from one taken after it.
  static platform::HostStamp StampOf(const std::shared_ptr<Node>& node) {
    return {0, reinterpret_cast<uintptr_t>(node.get()), node->changed};
  }

  // Rounds up: with clusters of 512, 1025 bytes make (1025 + 511) / 512 = 3 clusters, and an empty
  // file takes none.
  uint64_t Clusters(uint64_t bytes) const { return (bytes + clusterSize - 1) / clusterSize; }

  // Adds up whole clusters for each file reachable from the root. Directories cost nothing, holes
  // count in full, and a removed file that is still open is no longer counted.
  uint64_t UsedBytes() const {
    uint64_t used = 0;
    std::function<void(const Node&)> walk = [&](const Node& node) {
      for (const auto& [name, child] : node.children) {
        if (child->directory) {
          walk(*child);
        } else {
          used += Clusters(child->data.size()) * clusterSize;
        }
      }
    };
    walk(*root);
    return used;
  }

  uint64_t FreeBytes() const {
    const uint64_t used = UsedBytes();
    // AddFile does not look at the capacity, so more may be used than there is; without the test
    // the subtraction would wrap. A remainder smaller than a cluster is dropped: capacity 2000
    // with 512 used leaves 1488, which gives 2 clusters or 1024 bytes.
    return used >= capacity ? 0 : (capacity - used) / clusterSize * clusterSize;
  }

  void Log(const std::string& line) { journal.push_back(line); }

  // The node a path names; error when it is missing.
  DosError Find(const VolumePath& path, std::shared_ptr<Node>& found) const {
    // An empty path names the root. On an error, found is left as it was.
    std::shared_ptr<Node> node = root;
    for (size_t i = 0; i < path.size(); ++i) {
      const bool last = i + 1 == path.size();
      if (!node->directory) return dos_error::kPathNotFound;
      auto it = node->children.find(path[i]);
      if (it == node->children.end()) {
        // As in DOS, only a missing last component is a missing file; one missing earlier makes
        // the path wrong.
        return last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
      }
      node = it->second;
    }
    found = node;
    return dos_error::kNone;
  }

  // The directory holding a path's last component.
  DosError FindParent(const VolumePath& path, std::shared_ptr<Node>& parent) const {
    // The root lies in no directory, so it cannot be created, renamed or removed through its
    // parent.
    if (path.empty()) return dos_error::kAccessDenied;
    const VolumePath dir(path.begin(), path.end() - 1);
    std::shared_ptr<Node> node;
    // Any failure on the way to the directory, a missing last part included, becomes path not
    // found, as it is the directory that is missing.
    if (Find(dir, node) != dos_error::kNone || !node->directory) return dos_error::kPathNotFound;
    parent = node;
    return dos_error::kNone;
  }

  DosError Guard() const { return notReady ? dos_error::kDriveNotReady : dos_error::kNone; }
  // A drive that is not ready answers so before its write protection is looked at.
  DosError GuardChange() const {
    if (notReady) return dos_error::kDriveNotReady;
    return writeProtected ? dos_error::kWriteProtected : dos_error::kNone;
  }
};

namespace {

VolumePath SplitPath(const std::string& path) {
  VolumePath parts;
  std::string part;
  // The separator added at the end flushes the last part. Empty parts are dropped, so "\a//b.txt"
  // gives A and B.TXT, and a lone separator gives the root's empty path.
  for (char c : UpperAscii(path) + "\\") {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// The label as a directory entry name: eight columns, a dot, the rest.
std::string LabelEntryName(const std::string& label) {
  // Short labels get no dot. "MYDISKLABEL" becomes "MYDISKLA.BEL".
  if (label.size() <= 8) return label;
  return label.substr(0, 8) + "." + label.substr(8);
}

// Takes the run from..to out of the holes: data now lies there.
void FillHoles(std::map<uint64_t, uint64_t>& holes, uint64_t from, uint64_t to) {
  // Builds a new map instead of changing the one being walked. A hole reaching over both ends is
  // split: 0..100 with 40..60 taken out leaves 0..40 and 60..100.
  std::map<uint64_t, uint64_t> kept;
  for (const auto& [start, end] : holes) {
    if (end <= from || start >= to) {
      kept[start] = end;
      continue;
    }
    if (start < from) kept[start] = from;
    if (end > to) kept[to] = end;
  }
  holes.swap(kept);
}

// An open handle on a file. A null node_ means closed, and medium_ remembers which diskette was in
// the drive at the open.
class MemoryFile : public VolumeFile {
 public:
  MemoryFile(std::shared_ptr<MemoryVolume::Impl> volume, std::shared_ptr<MemoryVolume::Node> node,
             std::string name, uint8_t mode)
      : volume_(std::move(volume)),
        node_(std::move(node)),
        name_(std::move(name)),
        mode_(mode),
        medium_(volume_->medium) {}

  DosError Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    got = 0;
    if (DosError error = Check()) return error;
    if (mode_ == open_mode::kWrite) return dos_error::kAccessDenied;
    // The path is compared with the name the file was opened under, so a handle keeps its old name
    // here after a rename.
    if (volume_->readErrorPath &&
        (volume_->readErrorPath->empty() || *volume_->readErrorPath == name_)) {
      return dos_error::kReadFault;
    }
    const std::string& data = node_->data;
    // Reading at or past the end is no error: got stays 0.
    if (position_ < data.size()) {
      got = static_cast<uint32_t>(std::min<uint64_t>(count, data.size() - position_));
      std::memcpy(buffer, data.data() + position_, got);
      position_ += got;
    }
    return dos_error::kNone;
  }

  DosError Write(const uint8_t* buffer, uint32_t count, uint32_t& written) override {
    written = 0;
    if (DosError error = CheckChange()) return error;
    if (mode_ == open_mode::kRead) return dos_error::kAccessDenied;
    std::string& data = node_->data;
    uint64_t room = count;
    const uint64_t end = position_ + count;
    if (end > data.size()) {
      // The largest size the file can grow to: the clusters it already has plus the free ones. A
      // file of 600 bytes in clusters of 512 with 1024 free can reach 2 * 512 + 1024 = 2048, so
      // writing 100 bytes at 2000 stores 48.
      const uint64_t limit =
          volume_->Clusters(data.size()) * volume_->clusterSize + volume_->FreeBytes();
      room = limit > position_ ? std::min<uint64_t>(count, limit - position_) : 0;
    }
    // The test's budget comes on top of the capacity and is also spent by writes inside the file.
    if (volume_->writeBudget) room = std::min(room, *volume_->writeBudget);
    if (room > 0) {
      // When the position lies past the end, the gap is filled with zeros.
      if (position_ + room > data.size()) data.resize(position_ + room, '\0');
      std::memcpy(&data[position_], buffer, room);
      if (volume_->writeBudget) *volume_->writeBudget -= room;
      FillHoles(node_->holes, position_, position_ + room);
      modified_ = true;
      volume_->Changed(*node_);
    }
    // Logged before the position moves on, so the line shows where the write began, and also when
    // no byte found room.
    volume_->Log("write " + name_ + " " + std::to_string(position_) + " " + std::to_string(room));
    // A full disk is told by a short count without an error, as DOS does, so the caller has to
    // compare written with count.
    written = static_cast<uint32_t>(room);
    position_ += room;
    return dos_error::kNone;
  }

  // A position past the end is allowed and does not change the size; only a later Write,
  // WriteZeros or Truncate does.
  DosError Seek(uint64_t position) override {
    if (!node_) return dos_error::kInvalidHandle;
    position_ = position;
    return dos_error::kNone;
  }

  DosError NextData(uint64_t from, uint64_t& start, uint64_t& end) override {
    // Set before the check, so after an error the answer reads as data from here to the end.
    start = from;
    end = UINT64_MAX;
    if (DosError error = Check()) return error;
    // Holes come in ascending order, so one pass also skips those that touch: with 0..100 and
    // 100..200, a start of 50 moves to 100 and then to 200.
    for (const auto& [hole, hole_end] : node_->holes)
      if (hole <= start && start < hole_end) start = hole_end;
    const uint64_t size = node_->data.size();
    // No data is left: both ends meet at the file's end, or at from when that lies further on.
    if (start >= size) {
      start = end = std::max(from, size);
      return dos_error::kNone;
    }
    // Start is now outside every hole, so the data runs up to the next hole that begins after it.
    // Without one, end stays at the maximum, past the file's end.
    const auto next = node_->holes.upper_bound(start);
    if (next != node_->holes.end()) end = next->first;
    return dos_error::kNone;
  }

  // On a volume that keeps holes, zeros past the end are left as one.
  DosError WriteZeros(uint32_t count, uint32_t& written) override {
    written = 0;
    if (!volume_->keepsHoles) return VolumeFile::WriteZeros(count, written);
    if (DosError error = CheckChange()) return error;
    if (mode_ == open_mode::kRead) return dos_error::kAccessDenied;
    std::string& data = node_->data;
    if (position_ < data.size()) {
      // Zeros over existing bytes are written as data, and only the rest becomes a hole. In a file
      // of 100 bytes, 120 zeros at 60 overwrite 40 bytes and leave a hole 100..180. The code below
      // needs the position to have moved on by written.
      const uint32_t over =
          static_cast<uint32_t>(std::min<uint64_t>(count, data.size() - position_));
      if (DosError error = VolumeFile::WriteZeros(over, written)) return error;
      // A short write ends the call here, as the zeros after it would leave a gap.
      if (written < over) return dos_error::kNone;
    }
    const uint64_t rest = count - written;
    if (position_ + rest > data.size()) data.resize(position_ + rest, '\0');
    node_->holes[position_] = position_ + rest;
    volume_->Log("hole " + name_ + " " + std::to_string(position_) + " " + std::to_string(rest));
    modified_ = true;
    volume_->Changed(*node_);
    position_ += rest;
    written = count;
    return dos_error::kNone;
  }
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return node_ ? node_->data.size() : 0; }

  DosError Truncate() override {
    if (DosError error = CheckChange()) return error;
    if (mode_ == open_mode::kRead) return dos_error::kAccessDenied;
    // The position becomes the size, whether that cuts the file or lengthens it with zeros.
    node_->data.resize(position_, '\0');
    // Holes past the new end go and one across it is cut: 100..200 truncated at 150 leaves
    // 100..150.
    FillHoles(node_->holes, position_, UINT64_MAX);
    modified_ = true;
    volume_->Changed(*node_);
    volume_->Log("truncate " + name_ + " " + std::to_string(position_));
    return dos_error::kNone;
  }

  DosError GetDateTime(uint32_t& date_time) override {
    if (!node_) return dos_error::kInvalidHandle;
    // A time that was set but not yet stored is reported as if it were already in place.
    date_time = pending_ ? *pending_ : node_->dateTime;
    return dos_error::kNone;
  }
  DosError SetDateTime(uint32_t date_time) override {
    if (DosError error = Check()) return error;
    // Kept until Close, because the clock's time stored there for a modified file would otherwise
    // overwrite it.
    pending_ = date_time;
    return dos_error::kNone;
  }
  DosError GetHostStamp(platform::HostStamp& stamp) override {
    if (!node_) return dos_error::kInvalidHandle;
    stamp = MemoryVolume::Impl::StampOf(node_);
    return dos_error::kNone;
  }

  // Memory is the medium: there is nothing to write through.
  DosError Commit() override { return node_ ? dos_error::kNone : dos_error::kInvalidHandle; }

  DosError Close() override {
    if (!node_) return dos_error::kInvalidHandle;
    if (medium_ != volume_->medium) {
      // The diskette it was open on is gone: nothing reaches the new one.
      node_.reset();
      return dos_error::kGeneralFailure;
    }
    // The order counts: the clock's time goes in first, then a time set by the caller replaces it.
    if (modified_) {
      node_->dateTime = volume_->clock;
      node_->attributes |= attr::kArchive;
    }
    if (pending_) {
      node_->dateTime = *pending_;
      volume_->Changed(*node_);
      volume_->Log("time " + name_ + " " + Hex(*pending_));
    }
    // Comes last, so that a read-only bit from Create appears only once the writing is over.
    node_->attributes |= finalAttributes_;
    volume_->Log("close " + name_);
    // Marks the handle closed; a second Close, or another call that checks the node, gets invalid
    // handle.
    node_.reset();
    return dos_error::kNone;
  }

  ~MemoryFile() override {
    // A file dropped without a Close is still closed, with its time, attributes and journal line,
    // but the error is lost.
    if (node_) Close();
  }

  // Attribute bits applied at close (a read-only file created with a
  // handle that may still write).
  void SetFinalAttributes(uint8_t bits) { finalAttributes_ = bits; }

 private:
  // The handle is open and its diskette still in the drive.
  DosError Check() const {
    // The order fixes which error wins: a closed handle, then a drive that is not ready, then a
    // changed diskette.
    if (!node_) return dos_error::kInvalidHandle;
    if (DosError error = volume_->Guard()) return error;
    return medium_ == volume_->medium ? dos_error::kNone : dos_error::kGeneralFailure;
  }
  DosError CheckChange() const {
    if (DosError error = Check()) return error;
    return volume_->GuardChange();
  }

  // Must stay declared before medium_, which the constructor initialises from volume_ after the
  // parameter has been moved from.
  std::shared_ptr<MemoryVolume::Impl> volume_;
  std::shared_ptr<MemoryVolume::Node> node_;
  std::string name_;
  uint8_t mode_;
  uint64_t medium_;
  uint64_t position_ = 0;
  bool modified_ = false;
  uint8_t finalAttributes_ = 0;
  std::optional<uint32_t> pending_;
};

}  // namespace

MemoryVolume::MemoryVolume(uint64_t capacity, uint32_t cluster_size, bool removable)
    : impl_(std::make_shared<Impl>()) {
  impl_->capacity = capacity;
  // Clusters and FreeBytes divide by the cluster size, so zero is replaced.
  impl_->clusterSize = cluster_size == 0 ? 512 : cluster_size;
  impl_->removable = removable;
  // Without this flag Find would refuse every path below the root.
  impl_->root->directory = true;
}

MemoryVolume::~MemoryVolume() = default;

void MemoryVolume::AddFile(const std::string& path, const std::string& bytes, uint8_t attributes,
                           uint32_t date_time) {
  const VolumePath parts = SplitPath(path);
  if (parts.empty()) return;
  // Makes the missing directories first, so that the Find below has a parent to give.
  AddDir(JoinComponents(VolumePath(parts.begin(), parts.end() - 1)));
  std::shared_ptr<Node> parent;
  impl_->Find(VolumePath(parts.begin(), parts.end() - 1), parent);
  auto node = std::make_shared<Node>();
  node->data = bytes;
  node->attributes = attributes & ~(attr::kDirectory | attr::kVolumeLabel);
  node->dateTime = date_time;
  impl_->Changed(*node);
  // A file already there is replaced by a new node; a handle open on the old one goes on with the
  // old data.
  parent->children[parts.back()] = node;
}

void MemoryVolume::MakeHole(const std::string& path, uint64_t start, uint64_t end) {
  std::shared_ptr<Node> node;
  if (impl_->Find(SplitPath(path), node) != dos_error::kNone || node->directory) return;
  end = std::min<uint64_t>(end, node->data.size());
  if (start >= end) return;
  std::fill(node->data.begin() + static_cast<std::ptrdiff_t>(start),
            node->data.begin() + static_cast<std::ptrdiff_t>(end), '\0');
  // Cuts the holes already there before adding this one, so the runs never overlap: with 0..100
  // present, adding 50..150 gives 0..50 and 50..150.
  FillHoles(node->holes, start, end);
  node->holes[start] = end;
}

void MemoryVolume::WriteInPlace(const std::string& path, uint64_t offset,
                                const std::string& bytes) {
  std::shared_ptr<Node> node;
  if (impl_->Find(SplitPath(path), node) != dos_error::kNone || node->directory) return;
  // Growing first also keeps replace from throwing, as it needs an offset within the string.
  if (offset + bytes.size() > node->data.size()) node->data.resize(offset + bytes.size(), '\0');
  node->data.replace(offset, bytes.size(), bytes);
  FillHoles(node->holes, offset, offset + bytes.size());
  // Only the change count moves; the DOS date, the archive bit and the journal stay as they were,
  // so the host stamp alone shows the change.
  impl_->Changed(*node);
}

void MemoryVolume::SetKeepsHoles(bool on) { impl_->keepsHoles = on; }

std::map<uint64_t, uint64_t> MemoryVolume::HolesOf(const std::string& path) const {
  std::shared_ptr<Node> node;
  if (impl_->Find(SplitPath(path), node) != dos_error::kNone) return {};
  return node->holes;
}

void MemoryVolume::Touch(const std::string& path) {
  std::shared_ptr<Node> node;
  if (impl_->Find(SplitPath(path), node) == dos_error::kNone) impl_->Changed(*node);
}

void MemoryVolume::AddDir(const std::string& path, uint8_t attributes, uint32_t date_time) {
  std::shared_ptr<Node> node = impl_->root;
  for (const auto& part : SplitPath(path)) {
    // The reference points into the tree, so filling a null child adds the directory. One that
    // exists keeps its attributes and time, and the given ones go to each directory made on the
    // way.
    auto& child = node->children[part];
    if (!child) {
      child = std::make_shared<Node>();
      child->directory = true;
      child->attributes = attr::kDirectory | (attributes & ~attr::kVolumeLabel);
      child->dateTime = date_time;
    }
    node = child;
  }
}

void MemoryVolume::SetLabel(const std::string& label) { impl_->label = label; }
void MemoryVolume::SetClock(uint32_t date_time) { impl_->clock = date_time; }

bool MemoryVolume::Exists(const std::string& path) const {
  std::shared_ptr<Node> node;
  return impl_->Find(SplitPath(path), node) == dos_error::kNone;
}

bool MemoryVolume::IsDirectory(const std::string& path) const {
  std::shared_ptr<Node> node;
  return impl_->Find(SplitPath(path), node) == dos_error::kNone && node->directory;
}

// Empty for a missing path or a directory as well as for an empty file, so a test that must tell
// them apart asks Exists or IsDirectory.
std::string MemoryVolume::ReadFileBytes(const std::string& path) const {
  std::shared_ptr<Node> node;
  if (impl_->Find(SplitPath(path), node) != dos_error::kNone || node->directory) return {};
  return node->data;
}

uint8_t MemoryVolume::AttributesOf(const std::string& path) const {
  std::shared_ptr<Node> node;
  return impl_->Find(SplitPath(path), node) == dos_error::kNone ? node->attributes : 0;
}

uint32_t MemoryVolume::DateTimeOf(const std::string& path) const {
  std::shared_ptr<Node> node;
  return impl_->Find(SplitPath(path), node) == dos_error::kNone ? node->dateTime : 0;
}

std::string MemoryVolume::Label() const { return impl_->label; }

std::vector<std::string> MemoryVolume::AllPaths() const {
  std::vector<std::string> paths;
  std::function<void(const Node&, const std::string&)> walk = [&](const Node& node,
                                                                  const std::string& prefix) {
    for (const auto& [name, child] : node.children) {
      paths.push_back(prefix + name);
      if (child->directory) walk(*child, prefix + name + "\\");
    }
  };
  walk(*impl_->root, "");
  // The walk puts a directory's contents right after it, which is not plain string order: A, A\B,
  // A.TXT is sorted to A, A.TXT, A\B.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A reference to the live journal: later calls add to it, and ClearJournal empties it under the
// caller.
const std::vector<std::string>& MemoryVolume::Journal() const { return impl_->journal; }
void MemoryVolume::ClearJournal() { impl_->journal.clear(); }

void MemoryVolume::SetDiskFullAfter(std::optional<uint64_t> bytes) { impl_->writeBudget = bytes; }
void MemoryVolume::SetWriteProtected(bool on) { impl_->writeProtected = on; }
void MemoryVolume::SetReadError(const std::string& path) {
  // Brought to the joined upper-case form that open files keep as their name, or the comparison in
  // Read would miss a path given in lower case.
  impl_->readErrorPath = JoinComponents(SplitPath(path));
}
void MemoryVolume::ClearReadError() { impl_->readErrorPath.reset(); }
void MemoryVolume::SetNotReady(bool on) { impl_->notReady = on; }
void MemoryVolume::SetRemovable(bool on) { impl_->removable = on; }

// Old nodes live on in handles still open, but the raised counter makes their reads and writes
// fail. The change count, the journal and the switched-on faults carry over.
void MemoryVolume::InsertNewMedium() {
  impl_->root = std::make_shared<Node>();
  impl_->root->directory = true;
  impl_->label.clear();
  ++impl_->medium;
  impl_->Log("medium");
}

void MemoryVolume::SetHoldFate(std::optional<platform::MediumFate> fate) { impl_->holdFate = fate; }

namespace {

// A hold that answers what the test set on the volume when it is asked.
class SetFate : public platform::MediumHold {
 public:
  explicit SetFate(std::shared_ptr<const MemoryVolume::Impl> impl) : impl_(std::move(impl)) {}
  platform::MediumFate Fate() const override;

 private:
  std::shared_ptr<const MemoryVolume::Impl> impl_;
};

platform::MediumFate SetFate::Fate() const {
  // Read at the time of asking, so a SetHoldFate after the hold was taken changes its answer, and
  // clearing the fate makes it unknown.
  return impl_->holdFate.value_or(platform::MediumFate::kUnknown);
}

}  // namespace

std::unique_ptr<platform::MediumHold> MemoryVolume::HoldMedium() {
  // Without a fate set by the test the volume offers no hold at all.
  if (!impl_->holdFate) return nullptr;
  return std::make_unique<SetFate>(impl_);
}

DosError MemoryVolume::CheckMedium() { return impl_->Guard(); }

DosError MemoryVolume::List(const VolumePath& dir, std::vector<DirEntryInfo>& entries) {
  entries.clear();
  if (DosError error = impl_->Guard()) return error;
  std::shared_ptr<Node> node;
  if (impl_->Find(dir, node) != dos_error::kNone || !node->directory) {
    return dos_error::kPathNotFound;
  }
  // The label is kept apart from the nodes, so it is added here, as the first entry and only in
  // the root.
  if (dir.empty() && !impl_->label.empty()) {
    entries.push_back({LabelEntryName(impl_->label), attr::kVolumeLabel, impl_->clock, 0, {}});
  }
  for (const auto& [name, child] : node->children) {
    entries.push_back(
        {name, child->attributes, child->dateTime, child->data.size(), Impl::StampOf(child)});
  }
  return dos_error::kNone;
}

DosError MemoryVolume::Stat(const VolumePath& path, DirEntryInfo& entry) {
  if (DosError error = impl_->Guard()) return error;
  std::shared_ptr<Node> node;
  if (DosError error = impl_->Find(path, node)) return error;
  // The root has no last component, so its entry carries an empty name.
  entry = {path.empty() ? std::string() : path.back(), node->attributes, node->dateTime,
           node->data.size(), Impl::StampOf(node)};
  return dos_error::kNone;
}

// A file is known by its node, which every name of it shares.
DosError MemoryVolume::Identify(const VolumePath& path, platform::FileKey& key) {
  if (DosError error = impl_->Guard()) return error;
  std::shared_ptr<Node> node;
  if (DosError error = impl_->Find(path, node)) return error;
  // The diskette in the drive is part of the key: a file of another one
  // may lie where one of the diskette taken out lay in memory.
  key = {impl_->medium, reinterpret_cast<uintptr_t>(node.get()), 0};
  return dos_error::kNone;
}

DosError MemoryVolume::Open(const VolumePath& path, uint8_t mode,
                            std::unique_ptr<VolumeFile>& file) {
  if (DosError error = impl_->Guard()) return error;
  std::shared_ptr<Node> node;
  if (DosError error = impl_->Find(path, node)) return error;
  if (node->directory) return dos_error::kAccessDenied;
  // Write protection of the disk is not asked about here; a handle opened for writing on a
  // protected disk fails at its first write.
  if (mode != open_mode::kRead && (node->attributes & attr::kReadOnly)) {
    return dos_error::kAccessDenied;
  }
  const std::string name = JoinComponents(path);
  impl_->Log("open " + name + " " + std::to_string(mode));
  file = std::make_unique<MemoryFile>(impl_, node, name, mode);
  return dos_error::kNone;
}

DosError MemoryVolume::Create(const VolumePath& path, uint8_t attributes,
                              std::unique_ptr<VolumeFile>& file) {
  if (DosError error = impl_->GuardChange()) return error;
  if (attributes & (attr::kVolumeLabel | attr::kDirectory)) return dos_error::kAccessDenied;
  std::shared_ptr<Node> parent;
  if (DosError error = impl_->FindParent(path, parent)) return error;
  // Makes a null slot for a new name. The refusals below apply only to a slot that was already
  // filled, so no null child is left in the tree.
  auto& slot = parent->children[path.back()];
  if (slot && (slot->directory || (slot->attributes & attr::kReadOnly))) {
    return dos_error::kAccessDenied;
  }
  if (!slot) slot = std::make_shared<Node>();
  // An existing file keeps its node, so other handles open on it see the data go.
  slot->data.clear();
  // The read-only bit is held back and given to the handle to set at its close, so until then the
  // file can still be opened for writing.
  slot->attributes = (attributes & ~attr::kReadOnly) | attr::kArchive;
  slot->dateTime = impl_->clock;
  impl_->Changed(*slot);
  const std::string name = JoinComponents(path);
  impl_->Log("create " + name);
  auto created = std::make_unique<MemoryFile>(impl_, slot, name, open_mode::kReadWrite);
  created->SetFinalAttributes(attributes & attr::kReadOnly);
  file = std::move(created);
  return dos_error::kNone;
}

DosError MemoryVolume::Remove(const VolumePath& path) {
  if (DosError error = impl_->GuardChange()) return error;
  std::shared_ptr<Node> node;
  if (DosError error = impl_->Find(path, node)) return error;
  // This also turns away the root, which is a directory, so path.back() below has a component to
  // work on.
  if (node->directory || (node->attributes & attr::kReadOnly)) return dos_error::kAccessDenied;
  std::shared_ptr<Node> parent;
  impl_->FindParent(path, parent);
  parent->children.erase(path.back());
  impl_->Log("remove " + JoinComponents(path));
  return dos_error::kNone;
}

DosError MemoryVolume::Rename(const VolumePath& from, const VolumePath& to) {
  if (DosError error = impl_->GuardChange()) return error;
  std::shared_ptr<Node> node;
  if (DosError error = impl_->Find(from, node)) return error;
  if (from.empty()) return dos_error::kAccessDenied;
  std::shared_ptr<Node> target_parent;
  if (DosError error = impl_->FindParent(to, target_parent)) return error;
  // An existing target is never replaced; renaming a file to its own name is refused as well.
  if (target_parent->children.count(to.back())) return dos_error::kAccessDenied;
  // A directory can change its name but not its place, which also keeps it from being moved into
  // itself. Files may move anywhere on the volume.
  if (node->directory &&
      VolumePath(from.begin(), from.end() - 1) != VolumePath(to.begin(), to.end() - 1)) {
    return dos_error::kAccessDenied;
  }
  std::shared_ptr<Node> source_parent;
  impl_->FindParent(from, source_parent);
  // The local node pointer keeps the file alive between leaving the old directory and entering the
  // new one.
  source_parent->children.erase(from.back());
  target_parent->children[to.back()] = node;
  impl_->Changed(*node);
  impl_->Log("rename " + JoinComponents(from) + " " + JoinComponents(to));
  return dos_error::kNone;
}

DosError MemoryVolume::MakeDir(const VolumePath& path) {
  if (DosError error = impl_->GuardChange()) return error;
  std::shared_ptr<Node> parent;
  if (DosError error = impl_->FindParent(path, parent)) return error;
  if (parent->children.count(path.back())) return dos_error::kAccessDenied;
  auto node = std::make_shared<Node>();
  node->directory = true;
  node->attributes = attr::kDirectory;
  node->dateTime = impl_->clock;
  parent->children[path.back()] = node;
  impl_->Log("mkdir " + JoinComponents(path));
  return dos_error::kNone;
}

DosError MemoryVolume::RemoveDir(const VolumePath& path) {
  if (DosError error = impl_->GuardChange()) return error;
  std::shared_ptr<Node> node;
  // A path naming a file is answered like a missing directory.
  if (impl_->Find(path, node) != dos_error::kNone || !node->directory) {
    return dos_error::kPathNotFound;
  }
  if (path.empty() || !node->children.empty()) return dos_error::kAccessDenied;
  std::shared_ptr<Node> parent;
  impl_->FindParent(path, parent);
  parent->children.erase(path.back());
  impl_->Log("rmdir " + JoinComponents(path));
  return dos_error::kNone;
}

DosError MemoryVolume::SetAttributes(const VolumePath& path, uint8_t attributes) {
  if (DosError error = impl_->Guard()) return error;
  std::shared_ptr<Node> node;
  if (DosError error = impl_->Find(path, node)) return error;
  // Tested before write protection, so a wrong request gets the same answer whether or not the
  // disk is protected.
  if ((attributes & attr::kDirectory) && !node->directory) return dos_error::kAccessDenied;
  if (DosError error = impl_->GuardChange()) return error;
  if (path.empty()) return dos_error::kAccessDenied;
  const uint8_t kept = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;
  // The directory bit follows the node, not the caller, and bits outside the four kept ones are
  // dropped.
  node->attributes = (attributes & kept) | (node->directory ? attr::kDirectory : 0);
  impl_->Changed(*node);
  impl_->Log("attr " + JoinComponents(path) + " " + Hex(node->attributes));
  return dos_error::kNone;
}

DosError MemoryVolume::GetFree(DiskFree& free) {
  if (DosError error = impl_->Guard()) return error;
  // Whole free clusters in bytes, by the same reckoning that Write uses for its limit.
  free.freeBytes = impl_->FreeBytes();
  free.totalBytes = impl_->capacity;
  free.bytesPerCluster = impl_->clusterSize;
  free.bytesPerSector = 512;
  return dos_error::kNone;
}

// There are no sectors behind this volume, so it has no geometry to give, and the sector calls
// below fail too.
DosError MemoryVolume::GetGeometry(DiskGeometry& /*geometry*/) {
  return impl_->notReady ? dos_error::kDriveNotReady : dos_error::kGeneralFailure;
}

uint16_t MemoryVolume::ReadSectors(uint32_t, uint16_t, uint8_t*) {
  // DOS numbers its critical errors from 0, so one is added to keep the result from being 0.
  return (impl_->notReady ? critical_error::kNotReady : critical_error::kGeneralFailure) + 1;
}

uint16_t MemoryVolume::WriteSectors(uint32_t, uint16_t, const uint8_t*) {
  if (impl_->notReady) return critical_error::kNotReady + 1;
  if (impl_->writeProtected) return critical_error::kWriteProtect + 1;
  return critical_error::kGeneralFailure + 1;
}

DosError MemoryVolume::FindLabel(std::string& label) {
  if (DosError error = impl_->Guard()) return error;
  // The label is looked for like a directory entry, so its absence is reported as a search that
  // found nothing.
  if (impl_->label.empty()) return dos_error::kNoMoreFiles;
  label = impl_->label;
  return dos_error::kNone;
}

DosError MemoryVolume::DeleteLabel() {
  if (DosError error = impl_->GuardChange()) return error;
  if (impl_->label.empty()) return dos_error::kNoMoreFiles;
  impl_->label.clear();
  impl_->Log("label ");
  return dos_error::kNone;
}

DosError MemoryVolume::CreateLabel(const std::string& label) {
  if (DosError error = impl_->GuardChange()) return error;
  // Eleven characters are what a directory entry holds, eight and three. A label already there is
  // replaced, and the journal shows the shortened one.
  impl_->label = label.substr(0, 11);
  impl_->Log("label " + impl_->label);
  return dos_error::kNone;
}

bool MemoryVolume::DefaultRemovable() const { return impl_->removable; }

}  // namespace frx::testing
