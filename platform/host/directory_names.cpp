/*
 * Keeps a two-way table between the names in a host directory and the 8.3 names DOS sees for them.
 * Refresh compares the table with the directory's stat and rescans when it may be out of date; the
 * lookups then answer from memory, so Refresh has to come first. NoteChange carries a known
 * addition or removal into the table without a rescan. Names survive a successful rescan, so an
 * alias stays with its file, and attribute bits are cached beside them.
 */
#include "platform/host/directory_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_path.h"

namespace frx::platform {
namespace {

// A directory whose modification time is this close to the clock may still
// change within the same time stamp, so its listing is read again.
constexpr time_t kSettledSeconds = 2;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Works on UTF-8 bytes, so a two-byte character such as é becomes two underscores.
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

// Whether the directory holds an entry under the host name the drive
// would give the DOS name.
bool HostHasName(int dir_fd, const std::string& dos_name) {
  struct stat st {};
  return fstatat(dir_fd, HostFormOf(dos_name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

// "Long File Name.html" with number 1 gives "LONGFI~1.HTM", and with number 10 "LONGF~10.HTM": the
// base shrinks as the tail grows. Leading dots go first, so ".bashrc" is all base and gives
// "BASHRC~1"; a name of dots alone gives "_~1".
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

// Only converts and uppercases; the result may still be no valid 8.3 name, which Rescan checks for
// itself.
std::optional<std::string> DosFormOf(const std::string& host_name) {
  std::string text;
  if (!Cp437FromUtf8(host_name, text)) return std::nullopt;
  for (char& c : text) c = static_cast<char>(UpperCp437(static_cast<uint8_t>(c)));
  return text;
}

std::string HostFormOf(const std::string& dos_name) { return Utf8FromCp437(dos_name); }

// Compares whole seconds: a stamp of 100 is settled once the clock reads 103.
bool Settled(const struct timespec& stamp) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec > stamp.tv_sec + kSettledSeconds;
}

bool DirectoryNames::Refresh(int dir_fd, const struct stat& st, const std::string* missing_name,
                             const EntryFilter& visible) {
  const bool same =
      read_ && device_ == st.st_dev && inode_ == st.st_ino && SameTime(modified_, st.st_mtim);
  if (same && settled_) return true;
  // After a noted change the listing is unsettled, yet a caller asking about one absent name needs
  // no rescan: a single stat of its host form is enough, and the answer is remembered for the next
  // such question.
  if (same && ownChanges_ && missing_name != nullptr &&
      (ConfirmedMissing(*missing_name) || !HostHasName(dir_fd, *missing_name))) {
    confirmedMissing_ = *missing_name;
    return true;
  }
  confirmedMissing_.clear();
  // A failed scan drops the whole table, kept names included, rather than answer from a partial
  // one.
  if (!Rescan(dir_fd, visible)) {
    *this = DirectoryNames();
    return false;
  }
  read_ = true;
  ownChanges_ = false;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  modified_ = st.st_mtim;
  // Judged only at a rescan, so a listing read too soon is read again by a later Refresh.
  settled_ = Settled(st.st_mtim);
  return true;
}

// The pointer leads into the table, so use it before the next Refresh or NoteChange.
const std::string* DirectoryNames::HostName(const std::string& dos_name) const {
  auto it = dosToHost_.find(dos_name);
  return it == dosToHost_.end() ? nullptr : &it->second;
}

// Null means the bits must be read again; a pointer to an empty optional means they were read and
// there were none. The inode guards against another file under the same name, and the change time
// against altered metadata.
const std::optional<uint8_t>* DirectoryNames::KnownBits(const std::string& host_name,
                                                        const struct stat& st) const {
  auto it = hostToDos_.find(host_name);
  if (it == hostToDos_.end() || !it->second.bitsRead || it->second.inode != st.st_ino ||
      !SameTime(it->second.changed, st.st_ctim)) {
    return nullptr;
  }
  return &it->second.bits;
}

void DirectoryNames::KeepBits(const std::string& host_name, const struct stat& st,
                              const std::optional<uint8_t>& bits) {
  auto it = hostToDos_.find(host_name);
  if (it == hostToDos_.end()) return;
  it->second.bitsRead = true;
  it->second.bits = bits;
  it->second.inode = st.st_ino;
  it->second.changed = st.st_ctim;
}

void DirectoryNames::NoteChange(const struct timespec& before, const struct stat* after,
                                const std::string& removed_host, const std::string& added_dos) {
  confirmedMissing_.clear();
  // The stamp from before the change must equal the table's, or something else changed the
  // directory too.
  const bool current = read_ && SameTime(modified_, before) && after != nullptr &&
                       (added_dos.empty() || !dosToHost_.count(added_dos));
  if (!current) {
    // A cleared stamp makes the next Refresh rescan, while the names stay for Rescan to keep.
    modified_ = timespec{};
    ownChanges_ = false;
    return;
  }
  if (!removed_host.empty()) {
    auto it = hostToDos_.find(removed_host);
    if (it != hostToDos_.end()) {
      dosToHost_.erase(it->second.dos);
      hostToDos_.erase(it);
    }
  }
  if (!added_dos.empty()) Name(added_dos, HostFormOf(added_dos));
  modified_ = after->st_mtim;
  // Another change could still fall within the same time stamp.
  settled_ = false;
  ownChanges_ = true;
}

void DirectoryNames::Name(const std::string& dos_name, const std::string& host_name) {
  dosToHost_[dos_name] = host_name;
  Known known;
  known.dos = dos_name;
  hostToDos_[host_name] = std::move(known);
}

// Entries that went lose their names, names kept from earlier readings
// stay, new entries get their valid 8.3 name in byte order where it is
// free and names no device, the others an alias.
bool DirectoryNames::Rescan(int dir_fd, const EntryFilter& visible) {
  // Opening "." anew gives the scan its own read position, and closedir leaves dir_fd open.
  const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  std::vector<std::string> present;
  std::vector<std::pair<std::string, unsigned char>> fresh;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (hostToDos_.count(name)) {
      present.emplace_back(name);
    } else {
      fresh.emplace_back(name, entry->d_type);
    }
  }
  closedir(dir);
  // Every present name came from the table, so equal counts mean that nothing went.
  if (present.size() != hostToDos_.size()) {
    const std::set<std::string> still(present.begin(), present.end());
    for (auto it = hostToDos_.begin(); it != hostToDos_.end();) {
      if (still.count(it->first)) {
        ++it;
      } else {
        dosToHost_.erase(it->second.dos);
        it = hostToDos_.erase(it);
      }
    }
  }
  // Makes names independent of readdir's order: "README" sorts before "readme", keeps its name,
  // and the other becomes "README~1".
  std::sort(fresh.begin(), fresh.end());
  std::vector<std::string> need_alias;
  for (const auto& [name, type] : fresh) {
    if (!visible(name, type)) continue;
    const std::optional<std::string> dos_name = DosFormOf(name);
    // A device name would open the device on DOS, never the file.
    if (dos_name && IsValid83(*dos_name, false) && !IsDeviceName(*dos_name) &&
        !dosToHost_.count(*dos_name)) {
      Name(*dos_name, name);
    } else {
      need_alias.push_back(name);
    }
  }
  // Aliases wait until all real names are placed, so a new file really called "LONGFI~1.TXT" keeps
  // that name and a long one moves on to "~2".
  for (const auto& name : need_alias) {
    for (unsigned number = 1;; ++number) {
      const std::string alias = ShortAlias(name, number);
      if (!dosToHost_.count(alias)) {
        Name(alias, name);
        break;
      }
    }
  }
  return true;
}

}  // namespace frx::platform
