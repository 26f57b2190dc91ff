#include "platform/host/directory_volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_path.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_sync.h"
#include "platform/volume.h"

namespace frx::platform {
namespace {

constexpr uint8_t kKeptInXattr = attr::kHidden | attr::kSystem | attr::kArchive;
constexpr mode_t kAllWrite = S_IWUSR | S_IWGRP | S_IWOTH;
// A directory whose modification time is this close to the clock may still
// change within the same time stamp, so its listing is read again.
constexpr time_t kSettledSeconds = 2;

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool IsInside(const std::string& root, const std::string& path) {
  if (path.empty()) return false;
  if (root == "/") return path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

std::optional<uint8_t> ParseAttributeText(const char* text, ssize_t length) {
  std::string value(text, static_cast<size_t>(length));
  value = value.substr(0, value.find('\0'));
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) {
    return std::nullopt;
  }
  char* end = nullptr;
  const unsigned long bits = std::strtoul(value.c_str() + 2, &end, 16);
  if (end == value.c_str() + 2) return std::nullopt;
  return static_cast<uint8_t>(bits & kKeptInXattr);
}

std::string AttributeText(uint8_t bits) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", bits & kKeptInXattr);
  return text;
}

// What a host entry shows without a stored attribute.
uint8_t DefaultBits(const std::string& host_name, bool directory) {
  uint8_t bits = directory ? 0 : attr::kArchive;
  if (!host_name.empty() && host_name[0] == '.') bits |= attr::kHidden;
  return bits;
}

// The stored hidden/system/archive bits of an open file or path.
std::optional<uint8_t> StoredBits(int fd, const std::string& path) {
  char value[64];
  const ssize_t length = fd >= 0 ? fgetxattr(fd, kDosAttributeXattr, value, sizeof value)
                                 : getxattr(path.c_str(), kDosAttributeXattr, value, sizeof value);
  if (length <= 0) return std::nullopt;
  return ParseAttributeText(value, length);
}

// Keeps the bits; a file system without extended attributes keeps none.
int StoreBits(int fd, const std::string& path, uint8_t bits) {
  const std::string text = AttributeText(bits);
  const int result = fd >= 0
                         ? fsetxattr(fd, kDosAttributeXattr, text.data(), text.size(), 0)
                         : setxattr(path.c_str(), kDosAttributeXattr, text.data(), text.size(), 0);
  if (result == 0 || Unsupported(errno)) return 0;
  return errno;
}

std::string CleanAliasPart(const std::string& part) {
  std::string clean;
  for (unsigned char c : part) {
    if (c == ' ' || c == '.') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    const std::string one(1, static_cast<char>(c));
    clean += (c >= 0x80 || !IsValid83(one, false)) ? '_' : static_cast<char>(c);
  }
  return clean;
}

// The DOS name a host name shows under when its characters are all in code
// page 437 (upper-cased there); nothing otherwise. Still to be checked as
// an 8.3 name.
std::optional<std::string> DosFormOf(const std::string& host_name) {
  std::string text;
  if (!Cp437FromUtf8(host_name, text)) return std::nullopt;
  for (char& c : text) c = static_cast<char>(UpperCp437(static_cast<uint8_t>(c)));
  return text;
}

// The host name of an entry the drive makes under a DOS name.
std::string HostFormOf(const std::string& dos_name) { return Utf8FromCp437(dos_name); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives the descriptor up for closing by the caller.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

class DirectoryFile : public VolumeFile {
 public:
  // created_bits: the attributes a newly created file takes at close.
  DirectoryFile(int fd, uint8_t mode, std::string host_path, std::optional<uint8_t> created_bits,
                bool read_only_at_close)
      : fd_(fd),
        mode_(mode),
        hostPath_(std::move(host_path)),
        createdBits_(created_bits),
        readOnlyAtClose_(read_only_at_close) {}

  ~DirectoryFile() override {
    if (fd_.get() >= 0) Close();
  }

  DosError Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    got = 0;
    if (fd_.get() < 0) return dos_error::kInvalidHandle;
    if (mode_ == open_mode::kWrite) return dos_error::kAccessDenied;
    while (got < count) {
      const ssize_t n =
          pread(fd_.get(), buffer + got, count - got, static_cast<off_t>(position_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosErrorFromErrno(errno);
      if (n == 0) break;
      got += static_cast<uint32_t>(n);
    }
    position_ += got;
    return dos_error::kNone;
  }

  DosError Write(const uint8_t* buffer, uint32_t count, uint32_t& written) override {
    written = 0;
    if (fd_.get() < 0) return dos_error::kInvalidHandle;
    if (mode_ == open_mode::kRead) return dos_error::kAccessDenied;
    DosError result = dos_error::kNone;
    while (written < count) {
      const ssize_t n = pwrite(fd_.get(), buffer + written, count - written,
                               static_cast<off_t>(position_ + written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // A full disk is a short write, as DOS reports it.
        if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG) {
          result = DosErrorFromErrno(errno);
        }
        break;
      }
      if (n == 0) break;
      written += static_cast<uint32_t>(n);
    }
    if (written > 0) modified_ = true;
    position_ += written;
    return result;
  }

  DosError Seek(uint64_t position) override {
    if (fd_.get() < 0) return dos_error::kInvalidHandle;
    position_ = position;
    return dos_error::kNone;
  }

  uint64_t Position() const override { return position_; }

  uint64_t Size() const override {
    struct stat st {};
    if (fd_.get() < 0 || fstat(fd_.get(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
  }

  DosError Truncate() override {
    if (fd_.get() < 0) return dos_error::kInvalidHandle;
    if (mode_ == open_mode::kRead) return dos_error::kAccessDenied;
    if (ftruncate(fd_.get(), static_cast<off_t>(position_)) != 0) {
      return DosErrorFromErrno(errno);
    }
    modified_ = true;
    return dos_error::kNone;
  }

  DosError GetDateTime(uint32_t& date_time) override {
    if (fd_.get() < 0) return dos_error::kInvalidHandle;
    if (pending_) {
      date_time = *pending_;
      return dos_error::kNone;
    }
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return DosErrorFromErrno(errno);
    date_time = DosDateTimeFromHost(st.st_mtime);
    return dos_error::kNone;
  }

  DosError SetDateTime(uint32_t date_time) override {
    if (fd_.get() < 0) return dos_error::kInvalidHandle;
    pending_ = date_time;
    return dos_error::kNone;
  }

  DosError Commit() override {
    if (fd_.get() < 0) return dos_error::kInvalidHandle;
    return SyncAndDropCache(fd_.get());
  }

  DosError Close() override {
    if (fd_.get() < 0) return dos_error::kInvalidHandle;
    DosError result = dos_error::kNone;
    const int fd = fd_.get();
    if (createdBits_ || modified_) {
      const std::string name = hostPath_.substr(hostPath_.rfind('/') + 1);
      const uint8_t shown = StoredBits(fd, hostPath_).value_or(DefaultBits(name, false));
      // DOS marks a changed file for backup.
      const uint8_t wanted = createdBits_ ? *createdBits_ : (shown | attr::kArchive);
      if (wanted != shown) StoreBits(fd, hostPath_, wanted);
    }
    if (pending_) {
      struct timespec times[2];
      times[0].tv_nsec = UTIME_OMIT;
      times[1].tv_sec = HostTimeFromDos(*pending_);
      times[1].tv_nsec = 0;
      if (futimens(fd, times) != 0) result = DosErrorFromErrno(errno);
    }
    if (readOnlyAtClose_) {
      struct stat st {};
      if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~kAllWrite & 07777);
    }
    if (::close(fd_.release()) != 0 && result == dos_error::kNone) {
      result = DosErrorFromErrno(errno);
    }
    return result;
  }

 private:
  Fd fd_;
  uint8_t mode_;
  std::string hostPath_;
  std::optional<uint8_t> createdBits_;
  bool readOnlyAtClose_;
  uint64_t position_ = 0;
  bool modified_ = false;
  std::optional<uint32_t> pending_;
};

// The DOS names of one host directory, kept for the run.
struct Listing {
  bool read = false;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  bool settled = false;     // modified long enough ago to trust an equal time
  bool ownChanges = false;  // changed since its reading only by this drive
  std::map<std::string, std::string> dosToHost;
  std::unordered_map<std::string, std::string> hostToDos;
};

class DirectoryVolume : public Volume {
 public:
  explicit DirectoryVolume(std::string host_root)
      : configuredRoot_(std::move(host_root)), root_(RealPath(configuredRoot_)) {}

  DosError CheckMedium() override {
    if (root_.empty()) root_ = RealPath(configuredRoot_);
    // The root was resolved at the start: a link in its place now leads
    // somewhere else.
    struct stat st {};
    if (root_.empty() || lstat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return dos_error::kDriveNotReady;
    }
    return dos_error::kNone;
  }

  DosError List(const VolumePath& dir, std::vector<DirEntryInfo>& entries) override {
    entries.clear();
    std::string host_dir;
    bool is_dir = false;
    DosError error = Lookup(dir, host_dir, is_dir);
    if (error != dos_error::kNone || !is_dir) return dos_error::kPathNotFound;
    Listing* listing = ListingOf(host_dir, true);
    if (listing == nullptr) return dos_error::kPathNotFound;
    for (const auto& [dos_name, host_name] : listing->dosToHost) {
      DirEntryInfo entry;
      if (Describe(host_dir, host_name, dos_name, entry)) entries.push_back(entry);
    }
    return dos_error::kNone;
  }

  DosError Stat(const VolumePath& path, DirEntryInfo& entry) override {
    std::string host;
    bool is_dir = false;
    if (DosError error = Lookup(path, host, is_dir)) return error;
    if (path.empty()) {
      entry = DirEntryInfo{};
      entry.attributes = attr::kDirectory;
      return dos_error::kNone;
    }
    const size_t slash = host.rfind('/');
    if (!Describe(host.substr(0, slash), host.substr(slash + 1), path.back(), entry)) {
      return dos_error::kFileNotFound;
    }
    return dos_error::kNone;
  }

  DosError Open(const VolumePath& path, uint8_t mode, std::unique_ptr<VolumeFile>& file) override {
    std::string host;
    bool is_dir = false;
    if (DosError error = Lookup(path, host, is_dir)) return error;
    if (is_dir) return dos_error::kAccessDenied;
    if (mode != open_mode::kRead && IsReadOnly(host)) return dos_error::kAccessDenied;
    const int flags = mode == open_mode::kRead    ? O_RDONLY
                      : mode == open_mode::kWrite ? O_WRONLY
                                                  : O_RDWR;
    const int fd = ::open(host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno);
    file = std::make_unique<DirectoryFile>(fd, mode, host, std::nullopt, false);
    return dos_error::kNone;
  }

  DosError Create(const VolumePath& path, uint8_t attributes,
                  std::unique_ptr<VolumeFile>& file) override {
    if (attributes & (attr::kVolumeLabel | attr::kDirectory)) return dos_error::kAccessDenied;
    std::string parent;
    if (DosError error = LookupParent(path, parent)) return error;
    std::string host;
    int fd = -1;
    const std::optional<std::string> existing = HostNameOf(parent, path.back());
    if (existing) {
      host = parent + "/" + *existing;
      if (!IsInside(root_, RealPath(host))) return dos_error::kAccessDenied;
      struct stat st {};
      if (stat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
      if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return dos_error::kAccessDenied;
      fd = ::open(host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    } else {
      host = parent + "/" + HostFormOf(path.back());
      const struct timespec before = ModifiedTime(parent);
      fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) return dos_error::kAccessDenied;
      if (fd >= 0) NoteChange(parent, before, "", path.back());
    }
    if (fd < 0) return DosErrorFromErrno(errno);
    const uint8_t bits = static_cast<uint8_t>((attributes & kKeptInXattr) | attr::kArchive);
    file = std::make_unique<DirectoryFile>(fd, open_mode::kReadWrite, host, bits,
                                           (attributes & attr::kReadOnly) != 0);
    return dos_error::kNone;
  }

  DosError Remove(const VolumePath& path) override {
    std::string host;
    bool is_dir = false;
    if (DosError error = Lookup(path, host, is_dir)) return error;
    if (is_dir || IsReadOnly(host)) return dos_error::kAccessDenied;
    const size_t slash = host.rfind('/');
    const struct timespec before = ModifiedTime(host.substr(0, slash));
    if (unlink(host.c_str()) != 0) return DosErrorFromErrno(errno);
    NoteChange(host.substr(0, slash), before, host.substr(slash + 1), "");
    return dos_error::kNone;
  }

  DosError Rename(const VolumePath& from, const VolumePath& to) override {
    std::string source;
    bool is_dir = false;
    if (DosError error = Lookup(from, source, is_dir)) return error;
    if (from.empty()) return dos_error::kAccessDenied;
    std::string target_parent;
    if (DosError error = LookupParent(to, target_parent)) return error;
    if (HostNameOf(target_parent, to.back())) return dos_error::kAccessDenied;
    if (is_dir &&
        VolumePath(from.begin(), from.end() - 1) != VolumePath(to.begin(), to.end() - 1)) {
      return dos_error::kAccessDenied;
    }
    const std::string target = target_parent + "/" + HostFormOf(to.back());
    const size_t slash = source.rfind('/');
    const std::string source_parent = source.substr(0, slash);
    const struct timespec source_before = ModifiedTime(source_parent);
    const struct timespec target_before = ModifiedTime(target_parent);
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) {
        return errno == EEXIST ? dos_error::kAccessDenied : DosErrorFromErrno(errno);
      }
      struct stat st {};
      if (lstat(target.c_str(), &st) == 0) return dos_error::kAccessDenied;
      if (rename(source.c_str(), target.c_str()) != 0) return DosErrorFromErrno(errno);
    }
    if (source_parent == target_parent) {
      NoteChange(source_parent, source_before, source.substr(slash + 1), to.back());
    } else {
      NoteChange(source_parent, source_before, source.substr(slash + 1), "");
      NoteChange(target_parent, target_before, "", to.back());
    }
    return dos_error::kNone;
  }

  DosError MakeDir(const VolumePath& path) override {
    std::string parent;
    if (DosError error = LookupParent(path, parent)) return error;
    if (HostNameOf(parent, path.back())) return dos_error::kAccessDenied;
    const struct timespec before = ModifiedTime(parent);
    if (mkdir((parent + "/" + HostFormOf(path.back())).c_str(), 0777) != 0) {
      return errno == EEXIST ? dos_error::kAccessDenied : DosErrorFromErrno(errno);
    }
    NoteChange(parent, before, "", path.back());
    return dos_error::kNone;
  }

  DosError RemoveDir(const VolumePath& path) override {
    std::string host;
    bool is_dir = false;
    DosError error = Lookup(path, host, is_dir);
    if (error != dos_error::kNone || !is_dir) return dos_error::kPathNotFound;
    if (path.empty()) return dos_error::kAccessDenied;
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
    // A link to a directory goes as the entry it is once the directory it
    // shows is empty; its target stays.
    if (S_ISLNK(st.st_mode)) {
      std::vector<DirEntryInfo> inside;
      if (List(path, inside) != dos_error::kNone || !inside.empty()) {
        return dos_error::kAccessDenied;
      }
    }
    const size_t slash = host.rfind('/');
    const struct timespec before = ModifiedTime(host.substr(0, slash));
    const int result = S_ISLNK(st.st_mode) ? unlink(host.c_str()) : rmdir(host.c_str());
    if (result != 0) {
      return errno == ENOTEMPTY || errno == EEXIST ? dos_error::kAccessDenied
                                                   : DosErrorFromErrno(errno);
    }
    NoteChange(host.substr(0, slash), before, host.substr(slash + 1), "");
    return dos_error::kNone;
  }

  DosError SetAttributes(const VolumePath& path, uint8_t attributes) override {
    std::string host;
    bool is_dir = false;
    if (DosError error = Lookup(path, host, is_dir)) return error;
    if (path.empty()) return dos_error::kAccessDenied;
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
    const mode_t mode = st.st_mode & 07777;
    const std::string name = host.substr(host.rfind('/') + 1);
    const uint8_t wanted = attributes & kKeptInXattr;
    const uint8_t shown = StoredBits(-1, host).value_or(DefaultBits(name, is_dir));
    if (wanted != shown) {
      // The attribute can only be written while the owner may write.
      if (!(mode & S_IWUSR) && chmod(host.c_str(), mode | S_IWUSR) != 0) {
        return DosErrorFromErrno(errno);
      }
      const int error = StoreBits(-1, host, wanted);
      if (!(mode & S_IWUSR)) chmod(host.c_str(), mode);
      if (error != 0) return DosErrorFromErrno(error);
    }
    // A directory keeps its host permissions: DOS does not stop anyone
    // from creating files in a read-only directory, so neither may the host.
    const mode_t new_mode = is_dir                           ? mode
                            : (attributes & attr::kReadOnly) ? (mode & ~kAllWrite)
                                                             : (mode | S_IWUSR);
    if (new_mode != mode && chmod(host.c_str(), new_mode) != 0) return DosErrorFromErrno(errno);
    return dos_error::kNone;
  }

  DosError GetFree(DiskFree& free) override {
    if (DosError error = CheckMedium()) return error;
    struct statvfs vfs {};
    if (statvfs(root_.c_str(), &vfs) != 0) return DosErrorFromErrno(errno);
    const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    free.freeBytes = static_cast<uint64_t>(vfs.f_bavail) * unit;
    free.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * unit;
    free.bytesPerCluster = static_cast<uint32_t>(unit);
    free.bytesPerSector = 512;
    return dos_error::kNone;
  }

  DosError GetGeometry(DiskGeometry& /*geometry*/) override { return dos_error::kGeneralFailure; }

  uint16_t ReadSectors(uint32_t, uint16_t, uint8_t*) override {
    return critical_error::kGeneralFailure + 1;
  }
  uint16_t WriteSectors(uint32_t, uint16_t, const uint8_t*) override {
    return critical_error::kGeneralFailure + 1;
  }

  DosError FindLabel(std::string& /*label*/) override { return dos_error::kNoMoreFiles; }
  DosError DeleteLabel() override { return dos_error::kNoMoreFiles; }
  DosError CreateLabel(const std::string& /*label*/) override { return dos_error::kAccessDenied; }
  bool DefaultRemovable() const override { return false; }

  std::string HostPath(const VolumePath& path) override {
    std::string host;
    bool is_dir = false;
    if (Lookup(path, host, is_dir) == dos_error::kNone) return host;
    std::string parent;
    if (!path.empty() && LookupParent(path, parent) == dos_error::kNone) {
      return parent + "/" + HostFormOf(path.back());
    }
    return {};
  }

 private:
  bool IsReadOnly(const std::string& host) {
    struct stat st {};
    return stat(host.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
  }

  // Whether an entry is seen: files and directories, and links to them
  // whose target lies inside the drive (and does not hold the link).
  bool Visible(const std::string& host_dir, const std::string& name) {
    const std::string path = host_dir + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return true;
    if (!S_ISLNK(st.st_mode)) return false;
    const std::string target = RealPath(path);
    if (!IsInside(root_, target) || stat(target.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) return true;
    return S_ISDIR(st.st_mode) && !IsInside(target, RealPath(host_dir));
  }

  // The listing of a host directory. With fresh set it is read again
  // unless the directory cannot have changed since it was last read.
  //
  // A directory this drive changed itself may be trusted for a name it does
  // not hold when no host entry has that name in upper or lower case; this
  // spares reading a large directory again for every file copied into it.
  Listing* ListingOf(const std::string& host_dir, bool fresh,
                     const std::string* missing_name = nullptr) {
    auto cached = listings_.find(host_dir);
    if (cached != listings_.end() && !fresh) return &cached->second;
    struct stat st {};
    if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    Listing& listing = listings_[host_dir];
    const bool same = listing.read && listing.device == st.st_dev && listing.inode == st.st_ino &&
                      SameTime(listing.modified, st.st_mtim);
    if (same && listing.settled) return &listing;
    if (same && listing.ownChanges && missing_name != nullptr &&
        !HostHasName(host_dir, *missing_name)) {
      return &listing;
    }
    if (!Rescan(host_dir, listing)) {
      listings_.erase(host_dir);
      return nullptr;
    }
    listing.read = true;
    listing.ownChanges = false;
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.modified = st.st_mtim;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    listing.settled = now.tv_sec > st.st_mtim.tv_sec + kSettledSeconds;
    return &listing;
  }

  static bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }

  static struct timespec ModifiedTime(const std::string& host_dir) {
    struct stat st {};
    return stat(host_dir.c_str(), &st) == 0 ? st.st_mtim : timespec{};
  }

  static bool HostHasName(const std::string& host_dir, const std::string& dos_name) {
    std::string lower = dos_name;
    for (char& c : lower) c = static_cast<char>(LowerCp437(static_cast<uint8_t>(c)));
    struct stat st {};
    return lstat((host_dir + "/" + HostFormOf(dos_name)).c_str(), &st) == 0 ||
           lstat((host_dir + "/" + HostFormOf(lower)).c_str(), &st) == 0;
  }

  // Applies an own change (an entry removed by its host name and/or one
  // added by its DOS name) to a directory's names. Made while the
  // listing was current (the directory showed `before`), it keeps the
  // listing current; otherwise the listing is read again at its next use.
  void NoteChange(const std::string& host_dir, const struct timespec& before,
                  const std::string& removed, const std::string& added) {
    auto found = listings_.find(host_dir);
    if (found == listings_.end()) return;
    Listing& listing = found->second;
    struct stat st {};
    const bool current = listing.read && SameTime(listing.modified, before) &&
                         stat(host_dir.c_str(), &st) == 0 &&
                         (added.empty() || !listing.dosToHost.count(added));
    if (!current) {
      listing.modified = timespec{};
      listing.ownChanges = false;
      return;
    }
    if (!removed.empty()) {
      auto it = listing.hostToDos.find(removed);
      if (it != listing.hostToDos.end()) {
        listing.dosToHost.erase(it->second);
        listing.hostToDos.erase(it);
      }
    }
    if (!added.empty()) {
      const std::string host_name = HostFormOf(added);
      listing.dosToHost[added] = host_name;
      listing.hostToDos[host_name] = added;
    }
    listing.modified = st.st_mtim;
    listing.settled = false;
    listing.ownChanges = true;
  }

  // Brings the names up to date: entries that went lose theirs, names kept
  // from earlier readings stay, new entries get their valid 8.3 name in
  // byte order where it is free, the others an alias.
  bool Rescan(const std::string& host_dir, Listing& listing) {
    DIR* dir = opendir(host_dir.c_str());
    if (dir == nullptr) return false;
    std::vector<std::string> present;
    std::vector<std::string> fresh;
    while (dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      (listing.hostToDos.count(name) ? present : fresh).emplace_back(name);
    }
    closedir(dir);
    if (present.size() != listing.hostToDos.size()) {
      const std::set<std::string> still(present.begin(), present.end());
      for (auto it = listing.hostToDos.begin(); it != listing.hostToDos.end();) {
        if (still.count(it->first)) {
          ++it;
        } else {
          listing.dosToHost.erase(it->second);
          it = listing.hostToDos.erase(it);
        }
      }
    }
    if (fresh.empty()) return true;
    std::sort(fresh.begin(), fresh.end());
    std::vector<std::string> need_alias;
    for (const auto& name : fresh) {
      if (!Visible(host_dir, name)) continue;
      const std::optional<std::string> dos_name = DosFormOf(name);
      if (dos_name && IsValid83(*dos_name, false) && !listing.dosToHost.count(*dos_name)) {
        listing.dosToHost[*dos_name] = name;
        listing.hostToDos[name] = *dos_name;
      } else {
        need_alias.push_back(name);
      }
    }
    for (const auto& name : need_alias) {
      for (unsigned number = 1;; ++number) {
        const std::string alias = ShortAlias(name, number);
        if (!listing.dosToHost.count(alias)) {
          listing.dosToHost[alias] = name;
          listing.hostToDos[name] = alias;
          break;
        }
      }
    }
    return true;
  }

  // The host name behind a DOS name. A name known from an earlier reading
  // keeps its entry while that exists; only an unknown name needs the
  // directory read again.
  std::optional<std::string> HostNameOf(const std::string& host_dir, const std::string& dos_name) {
    for (bool fresh : {false, true}) {
      Listing* listing = ListingOf(host_dir, fresh, &dos_name);
      if (listing == nullptr) return std::nullopt;
      auto it = listing->dosToHost.find(dos_name);
      struct stat st {};
      if (it != listing->dosToHost.end() &&
          lstat((host_dir + "/" + it->second).c_str(), &st) == 0) {
        return it->second;
      }
    }
    return std::nullopt;
  }

  // The host path of an existing entry, which must lie inside the drive.
  DosError Lookup(const VolumePath& path, std::string& host, bool& is_dir) {
    if (DosError error = CheckMedium()) return error;
    std::string current = root_;
    for (size_t i = 0; i < path.size(); ++i) {
      const bool last = i + 1 == path.size();
      const DosError missing = last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
      const std::optional<std::string> name = HostNameOf(current, path[i]);
      if (!name) return missing;
      current += "/" + *name;
      if (!IsInside(root_, RealPath(current))) return missing;
      struct stat st {};
      if (stat(current.c_str(), &st) != 0) return missing;
      if (!last && !S_ISDIR(st.st_mode)) return dos_error::kPathNotFound;
      if (last && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return missing;
      is_dir = S_ISDIR(st.st_mode);
    }
    if (path.empty()) is_dir = true;
    host = current;
    return dos_error::kNone;
  }

  // The host directory that holds a path's last component.
  DosError LookupParent(const VolumePath& path, std::string& parent) {
    if (path.empty()) return dos_error::kAccessDenied;
    bool is_dir = false;
    const DosError error = Lookup(VolumePath(path.begin(), path.end() - 1), parent, is_dir);
    if (error == dos_error::kDriveNotReady) return error;
    if (error != dos_error::kNone || !is_dir) return dos_error::kPathNotFound;
    return dos_error::kNone;
  }

  bool Describe(const std::string& host_dir, const std::string& host_name,
                const std::string& dos_name, DirEntryInfo& entry) {
    const std::string path = host_dir + "/" + host_name;
    struct stat lst {};
    if (lstat(path.c_str(), &lst) != 0) return false;
    if (S_ISLNK(lst.st_mode) && !Visible(host_dir, host_name)) return false;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    const bool directory = S_ISDIR(st.st_mode);
    if (!directory && !S_ISREG(st.st_mode)) return false;
    entry.name = dos_name;
    entry.attributes = StoredBits(-1, path).value_or(DefaultBits(host_name, directory));
    if (directory) entry.attributes |= attr::kDirectory;
    if (!(st.st_mode & S_IWUSR)) entry.attributes |= attr::kReadOnly;
    entry.dateTime = DosDateTimeFromHost(st.st_mtime);
    entry.size = directory ? 0 : static_cast<uint64_t>(st.st_size);
    return true;
  }

  std::string configuredRoot_;
  std::string root_;
  std::map<std::string, Listing> listings_;
};

}  // namespace

std::string ShortAlias(const std::string& host_name, unsigned number) {
  std::string name = host_name;
  name.erase(0, name.find_first_not_of('.'));
  const size_t dot = name.rfind('.');
  std::string base = CleanAliasPart(name.substr(0, dot));
  std::string extension =
      dot == std::string::npos ? std::string() : CleanAliasPart(name.substr(dot + 1));
  if (base.empty()) base = "_";
  if (extension.size() > 3) extension.resize(3);
  const std::string tail = "~" + std::to_string(number);
  if (base.size() + tail.size() > 8) base.resize(8 - std::min<size_t>(tail.size(), 7));
  return base + tail + (extension.empty() ? "" : "." + extension);
}

std::unique_ptr<Volume> MakeDirectoryVolume(const std::string& host_root) {
  return std::make_unique<DirectoryVolume>(host_root);
}

}  // namespace frx::platform
