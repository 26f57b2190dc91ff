#include "platform/host/directory_volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "platform/host/directory_file.h"
#include "platform/host/directory_names.h"
#include "platform/host/dos_xattr.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_writes.h"
#include "platform/host/unique_fd.h"
#include "platform/volume.h"

namespace frx::platform {
namespace {

constexpr mode_t kAllWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Open directories kept below the root, well within the host's usual limit
// on open files next to the files DOS has open.
constexpr size_t kMaxOpenDirectories = 64;
// Entries are opened without following a last link and without waiting
// on a FIFO that stands where a file stood.
constexpr int kEntryFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// The unit of st_blocks.
constexpr uint64_t kStatBlock = 512;

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// The host path of an open descriptor, as the kernel knows it now.
std::string PathOfFd(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), path, sizeof path);
  return length > 0 && static_cast<size_t>(length) < sizeof path
             ? std::string(path, static_cast<size_t>(length))
             : std::string();
}

bool IsInside(const std::string& root, const std::string& path) {
  if (path.empty()) return false;
  if (root == "/") return path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// A file being written lives under a temporary host name in its directory
// until it is closed, then takes its final name in one rename: the final
// name holds the old file or the whole new one, whenever the run stops.
// The temporary is locked while it is written, so that a run can tell the
// temporaries a killed run left (unlocked) from those another run is
// writing; it is never shown to DOS. Where the host makes files without a
// name, a new file stays without one until it is closed and is then linked
// in under its final name (only where that name is still free); it is
// given a temporary name only when it is looked for meanwhile. A run
// killed while it writes such a file leaves nothing of it.
constexpr char kTempPrefix[] = ".frx~";
constexpr char kTempSuffix[] = ".part";
constexpr size_t kTempDigits = 16;
// Random names tried before a temporary is given up.
constexpr int kTempTries = 8;

bool IsTempName(const std::string& name) {
  const size_t prefix = sizeof kTempPrefix - 1;
  const size_t suffix = sizeof kTempSuffix - 1;
  if (name.size() != prefix + kTempDigits + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
      name.compare(prefix + kTempDigits, suffix, kTempSuffix) != 0) {
    return false;
  }
  return name.find_first_not_of("0123456789abcdef", prefix) == prefix + kTempDigits;
}

// A temporary name from the drive's own generator of digits (seeded from
// the host's random source once, as reading that source for every file
// would cost more than the file's other calls).
std::string NewTempName(std::mt19937_64& digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  uint64_t bits = digits();
  std::string name = kTempPrefix;
  for (size_t i = 0; i < kTempDigits; ++i, bits >>= 4) name += kHex[bits % 16];
  return name + kTempSuffix;
}

std::mt19937_64 SeededDigits() {
  std::random_device random;
  const uint64_t high = random();
  return std::mt19937_64((high << 32) ^ random());
}

// Looks at the entry a path below the directory open at dir leads to,
// through directories only: false where a name on the way is a link (a
// link to the same directory leads outside the drive once that directory
// is moved), or where the host cannot resolve a path so.
bool StatThroughDirectories(int dir, const std::string& path, struct stat& st) {
  struct open_how how {};
  how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const UniqueFd fd(static_cast<int>(syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how)));
  return fd && fstat(fd.get(), &st) == 0;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string Join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// How a temporary takes its final name once the file is closed: over the
// file it replaces, or only where the name is still free (a new file, or
// a file going back to its name).
enum class Landing { kReplacing, kNew, kBack };

// A file open for writing, or closed unfinished: its temporary host name,
// or none yet for a new file made without a name (then its descriptor,
// open until the file is closed, links it in).
struct Writing {
  Writing() = default;
  explicit Writing(std::string temp_name) : temp(std::move(temp_name)) {}

  std::string temp;
  int unnamedFd = -1;
  // A file closed unfinished (see VolumeFile::CloseUnfinished) until it is
  // opened again: its descriptor, kept open (the temporary stays locked,
  // a file without a name stays whole), and where and how it lands.
  UniqueFd kept;
  std::string finalName;
  Landing landing = Landing::kNew;
  // The directory's modification time as the operation that made the file
  // looked at it, and when (the monotonic clock, in nanoseconds); see
  // kLookStands.
  std::optional<struct timespec> seenModified;
  int64_t seenAt = 0;
};

// A directory's state looked at by the operation that made a file stands
// for its state at the file's close when the close follows within this
// time and the drive changed nothing there meanwhile: a change another
// program makes in between goes unseen until the directory's names are
// next read, as one made between any look and the change that follows it
// does; a small file is closed well within it.
constexpr int64_t kLookStands = 1000000;  // 1 ms

int64_t MonotonicNow() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  constexpr int64_t kNanosecondsPerSecond = 1000000000;
  return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// One host directory of the drive, open, with the DOS names of its entries
// and the directories below it met so far (by host name). A directory
// stays open and keeps its names for the run; each use checks that its
// entry in the directory above still is this directory.
struct DirNode {
  UniqueFd fd;
  std::string host;   // its host path (as reached, through links)
  struct stat st {};  // as opened
  DirectoryNames names;
  std::map<std::string, std::shared_ptr<DirNode>> children;
  // Files open for writing under a temporary host name, by DOS name: DOS
  // sees each under its name, in place of any host entry of that name.
  std::map<std::string, Writing> writing;
  bool swept = false;  // the temporaries of killed runs were removed
  // Its state as the walk of operation seenIn found it by its name (0:
  // none since its last change): that operation's look at its names
  // needs no second one.
  struct stat seen {};
  uint64_t seenIn = 0;
};

using DirRef = std::shared_ptr<DirNode>;

// An entry of a directory, found by its DOS name.
struct Found {
  DirRef dir;
  std::string hostName;
  struct stat st {};  // the entry's own (a link followed where one is met)
  bool link = false;  // reached through a link (whose target lies inside)

  std::string HostPath() const { return Join(dir->host, hostName); }
  bool IsDirectory() const { return S_ISDIR(st.st_mode); }
};

class DirectoryVolume : public Volume {
 public:
  DirectoryVolume(std::string host_root, HostWriteGate* gate)
      : configuredRoot_(std::move(host_root)),
        writes_(gate),
        tempDigits_(std::make_shared<std::mt19937_64>(SeededDigits())) {}

  DosError CheckMedium() override {
    const DosError error = CheckDeep() ? dos_error::kNone : CheckRoot();
    checked_ = error == dos_error::kNone;
    return error;
  }

  // The directory that holds the path's last name, where this drive has
  // been before, is the one the check looks at: a call in another
  // directory than the last one (files taken in an order of their own)
  // costs the check of its own directory instead of the last one's and a
  // walk from the drive's directory.
  DosError CheckMediumFor(const VolumePath& path) override {
    if (!path.empty()) AimCheck(path.begin(), path.end() - 1);
    return CheckMedium();
  }

  DosError List(const VolumePath& dir, std::vector<DirEntryInfo>& entries) override {
    entries.clear();
    DirRef node;
    if (Enter() != dos_error::kNone || Walk(dir, node) != dos_error::kNone) {
      return dos_error::kPathNotFound;
    }
    if (!Refresh(node, nullptr)) return dos_error::kPathNotFound;
    NameWritten(node);
    if (ListedJustBefore(node)) {
      entries = lastListing_.entries;
      lastListing_.call = calls_;
      return dos_error::kNone;
    }
    const auto describe = [&](const std::map<std::string, std::string>& shown) {
      for (const auto& [dos_name, host_name] : shown) {
        DirEntryInfo entry;
        if (Describe(node, host_name, dos_name, entry)) entries.push_back(entry);
      }
    };
    if (node->writing.empty()) {
      describe(node->names.Entries());
    } else {
      std::map<std::string, std::string> shown = node->names.Entries();
      for (const auto& [dos_name, file] : node->writing) shown[dos_name] = file.temp;
      describe(shown);
    }
    lastListing_ = {node, calls_, writes_.Changes(), node->names.Modified(), entries};
    return dos_error::kNone;
  }

  // A host file is known by its device and inode, through every link.
  DosError Identify(const VolumePath& path, FileKey& key) override {
    if (DosError error = Enter()) return error;
    if (path.empty()) return dos_error::kPathNotFound;
    // A file being written without a name yet is known by its open
    // descriptor: naming it only to look at it would cost a lock, a link
    // and a rename for every file copied.
    DirRef parent;
    if (WalkParent(path, parent) != dos_error::kNone) return dos_error::kPathNotFound;
    const auto writing = parent->writing.find(path.back());
    struct stat st {};
    if (writing != parent->writing.end() && writing->second.temp.empty() &&
        writing->second.unnamedFd >= 0 && fstat(writing->second.unnamedFd, &st) == 0) {
      key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), 0};
      return dos_error::kNone;
    }
    Found found;
    if (DosError error = Find(parent, path.back(), found)) return error;
    key = {static_cast<uint64_t>(found.st.st_dev), static_cast<uint64_t>(found.st.st_ino), 0};
    return dos_error::kNone;
  }

  DosError Stat(const VolumePath& path, DirEntryInfo& entry) override {
    if (DosError error = Enter(true)) return error;
    if (path.empty()) {
      entry = DirEntryInfo{};
      entry.attributes = attr::kDirectory;
      return dos_error::kNone;
    }
    Found found;
    if (DosError error = Lookup(path, found)) return error;
    if (!Describe(found, path.back(), entry)) return dos_error::kFileNotFound;
    return dos_error::kNone;
  }

  DosError Open(const VolumePath& path, uint8_t mode, std::unique_ptr<VolumeFile>& file) override {
    if (DosError error = Enter()) return error;
    if (path.empty()) return dos_error::kAccessDenied;
    DirRef parent;
    if (WalkParent(path, parent) != dos_error::kNone) return dos_error::kPathNotFound;
    const int access = mode == open_mode::kRead    ? O_RDONLY
                       : mode == open_mode::kWrite ? O_WRONLY
                                                   : O_RDWR;
    const bool for_write = mode != open_mode::kRead;
    if (for_write && IsKept(*parent, path.back())) return OpenKept(parent, path.back(), mode, file);
    Found found;
    UniqueFd fd;
    if (DosError error = OpenByName(parent, path.back(), access, found, fd)) return error;
    if (found.IsDirectory()) return dos_error::kAccessDenied;
    if (!S_ISREG(found.st.st_mode)) return dos_error::kFileNotFound;
    if (for_write && (!(found.st.st_mode & S_IWUSR) || parent->writing.count(path.back()))) {
      return dos_error::kAccessDenied;
    }
    DirectoryFileStart start;
    start.mode = mode;
    start.writes = writes_;
    start.modifiedAtOpen = found.st.st_mtime;
    start.mayHaveHoles = !for_write && static_cast<uint64_t>(found.st.st_blocks) * kStatBlock <
                                           static_cast<uint64_t>(found.st.st_size);
    // Through a link the file is written in place: its target may lie in
    // another directory.
    if (for_write && !found.link) {
      if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return dos_error::kAccessDenied;
      HoldForWriting(parent, found.hostName, path.back(), start);
    }
    file = MakeDirectoryFile(std::move(fd), found.HostPath(), start);
    return dos_error::kNone;
  }

  DosError Create(const VolumePath& path, uint8_t attributes,
                  std::unique_ptr<VolumeFile>& file) override {
    if (attributes & (attr::kVolumeLabel | attr::kDirectory)) return dos_error::kAccessDenied;
    if (DosError error = Enter()) return error;
    DirRef parent;
    if (DosError error = WalkParent(path, parent)) return error;
    // A file closed unfinished is replaced as the file it stands for: its
    // temporary goes, the name's own file is replaced once the new one is.
    if (IsKept(*parent, path.back())) {
      if (DosError error = RemoveKept(parent, path.back())) return error;
    }
    DirectoryFileStart start;
    start.mode = open_mode::kReadWrite;
    start.writes = writes_;
    start.createdBits = static_cast<uint8_t>((attributes & kKeptInXattr) | attr::kArchive);
    start.readOnlyAtClose = (attributes & attr::kReadOnly) != 0;
    UniqueFd fd;
    Found existing;
    const bool exists = Find(parent, path.back(), existing) == dos_error::kNone;
    if (exists && (!S_ISREG(existing.st.st_mode) || !(existing.st.st_mode & S_IWUSR) ||
                   parent->writing.count(path.back()))) {
      return dos_error::kAccessDenied;
    }
    if (exists && existing.link) {
      if (DosError error = OpenEntry(existing, O_RDWR | O_TRUNC, fd)) return error;
      file = MakeDirectoryFile(std::move(fd), existing.HostPath(), start);
      return dos_error::kNone;
    }
    const std::string name = exists ? existing.hostName : HostFormOf(path.back());
    // A host entry DOS does not see (a FIFO, a link leading outside) is
    // never replaced; the look for the name may just have found none.
    struct stat unseen {};
    if (!exists && !parent->names.ConfirmedMissing(path.back()) &&
        fstatat(parent->fd.get(), name.c_str(), &unseen, AT_SYMLINK_NOFOLLOW) == 0) {
      return dos_error::kAccessDenied;
    }
    Writing temp;
    if (DosError error = MakeTemp(parent, !exists, fd, temp)) return error;
    if (parent->seenIn == entered_) {
      temp.seenModified = parent->seen.st_mtim;
      temp.seenAt = MonotonicNow();
    }
    // The new file keeps the host permissions of the one it replaces.
    if (exists && writes_.Allow()) fchmod(fd.get(), existing.st.st_mode & 07777);
    start.madeNew = true;
    const Landing landing = exists ? Landing::kReplacing : Landing::kNew;
    parent->writing[path.back()] = std::move(temp);
    SetLanding(parent, path.back(), name, landing, start);
    file = MakeDirectoryFile(std::move(fd), Join(parent->host, name), start);
    return dos_error::kNone;
  }

  DosError Remove(const VolumePath& path) override {
    if (DosError error = Enter()) return error;
    Found found;
    if (DosError error = Lookup(path, found)) return error;
    if (path.empty() || found.IsDirectory() || !(found.st.st_mode & S_IWUSR)) {
      return dos_error::kAccessDenied;
    }
    if (IsKept(*found.dir, path.back())) return RemoveKept(found.dir, path.back());
    // A file open for writing stays until it is closed, as on DOS with
    // file sharing.
    if (found.dir->writing.count(path.back())) return dos_error::kAccessDenied;
    const struct timespec before = ModifiedNow(*found.dir);
    if (!writes_.Allow() || unlinkat(found.dir->fd.get(), found.hostName.c_str(), 0) != 0) {
      return DosErrorFromErrno(errno);
    }
    NoteChange(*found.dir, before, found.hostName, "");
    return dos_error::kNone;
  }

  DosError Rename(const VolumePath& from, const VolumePath& to) override {
    if (DosError error = Enter()) return error;
    Found source;
    if (DosError error = Lookup(from, source)) return error;
    if (from.empty() || source.dir->writing.count(from.back())) return dos_error::kAccessDenied;
    DirRef target;
    if (DosError error = WalkParent(to, target)) return error;
    Found taken;
    if (Find(target, to.back(), taken) == dos_error::kNone) return dos_error::kAccessDenied;
    if (source.IsDirectory() &&
        VolumePath(from.begin(), from.end() - 1) != VolumePath(to.begin(), to.end() - 1)) {
      return dos_error::kAccessDenied;
    }
    const std::string name = HostFormOf(to.back());
    // The target's names were brought up to date looking for the new name.
    const struct timespec target_before = target->names.Modified();
    const struct timespec source_before =
        source.dir == target ? target_before : ModifiedNow(*source.dir);
    if (DosError error = RenameEntry(source, *target, name)) return error;
    source.dir->children.erase(source.hostName);
    if (source.dir == target) {
      NoteChange(*target, source_before, source.hostName, to.back());
    } else {
      NoteChange(*source.dir, source_before, source.hostName, "");
      NoteChange(*target, target_before, "", to.back());
    }
    return dos_error::kNone;
  }

  DosError MakeDir(const VolumePath& path) override {
    if (DosError error = Enter()) return error;
    DirRef parent;
    if (DosError error = WalkParent(path, parent)) return error;
    Found taken;
    if (Find(parent, path.back(), taken) == dos_error::kNone) return dos_error::kAccessDenied;
    const struct timespec before = parent->names.Modified();
    if (!writes_.Allow() || mkdirat(parent->fd.get(), HostFormOf(path.back()).c_str(), 0777) != 0) {
      return errno == EEXIST ? dos_error::kAccessDenied : DosErrorFromErrno(errno);
    }
    NoteChange(*parent, before, "", path.back());
    return dos_error::kNone;
  }

  DosError RemoveDir(const VolumePath& path) override {
    Found found;
    if (Enter() != dos_error::kNone || Lookup(path, found) != dos_error::kNone ||
        !found.IsDirectory()) {
      return dos_error::kPathNotFound;
    }
    if (path.empty()) return dos_error::kAccessDenied;
    // A link to a directory goes as the entry it is once the directory it
    // shows is empty; its target stays.
    if (found.link) {
      std::vector<DirEntryInfo> inside;
      if (List(path, inside) != dos_error::kNone || !inside.empty()) {
        return dos_error::kAccessDenied;
      }
    }
    // What killed runs left inside does not keep it from going.
    DirRef inside;
    if (!found.link && Walk(path, inside) == dos_error::kNone) SweepTemps(writes_, inside);
    const struct timespec before = ModifiedNow(*found.dir);
    const int flags = found.link ? 0 : AT_REMOVEDIR;
    if (!writes_.Allow() || unlinkat(found.dir->fd.get(), found.hostName.c_str(), flags) != 0) {
      return errno == ENOTEMPTY || errno == EEXIST ? dos_error::kAccessDenied
                                                   : DosErrorFromErrno(errno);
    }
    found.dir->children.erase(found.hostName);
    NoteChange(*found.dir, before, found.hostName, "");
    return dos_error::kNone;
  }

  DosError SetAttributes(const VolumePath& path, uint8_t attributes) override {
    if (DosError error = Enter()) return error;
    Found found;
    if (DosError error = Lookup(path, found)) return error;
    if (path.empty()) return dos_error::kAccessDenied;
    const bool is_dir = found.IsDirectory();
    if ((attributes & attr::kDirectory) && !is_dir) return dos_error::kAccessDenied;
    const mode_t mode = found.st.st_mode & 07777;
    const uint8_t wanted = attributes & kKeptInXattr;
    const uint8_t defaults = DefaultBits(found.hostName, is_dir);
    const uint8_t shown = StoredBits(-1, found.HostPath()).value_or(defaults);
    // A directory keeps its host permissions: DOS does not stop anyone
    // from creating files in a read-only directory, so neither may the host.
    const mode_t new_mode = is_dir                           ? mode
                            : (attributes & attr::kReadOnly) ? (mode & ~kAllWrite)
                                                             : (mode | S_IWUSR);
    if (wanted == shown && new_mode == mode) return dos_error::kNone;
    // Through the entry itself where it can be opened, else by its path.
    UniqueFd fd;
    OpenEntry(found, O_RDONLY | (is_dir ? O_DIRECTORY : 0), fd);
    if (wanted != shown) {
      if (int error = StoreBitsWritable(fd.get(), found.HostPath(), mode, wanted)) {
        return DosErrorFromErrno(error);
      }
    }
    if (new_mode != mode && ChangeMode(fd.get(), found, new_mode) != 0) {
      return DosErrorFromErrno(errno);
    }
    return dos_error::kNone;
  }

  DosError GetFree(DiskFree& free) override {
    if (DosError error = Enter()) return error;
    if (DosError error = RootChecked()) return error;
    struct statvfs vfs {};
    if (fstatvfs(root_->fd.get(), &vfs) != 0) return DosErrorFromErrno(errno);
    const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    free.freeBytes = static_cast<uint64_t>(vfs.f_bavail) * unit;
    free.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * unit;
    free.bytesPerCluster = static_cast<uint32_t>(unit);
    free.bytesPerSector = 512;
    return dos_error::kNone;
  }

  // A directory drive has no sectors and no label.
  DosError GetGeometry(DiskGeometry& /*geometry*/) override {
    checked_ = false;
    return dos_error::kGeneralFailure;
  }
  uint16_t ReadSectors(uint32_t, uint16_t, uint8_t*) override {
    checked_ = false;
    return critical_error::kGeneralFailure + 1;
  }
  uint16_t WriteSectors(uint32_t, uint16_t, const uint8_t*) override {
    checked_ = false;
    return critical_error::kGeneralFailure + 1;
  }
  DosError FindLabel(std::string& /*label*/) override {
    checked_ = false;
    return dos_error::kNoMoreFiles;
  }
  DosError DeleteLabel() override {
    checked_ = false;
    return dos_error::kNoMoreFiles;
  }
  DosError CreateLabel(const std::string& /*label*/) override {
    checked_ = false;
    return dos_error::kAccessDenied;
  }
  bool DefaultRemovable() const override { return false; }

  std::string HostPath(const VolumePath& path) override {
    if (Enter() != dos_error::kNone) return {};
    if (path.empty()) return root_->host;
    Found found;
    if (Lookup(path, found) == dos_error::kNone) return found.HostPath();
    DirRef parent;
    if (WalkParent(path, parent) == dos_error::kNone) {
      return Join(parent->host, HostFormOf(path.back()));
    }
    return {};
  }

 private:
  // Where a walk led: the directory, its DOS path, its host path from the
  // drive's parent and its own host name.
  struct LastWalk {
    std::weak_ptr<DirNode> node;
    VolumePath dirs;
    std::string hostPath;
    std::string lastHost;
  };

  // --- the drive's directory ---

  // The drive's directory, resolved once and kept open: it must still stand
  // at its place (a link put there now leads somewhere else); a directory
  // put in its place is taken as a new medium.
  DosError CheckRoot() {
    if (!root_ && !OpenRoot()) return dos_error::kDriveNotReady;
    struct stat st {};
    if (fstatat(rootParent_.get(), rootName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode)) {
      return dos_error::kDriveNotReady;
    }
    if (!SameEntry(st, root_->st)) {
      root_.reset();
      lastWalk_ = LastWalk{};
      if (!OpenRoot()) return dos_error::kDriveNotReady;
    }
    return dos_error::kNone;
  }

  // Whether the directory the last walk led to (through directories, no
  // links) is still the one its host path from the drive's parent leads
  // to: one look that stands for the drive's directory and each directory
  // on the way for an operation within that directory (see Walk), which
  // most operations in a row are. Where it is not, the drive's directory
  // is looked at as CheckRoot does.
  bool CheckDeep() {
    deepChecked_ = false;
    const DirRef deep = lastWalk_.node.lock();
    struct stat st {};
    if (!root_ || !deep || !deep->fd || !LookAtDeep(st) || !S_ISDIR(st.st_mode) ||
        !SameEntry(st, deep->st)) {
      return false;
    }
    deepChecked_ = true;
    deepSeen_ = st;
    return true;
  }

  // The entry the last walk's host path leads to, through directories
  // only. One directory below the drive's, two looks at entries by name
  // are one call fewer than resolving the path: the drive's directory
  // where it stands (no link, the one open), then the entry in it.
  bool LookAtDeep(struct stat& st) const {
    if (lastWalk_.dirs.size() != 1) {
      return StatThroughDirectories(rootParent_.get(), lastWalk_.hostPath, st);
    }
    struct stat root {};
    return fstatat(rootParent_.get(), rootName_.c_str(), &root, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(root.st_mode) && SameEntry(root, root_->st) &&
           fstatat(root_->fd.get(), lastWalk_.lastHost.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // Looks at the drive's directory itself where this operation so far
  // only looked at a directory below it (see CheckDeep).
  DosError RootChecked() {
    if (!std::exchange(deepChecked_, false)) return dos_error::kNone;
    return CheckRoot();
  }

  bool OpenRoot() {
    if (rootPath_.empty()) rootPath_ = RealPath(configuredRoot_);
    if (rootPath_.empty()) return false;
    const size_t slash = rootPath_.rfind('/');
    const std::string parent = slash == 0 ? "/" : rootPath_.substr(0, slash);
    rootName_ = rootPath_ == "/" ? "." : rootPath_.substr(slash + 1);
    rootParent_ = UniqueFd(open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto node = std::make_shared<DirNode>();
    node->fd = UniqueFd(openat(rootParent_.get(), rootName_.c_str(), kDirectoryFlags | O_NOFOLLOW));
    if (!rootParent_ || !node->fd || fstat(node->fd.get(), &node->st) != 0) return false;
    node->host = rootPath_;
    root_ = std::move(node);
    return true;
  }

  // Each operation checks the drive's directory once; CheckMedium just
  // before it (as every DOS call makes it) has done so for it.
  // A look at one entry (looks_only) leaves the last listing to be answered
  // again (see ListedJustBefore).
  DosError Enter(bool looks_only = false) {
    ++entered_;
    if (!looks_only) ++calls_;
    if (writes_.Stopped()) return dos_error::kReadFault;
    if (std::exchange(checked_, false)) return dos_error::kNone;
    deepChecked_ = false;
    return CheckRoot();
  }

  // Whether the call before this one (looks at single entries aside)
  // listed the same directory, nothing changed by the drive or its files
  // since and the directory's names as they were: a search that lists a
  // directory twice in a row (once for its subdirectories, once for its
  // files) reads its entries once. What another program changes in a file
  // meanwhile shows as it would had it changed just after the listing:
  // in the file's host stamp when it is read.
  bool ListedJustBefore(const DirRef& node) const {
    const LastListing& last = lastListing_;
    const struct timespec modified = node->names.Modified();
    return last.node.lock() == node && last.call + 1 == calls_ &&
           last.changes == writes_.Changes() && last.modified.tv_sec == modified.tv_sec &&
           last.modified.tv_nsec == modified.tv_nsec && node->writing.empty();
  }

  // --- resolving DOS paths ---

  // The directory a list of directory names leads to.
  DosError Walk(const VolumePath& dirs, DirRef& node) {
    return Walk(dirs.begin(), dirs.end(), node);
  }

  // The same for the names from `first` to `last`. Within the directory
  // the check of the drive looked at (see CheckDeep) the walk starts there.
  DosError Walk(VolumePath::const_iterator first, VolumePath::const_iterator last, DirRef& node) {
    const VolumePath& deep_dirs = lastWalk_.dirs;
    const size_t count = static_cast<size_t>(last - first);
    bool clean = true;  // reached through directories only
    DirRef deep = deepChecked_ ? lastWalk_.node.lock() : nullptr;
    if (deep && deep->fd && count >= deep_dirs.size() &&
        std::equal(deep_dirs.begin(), deep_dirs.end(), first)) {
      first += static_cast<std::ptrdiff_t>(deep_dirs.size());
      deep->seen = deepSeen_;
      deep->seenIn = entered_;
      node = std::move(deep);
    } else if (DosError error = RootChecked()) {
      return error;
    } else {
      node = root_;
    }
    const bool extends = node != root_;
    for (auto it = first; it != last; ++it) {
      Found found;
      if (Find(node, *it, found) != dos_error::kNone || !found.IsDirectory()) {
        return dos_error::kPathNotFound;
      }
      node = OpenDirectory(found);
      if (node == nullptr) return dos_error::kPathNotFound;
      if (!found.link) {
        node->seen = found.st;
        node->seenIn = entered_;
      }
      clean = clean && !found.link;
    }
    NoteWalk(node, first, last, extends, clean);
    return dos_error::kNone;
  }

  // Keeps where a walk led for the next check of the drive (see
  // CheckDeep): a directory below the drive's reached through
  // directories only.
  void NoteWalk(const DirRef& node, VolumePath::const_iterator first,
                VolumePath::const_iterator last, bool extends, bool clean) {
    if (node == root_ || !clean) {
      lastWalk_ = LastWalk{};
      return;
    }
    if (lastWalk_.node.lock() == node) return;
    if (!extends) {
      lastWalk_.dirs.clear();
      lastWalk_.hostPath = rootName_;
    }
    DirRef dir = extends ? lastWalk_.node.lock() : root_;
    if (!KnownWalk(dir, first, last, lastWalk_) || lastWalk_.node.lock() != node) {
      lastWalk_ = LastWalk{};
    }
  }

  // Extends a walk from dir by the directories the drive met before under
  // the names from `first` to `last` (by their names as known, with no
  // look at the host); false where one was not met.
  static bool KnownWalk(DirRef dir, VolumePath::const_iterator first,
                        VolumePath::const_iterator last, LastWalk& walk) {
    for (auto it = first; it != last; ++it) {
      const std::string* host = dir->names.HostName(*it);
      auto child = host ? dir->children.find(*host) : dir->children.end();
      if (child == dir->children.end()) return false;
      walk.dirs.push_back(*it);
      walk.hostPath += "/" + *host;
      walk.lastHost = *host;
      dir = child->second;
    }
    walk.node = dir;
    return true;
  }

  // Makes the directory the names from `first` to `last` lead to the one
  // the next check of the drive looks at (see CheckDeep) where the drive
  // met it before; where it did not, a check of the last one is kept only
  // where the walk there passes through it (the rest is walked from it).
  void AimCheck(VolumePath::const_iterator first, VolumePath::const_iterator last) {
    const VolumePath& dirs = lastWalk_.dirs;
    const size_t count = static_cast<size_t>(last - first);
    if (count == dirs.size() && std::equal(dirs.begin(), dirs.end(), first)) return;
    LastWalk aim;
    aim.hostPath = rootName_;
    if (root_ && count > 0 && KnownWalk(root_, first, last, aim)) {
      lastWalk_ = std::move(aim);
    } else if (count < dirs.size() || !std::equal(dirs.begin(), dirs.end(), first)) {
      lastWalk_ = LastWalk{};
    }
  }

  // The directory that holds a path's last component.
  DosError WalkParent(const VolumePath& path, DirRef& parent) {
    if (path.empty()) return dos_error::kAccessDenied;
    return Walk(path.begin(), path.end() - 1, parent);
  }

  // An existing entry (kFileNotFound / kPathNotFound when missing).
  DosError Lookup(const VolumePath& path, Found& found) {
    if (path.empty()) {
      if (DosError error = RootChecked()) return error;
      found = Found{};
      found.dir = root_;
      found.st = root_->st;
      return dos_error::kNone;
    }
    DirRef parent;
    if (WalkParent(path, parent) != dos_error::kNone) return dos_error::kPathNotFound;
    return Find(parent, path.back(), found);
  }

  // Tries a DOS name's entry in a directory: try_entry answers the result
  // for the entry found, or nothing when the host entry is gone. A name
  // known from an earlier reading keeps its entry while that exists; only
  // an unknown or vanished name has the directory read again, once.
  template <typename TryEntry>
  DosError LookUp(const DirRef& dir, const std::string& dos_name, Found& found,
                  TryEntry try_entry) {
    auto writing = dir->writing.find(dos_name);
    if (writing != dir->writing.end()) {
      if (!NameTemp(writes_, *tempDigits_, *throughProc_, dir, writing->second)) {
        return dos_error::kFileNotFound;
      }
      found = Found{};
      found.dir = dir;
      found.hostName = writing->second.temp;
      return try_entry(found).value_or(dos_error::kFileNotFound);
    }
    bool just_read = false;
    if (!dir->names.Read()) {
      if (!Refresh(dir, &dos_name)) return dos_error::kFileNotFound;
      just_read = true;
    }
    for (;;) {
      if (const std::string* host = dir->names.HostName(dos_name)) {
        found = Found{};
        found.dir = dir;
        found.hostName = *host;
        if (std::optional<DosError> result = try_entry(found)) return *result;
        dir->seenIn = 0;  // the entry went since the walk
      }
      if (just_read || !Refresh(dir, &dos_name)) return dos_error::kFileNotFound;
      just_read = true;
    }
  }

  // The entry of a DOS name in a directory: a file or a directory, or a link
  // to one inside the drive.
  DosError Find(const DirRef& dir, const std::string& dos_name, Found& found) {
    return LookUp(dir, dos_name, found, [&](Found& entry) -> std::optional<DosError> {
      if (fstatat(dir->fd.get(), entry.hostName.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
      }
      if (S_ISLNK(entry.st.st_mode)) return FollowLink(entry);
      if (S_ISREG(entry.st.st_mode) || S_ISDIR(entry.st.st_mode)) return dos_error::kNone;
      return dos_error::kFileNotFound;
    });
  }

  // Opens the entry of a DOS name and describes what was opened (the
  // entry's own state, a link followed): the file is opened first and
  // looked at then, which answers both at once. A name unknown or gone is
  // looked for as Find looks for it.
  DosError OpenByName(const DirRef& dir, const std::string& dos_name, int flags, Found& found,
                      UniqueFd& fd) {
    return LookUp(dir, dos_name, found, [&](Found& entry) -> std::optional<DosError> {
      fd = UniqueFd(openat(dir->fd.get(), entry.hostName.c_str(), flags | kEntryFlags | O_NOCTTY));
      if (fd) return fstat(fd.get(), &entry.st) == 0 ? dos_error::kNone : DosErrorFromErrno(errno);
      if (errno == ELOOP) return OpenThroughLink(entry, flags, fd);
      if (errno != ENOENT) return DosErrorFromErrno(errno);
      return std::nullopt;
    });
  }

  DosError OpenThroughLink(Found& found, int flags, UniqueFd& fd) {
    if (fstatat(found.dir->fd.get(), found.hostName.c_str(), &found.st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(found.st.st_mode)) {
      return dos_error::kFileNotFound;
    }
    if (DosError error = FollowLink(found)) return error;
    if (DosError error = OpenEntry(found, flags, fd)) return error;
    return fstat(fd.get(), &found.st) == 0 ? dos_error::kNone : DosErrorFromErrno(errno);
  }

  // A link is followed only to a file or directory inside the drive, and
  // not to a directory that holds the link.
  DosError FollowLink(Found& found) {
    const std::string target = RealPath(found.HostPath());
    if (!IsInside(rootPath_, target) || stat(target.c_str(), &found.st) != 0) {
      return dos_error::kFileNotFound;
    }
    found.link = true;
    if (S_ISREG(found.st.st_mode)) return dos_error::kNone;
    if (S_ISDIR(found.st.st_mode) && !IsInside(target, PathOfFd(found.dir->fd.get()))) {
      return dos_error::kNone;
    }
    return dos_error::kFileNotFound;
  }

  // The open directory of a found entry, kept below its parent while it
  // stays the same directory.
  DirRef OpenDirectory(const Found& found) {
    DirRef& child = found.dir->children[found.hostName];
    if (!child || !SameEntry(child->st, found.st)) {
      child = std::make_shared<DirNode>();
      child->st = found.st;
      child->host = found.HostPath();
    }
    if (!child->fd) {
      UniqueFd fd;
      struct stat st {};
      if (OpenEntry(found, kDirectoryFlags, fd) != dos_error::kNone || fstat(fd.get(), &st) != 0 ||
          !SameEntry(st, found.st)) {
        return nullptr;
      }
      child->fd = std::move(fd);
      KeepOpen(child);
    }
    return child;
  }

  // Directories below the root stay open up to a number; beyond it the one
  // opened first and not in use now is closed (its names stay, and it is
  // opened again when it is used again).
  void KeepOpen(const DirRef& node) {
    opened_.push_back(node);
    for (size_t looked = opened_.size(); opened_.size() > kMaxOpenDirectories && looked > 0;
         --looked) {
      DirRef oldest = opened_.front().lock();
      opened_.pop_front();
      // Held by its directory above, by this look, and by someone using it.
      constexpr long kInUse = 3;
      if (oldest && oldest.use_count() >= kInUse) {
        opened_.push_back(oldest);
      } else if (oldest) {
        oldest->fd = UniqueFd();
      }
    }
  }

  // Opens a found entry itself; through a link, the target must still lie
  // inside the drive once it is open.
  DosError OpenEntry(const Found& found, int flags, UniqueFd& fd) {
    if (!found.link) {
      fd = UniqueFd(openat(found.dir->fd.get(), found.hostName.c_str(), flags | kEntryFlags));
      return fd ? dos_error::kNone : DosErrorFromErrno(errno);
    }
    // Nothing is cut before the target is known to lie inside.
    const int open_flags = (flags & ~(O_NOFOLLOW | O_TRUNC)) | O_NONBLOCK | O_CLOEXEC;
    fd = UniqueFd(open(found.HostPath().c_str(), open_flags));
    if (!fd) return DosErrorFromErrno(errno);
    if (!IsInside(rootPath_, PathOfFd(fd.get()))) {
      fd = UniqueFd();
      return dos_error::kFileNotFound;
    }
    if ((flags & O_TRUNC) && (!writes_.Allow() || ftruncate(fd.get(), 0) != 0)) {
      fd = UniqueFd();
      return DosErrorFromErrno(errno);
    }
    return dos_error::kNone;
  }

  // --- names and entries ---

  // Brings a directory's names up to date (see DirectoryNames::Refresh),
  // by its state as the walk of this operation found it, or as it is now.
  bool Refresh(const DirRef& dir, const std::string* missing_name) {
    struct stat st {};
    if (dir->seenIn == entered_) {
      st = dir->seen;
    } else if (fstat(dir->fd.get(), &st) != 0) {
      return false;
    }
    const EntryFilter visible = [this, &dir](const std::string& name, unsigned char type) {
      return Visible(dir, name, type);
    };
    return dir->names.Refresh(dir->fd.get(), st, missing_name, visible);
  }

  // Whether an entry is seen: files and directories, and links to them
  // whose target lies inside the drive (and does not hold the link).
  bool Visible(const DirRef& dir, const std::string& name, unsigned char type) {
    if (IsTempName(name)) return false;
    if (type == DT_REG || type == DT_DIR) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    Found found;
    found.dir = dir;
    found.hostName = name;
    if (fstatat(dir->fd.get(), name.c_str(), &found.st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(found.st.st_mode) || S_ISDIR(found.st.st_mode)) return true;
    return S_ISLNK(found.st.st_mode) && FollowLink(found) == dos_error::kNone;
  }

  bool Describe(const DirRef& dir, const std::string& host_name, const std::string& dos_name,
                DirEntryInfo& entry) {
    Found found;
    found.dir = dir;
    found.hostName = host_name;
    if (fstatat(dir->fd.get(), host_name.c_str(), &found.st, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
    if (S_ISLNK(found.st.st_mode) && FollowLink(found) != dos_error::kNone) return false;
    return Describe(found, dos_name, entry);
  }

  static bool Describe(const Found& found, const std::string& dos_name, DirEntryInfo& entry) {
    const bool directory = found.IsDirectory();
    if (!directory && !S_ISREG(found.st.st_mode)) return false;
    entry.name = dos_name;
    entry.attributes = StoredBitsOf(found).value_or(DefaultBits(found.hostName, directory));
    if (directory) entry.attributes |= attr::kDirectory;
    if (!(found.st.st_mode & S_IWUSR)) entry.attributes |= attr::kReadOnly;
    entry.dateTime = DosDateTimeFromHost(found.st.st_mtime);
    entry.size = directory ? 0 : static_cast<uint64_t>(found.st.st_size);
    entry.host = HostStampOf(found.st);
    return true;
  }

  // The bits stored on a found entry. A directory's names keep those read
  // once the entry's change time was settled, for as long as it shows that
  // time: a directory is listed more than once in a run, and most entries
  // have none stored.
  static std::optional<uint8_t> StoredBitsOf(const Found& found) {
    DirectoryNames& names = found.dir->names;
    if (const std::optional<uint8_t>* known = names.KnownBits(found.hostName, found.st)) {
      return *known;
    }
    const bool settled = Settled(found.st.st_ctim);
    const std::optional<uint8_t> bits = StoredBits(-1, found.HostPath());
    if (settled) names.KeepBits(found.hostName, found.st, bits);
    return bits;
  }

  // The directory's modification time before a file written in it is
  // put under its name: as the operation that made the file saw it, where
  // that look still stands (see kLookStands), or as it is now.
  static struct timespec ModifiedBefore(const DirNode& dir, const Writing& file) {
    if (file.seenModified && SameTime(*file.seenModified, dir.names.Modified()) &&
        MonotonicNow() - file.seenAt < kLookStands) {
      return *file.seenModified;
    }
    return ModifiedNow(dir);
  }

  static struct timespec ModifiedNow(const DirNode& dir) {
    struct stat st {};
    return fstat(dir.fd.get(), &st) == 0 ? st.st_mtim : timespec{};
  }

  // Applies an own change to a directory's names (see
  // DirectoryNames::NoteChange).
  static void NoteChange(DirNode& dir, const struct timespec& before, const std::string& removed,
                         const std::string& added) {
    struct stat st {};
    const bool seen = fstat(dir.fd.get(), &st) == 0;
    dir.names.NoteChange(before, seen ? &st : nullptr, removed, added);
    dir.seenIn = 0;
  }

  // --- changes ---

  DosError RenameEntry(const Found& source, DirNode& target, const std::string& name) {
    return RenameNoReplace(writes_, source.dir->fd.get(), source.hostName, target.fd.get(), name);
  }

  // Renames unless the new name is taken (kAccessDenied then).
  static DosError RenameNoReplace(const HostWrites& writes, int from, const std::string& old_name,
                                  int to, const std::string& new_name) {
    if (!writes.Allow()) return dos_error::kWriteFault;
    if (renameat2(from, old_name.c_str(), to, new_name.c_str(), RENAME_NOREPLACE) == 0) {
      return dos_error::kNone;
    }
    if (errno != EINVAL && errno != ENOSYS) {
      return errno == EEXIST ? dos_error::kAccessDenied : DosErrorFromErrno(errno);
    }
    struct stat st {};
    if (fstatat(to, new_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return dos_error::kAccessDenied;
    }
    if (renameat(from, old_name.c_str(), to, new_name.c_str()) != 0) {
      return DosErrorFromErrno(errno);
    }
    return dos_error::kNone;
  }

  // --- files written under a temporary name ---

  // A new, empty temporary in a directory, made unnamed where the host can
  // and, unless it may stay unnamed, locked and linked in under a
  // temporary name. A new file stays unnamed once the drive has linked in
  // a file made so (the host can link such files in by their descriptor).
  DosError MakeTemp(const DirRef& dir, bool new_file, UniqueFd& fd, Writing& temp) {
    SweepTemps(writes_, dir);
    if (!writes_.Allow()) return dos_error::kWriteFault;
    UniqueFd made(openat(dir->fd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (made) {
      temp.unnamedFd = made.get();
      if ((new_file && linksUnnamed_) ||
          NameTemp(writes_, *tempDigits_, *throughProc_, dir, temp)) {
        linksUnnamed_ = true;
        fd = std::move(made);
        return dos_error::kNone;
      }
      temp = Writing{};
      made = UniqueFd();
    }
    const struct timespec before = dir->names.Modified();
    for (int tries = 0; tries < kTempTries && !fd; ++tries) {
      temp.temp = NewTempName(*tempDigits_);
      if (!writes_.Allow()) return dos_error::kWriteFault;
      fd = UniqueFd(
          openat(dir->fd.get(), temp.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | kEntryFlags, 0666));
      if (!fd && errno != EEXIST) return DosErrorFromErrno(errno);
    }
    if (!fd) return dos_error::kAccessDenied;
    flock(fd.get(), LOCK_EX | LOCK_NB);
    NoteChange(*dir, before, "", "");
    return dos_error::kNone;
  }

  // Gives a file written without a name its temporary name, locked first;
  // true when it has one.
  static bool NameTemp(const HostWrites& writes, std::mt19937_64& digits, bool& through_proc,
                       const DirRef& dir, Writing& file) {
    if (!file.temp.empty()) return true;
    if (flock(file.unnamedFd, LOCK_EX | LOCK_NB) != 0) return false;
    const struct timespec before = ModifiedNow(*dir);
    for (int tries = 0; tries < kTempTries; ++tries) {
      const std::string temp = NewTempName(digits);
      if (!writes.Allow()) return false;
      if (LinkUnnamed(file.unnamedFd, dir->fd.get(), temp, through_proc) == 0) {
        file.temp = temp;
        NoteChange(*dir, before, "", "");
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // Gives every file of a directory written without a name its temporary
  // name, as a listing shows each under its name.
  void NameWritten(const DirRef& dir) {
    for (auto& entry : dir->writing) {
      NameTemp(writes_, *tempDigits_, *throughProc_, dir, entry.second);
    }
  }

  // Links a file made without a name in under a name (0, or -1 with errno
  // set: EEXIST when the name is taken): by its descriptor itself, or where
  // the host refuses that to this process (through_proc is set then for
  // the later files), through the descriptor's name under /proc, which
  // costs the host a walk of that name.
  static int LinkUnnamed(int file_fd, int dir_fd, const std::string& name, bool& through_proc) {
    if (!through_proc) {
      if (linkat(file_fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
      through_proc = true;
    }
    const std::string open_file = "/proc/self/fd/" + std::to_string(file_fd);
    return linkat(AT_FDCWD, open_file.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW);
  }

  // An existing file opened for writing moves to a temporary name before
  // it is first changed, and stays there until it is closed: a file opened
  // and closed unchanged never leaves its name. It is DOS's to write from
  // the open on.
  void HoldForWriting(const DirRef& dir, const std::string& host_name, const std::string& dos_name,
                      DirectoryFileStart& start) const {
    dir->writing[dos_name] = Writing{host_name};
    start.release = [dir, dos_name]() { dir->writing.erase(dos_name); };
    start.hold = [dir, host_name, dos_name, writes = writes_, digits = tempDigits_,
                  through_proc = throughProc_](DirectoryFileStart& held) {
      SweepTemps(writes, dir);
      const struct timespec before = ModifiedNow(*dir);
      std::string temp;
      DosError error = dos_error::kAccessDenied;
      for (int tries = 0; tries < kTempTries && error == dos_error::kAccessDenied; ++tries) {
        temp = NewTempName(*digits);
        error = RenameNoReplace(writes, dir->fd.get(), host_name, dir->fd.get(), temp);
      }
      if (error != dos_error::kNone) return error;
      NoteChange(*dir, before, "", "");
      dir->writing[dos_name] = Writing{temp};
      held.publish = Publisher(writes, through_proc, dir, dos_name, host_name, Landing::kBack);
      held.drop = Dropper(writes, dir, dos_name);
      return dos_error::kNone;
    };
  }

  // What puts the temporary of a file being written under a DOS name under
  // its final name at the close, as landing tells. A temporary that cannot
  // be put there goes.
  static std::function<DosError()> Publisher(const HostWrites& writes,
                                             const std::shared_ptr<bool>& through_proc,
                                             const DirRef& dir, const std::string& dos_name,
                                             const std::string& final_name, Landing landing) {
    return [dir, dos_name, final_name, landing, writes, through_proc]() {
      const Writing file = TakeWriting(*dir, dos_name);
      const int fd = dir->fd.get();
      const struct timespec before = ModifiedBefore(*dir, file);
      DosError error = dos_error::kNone;
      if (file.temp.empty()) {
        error = !writes.Allow() ? dos_error::kWriteFault
                : LinkUnnamed(file.unnamedFd, fd, final_name, *through_proc) == 0 ? dos_error::kNone
                : errno == EEXIST ? dos_error::kAccessDenied
                                  : DosErrorFromErrno(errno);
      } else if (landing != Landing::kReplacing) {
        error = RenameNoReplace(writes, fd, file.temp, fd, final_name);
      } else if (!writes.Allow() || renameat(fd, file.temp.c_str(), fd, final_name.c_str()) != 0) {
        error = DosErrorFromErrno(errno);
      }
      if (error != dos_error::kNone && !file.temp.empty() && writes.Allow()) {
        unlinkat(fd, file.temp.c_str(), 0);
      }
      const bool named = error == dos_error::kNone && landing == Landing::kNew;
      NoteChange(*dir, before, "", named ? dos_name : "");
      return error;
    };
  }

  // What removes a temporary instead of putting it under its name (a file
  // still without a name goes with its descriptor). The directory's names
  // are read again at their next use: a file that had moved to the
  // temporary to be written (Landing::kBack) goes with it.
  static std::function<void()> Dropper(const HostWrites& writes, const DirRef& dir,
                                       const std::string& dos_name) {
    return [dir, dos_name, writes]() {
      const Writing file = TakeWriting(*dir, dos_name);
      if (file.temp.empty()) return;
      if (writes.Allow()) unlinkat(dir->fd.get(), file.temp.c_str(), 0);
      NoteChange(*dir, timespec{}, "", "");
    };
  }

  // What a file written under a temporary for a DOS name does at its
  // close (lands under final_name as landing tells), when it is removed
  // instead, and when it is closed unfinished.
  void SetLanding(const DirRef& dir, const std::string& dos_name, const std::string& final_name,
                  Landing landing, DirectoryFileStart& start) const {
    start.publish = Publisher(writes_, throughProc_, dir, dos_name, final_name, landing);
    start.drop = Dropper(writes_, dir, dos_name);
    start.keep = Keeper(dir, dos_name, final_name, landing);
  }

  // What keeps a file closed unfinished under its temporary, its
  // descriptor open, until it is opened again to be continued (OpenKept):
  // it then lands as it was to land.
  static std::function<void(UniqueFd)> Keeper(const DirRef& dir, const std::string& dos_name,
                                              const std::string& final_name, Landing landing) {
    return [dir, dos_name, final_name, landing](UniqueFd fd) {
      Writing& file = dir->writing[dos_name];
      file.kept = std::move(fd);
      file.finalName = final_name;
      file.landing = landing;
    };
  }

  static bool IsKept(const DirNode& dir, const std::string& dos_name) {
    const auto file = dir.writing.find(dos_name);
    return file != dir.writing.end() && file->second.kept;
  }

  // A file closed unfinished, opened again to be continued: on the
  // descriptor it was kept open on, to land as it was to once it is closed
  // whole, or to be kept again.
  DosError OpenKept(const DirRef& dir, const std::string& dos_name, uint8_t mode,
                    std::unique_ptr<VolumeFile>& file) {
    Writing& kept = dir->writing[dos_name];
    struct stat st {};
    if (fstat(kept.kept.get(), &st) != 0) return DosErrorFromErrno(errno);
    if (!(st.st_mode & S_IWUSR)) return dos_error::kAccessDenied;
    DirectoryFileStart start;
    start.mode = mode;
    start.writes = writes_;
    start.modifiedAtOpen = st.st_mtime;
    SetLanding(dir, dos_name, kept.finalName, kept.landing, start);
    file = MakeDirectoryFile(std::move(kept.kept), Join(dir->host, kept.finalName), start);
    return dos_error::kNone;
  }

  // A file closed unfinished goes with its temporary (a read-only one
  // stays; one the host removed is gone already): its name shows again
  // what it held before the file was made.
  DosError RemoveKept(const DirRef& dir, const std::string& dos_name) {
    const Writing& kept = dir->writing[dos_name];
    struct stat st {};
    if (fstat(kept.kept.get(), &st) != 0 || !(st.st_mode & S_IWUSR)) {
      return dos_error::kAccessDenied;
    }
    if (!kept.temp.empty()) {
      if (!writes_.Allow()) return dos_error::kWriteFault;
      if (unlinkat(dir->fd.get(), kept.temp.c_str(), 0) != 0 && errno != ENOENT) {
        return DosErrorFromErrno(errno);
      }
    }
    TakeWriting(*dir, dos_name);
    NoteChange(*dir, timespec{}, "", "");
    return dos_error::kNone;
  }

  // The file open for writing under a DOS name, no longer open.
  static Writing TakeWriting(DirNode& dir, const std::string& dos_name) {
    Writing file;
    auto it = dir.writing.find(dos_name);
    if (it != dir.writing.end()) {
      file = std::move(it->second);
      dir.writing.erase(it);
    }
    return file;
  }

  // Removes, once per directory and run, the temporaries that killed runs
  // left in it: those no one holds locked.
  static void SweepTemps(const HostWrites& writes, const DirRef& dir) {
    if (std::exchange(dir->swept, true)) return;
    const int fd = openat(dir->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (listing == nullptr) {
      if (fd >= 0) close(fd);
      return;
    }
    std::vector<std::string> left;
    while (dirent* entry = readdir(listing))
      if (IsTempName(entry->d_name)) left.emplace_back(entry->d_name);
    closedir(listing);
    for (const std::string& name : left) {
      UniqueFd temp(openat(dir->fd.get(), name.c_str(), O_RDONLY | kEntryFlags));
      struct stat held {
      }, now{};
      if (!temp || fstat(temp.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
          flock(temp.get(), LOCK_EX | LOCK_NB) != 0) {
        continue;
      }
      if (fstatat(dir->fd.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameEntry(held, now) && writes.Allow()) {
        unlinkat(dir->fd.get(), name.c_str(), 0);
        dir->seenIn = 0;
      }
    }
  }

  // The attribute can only be written while the owner may write.
  int StoreBitsWritable(int fd, const std::string& path, mode_t mode, uint8_t bits) const {
    if (!writes_.Allow()) return EIO;
    const bool unlock = !(mode & S_IWUSR);
    if (unlock && (fd >= 0 ? fchmod(fd, mode | S_IWUSR) : chmod(path.c_str(), mode | S_IWUSR))) {
      return errno;
    }
    const int error = writes_.Allow() ? StoreBits(fd, path, bits) : EIO;
    if (unlock && writes_.Allow()) fd >= 0 ? fchmod(fd, mode) : chmod(path.c_str(), mode);
    return error;
  }

  int ChangeMode(int fd, const Found& found, mode_t mode) const {
    if (!writes_.Allow()) return -1;
    if (fd >= 0) return fchmod(fd, mode);
    return fchmodat(found.dir->fd.get(), found.hostName.c_str(), mode, 0);
  }

  std::string configuredRoot_;
  std::string rootPath_;  // the drive's directory, resolved at its first use
  std::string rootName_;
  UniqueFd rootParent_;
  DirRef root_;
  std::deque<std::weak_ptr<DirNode>> opened_;  // open directories below the root, oldest first
  bool checked_ = false;       // CheckMedium checked the root for the next operation
  bool deepChecked_ = false;   // ... by the directory the last walk led to (see CheckDeep)
  struct stat deepSeen_ {};    // that directory as the check found it
  LastWalk lastWalk_;          // where the last walk led (see CheckDeep)
  bool linksUnnamed_ = false;  // a file made without a name was linked in
  uint64_t calls_ = 0;         // the operations entered so far
  uint64_t entered_ = 0;       // the same, looks at single entries included
  // The entries the last listing answered (see ListedJustBefore).
  struct LastListing {
    std::weak_ptr<DirNode> node;
    uint64_t call = 0;
    uint64_t changes = 0;
    struct timespec modified {};
    std::vector<DirEntryInfo> entries;
  } lastListing_;
  HostWrites writes_;
  // The digits of temporary names (shared with the files that take a
  // temporary name once open).
  std::shared_ptr<std::mt19937_64> tempDigits_;
  // Whether files made without a name are linked in through /proc (see
  // LinkUnnamed; shared with the files that link themselves in).
  std::shared_ptr<bool> throughProc_ = std::make_shared<bool>(false);
};

}  // namespace

std::unique_ptr<Volume> MakeDirectoryVolume(const std::string& host_root, HostWriteGate* gate) {
  return std::make_unique<DirectoryVolume>(host_root, gate);
}

}  // namespace frx::platform
