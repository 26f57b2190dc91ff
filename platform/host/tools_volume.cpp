/*
 * Provides the tools drive: a volume that lays a fixed set of read-only virtual programs over a
 * host directory, and the code that runs the host program behind one of them. Each volume call
 * first asks whether the path names a virtual program, and otherwise passes to a directory volume
 * over the home directory. That inner volume is made on first use, and calls that need somewhere
 * to write may create the directory itself. RunToolProgram takes the other route: it checks the
 * program's name, splits the DOS command tail into arguments, and spawns the host program, waiting
 * for its exit code.
 */
#include "platform/host/tools_volume.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/dos_date_time.h"
#include "platform/host/host_errors.h"
#include "platform/process.h"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace frx::platform {
namespace {

// The virtual programs have no host file to take a time from, so all of them, and the root when
// there is no home directory, share this date.
constexpr uint32_t kToolsDateTime = PackDosDateTime({2026, 1, 1, 0, 0, 0});
constexpr uint8_t kToolsAttributes = attr::kReadOnly;
constexpr uint32_t kFreeSpaceClusterSize = 4096;

struct VirtualProgram {
  const char* name;
  const char* content;
};

// The text ends with 0x1A, the DOS end-of-text character. It belongs to the content, so it counts
// in the size and is returned by reads.
constexpr VirtualProgram kPrograms[] = {
    {kProgramName, "FRX: the program itself, run from the host.\r\n\x1A"},
    {kFormatProgramName, "FORMAT: runs the host program frx-format.\r\n\x1A"},
};

// Only the first component is compared, so a path leading below a program, such as {name, "X"},
// matches too. Callers that tell the two apart check path.size() > 1. The root is the empty path
// and matches nothing.
const VirtualProgram* FindProgram(const VolumePath& path) {
  if (path.empty()) return nullptr;
  for (const auto& program : kPrograms) {
    if (path[0] == program.name) return &program;
  }
  return nullptr;
}

// The size comes from the same text that Open hands to FixedFile, so a listing and the opened file
// agree.
DirEntryInfo EntryOf(const VirtualProgram& program) {
  return {program.name,
          kToolsAttributes,
          kToolsDateTime,
          static_cast<uint64_t>(std::strlen(program.content)),
          {}};
}

// A virtual program's bytes, open for reading only.
class FixedFile : public VolumeFile {
 public:
  explicit FixedFile(std::string content) : content_(std::move(content)) {}
  DosError Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    got = 0;
    if (closed_) return dos_error::kInvalidHandle;
    // Seek accepts any position, so it may lie past the end. The read then succeeds with got at 0,
    // which is how end of file is told. Near the end the count is cut: 100 bytes asked for at 10
    // before the end give 10. The test also keeps the subtraction below from wrapping.
    if (position_ < content_.size()) {
      got = static_cast<uint32_t>(std::min<uint64_t>(count, content_.size() - position_));
      std::memcpy(buffer, content_.data() + position_, got);
      position_ += got;
    }
    return dos_error::kNone;
  }
  DosError Write(const uint8_t*, uint32_t, uint32_t& written) override {
    written = 0;
    // A closed file reports the invalid handle first; access is denied only while the file is
    // open.
    return closed_ ? dos_error::kInvalidHandle : dos_error::kAccessDenied;
  }
  DosError Seek(uint64_t position) override {
    if (closed_) return dos_error::kInvalidHandle;
    position_ = position;
    return dos_error::kNone;
  }
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return content_.size(); }
  DosError Truncate() override {
    return closed_ ? dos_error::kInvalidHandle : dos_error::kAccessDenied;
  }
  DosError GetDateTime(uint32_t& date_time) override {
    if (closed_) return dos_error::kInvalidHandle;
    date_time = kToolsDateTime;
    return dos_error::kNone;
  }
  DosError SetDateTime(uint32_t) override {
    return closed_ ? dos_error::kInvalidHandle : dos_error::kAccessDenied;
  }
  DosError Commit() override { return closed_ ? dos_error::kInvalidHandle : dos_error::kNone; }

  DosError Close() override {
    // Closing only sets a flag, so a second Close, or any later read or seek, gets an invalid
    // handle.
    if (closed_) return dos_error::kInvalidHandle;
    closed_ = true;
    return dos_error::kNone;
  }

 private:
  std::string content_;
  uint64_t position_ = 0;
  bool closed_ = false;
};

bool IsDirectory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory counts as one. A failing stat, for
  // whatever reason, counts as no directory.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p, private to the user as configuration directories are.
bool MakeDirectories(const std::string& path) {
  if (path.empty() || IsDirectory(path)) return true;
  // Parents are made first by recursion. For /a/b/c with only /a present, the call for /a/b finds
  // /a, makes /a/b, and then /a/b/c is made. slash > 0 stops the recursion below the root.
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) {
    return false;
  }
  // EEXIST is no failure if a directory is there now: another process may have made it since the
  // check, or a trailing slash may have had the recursion make it already.
  return mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsDirectory(path));
}

// Reads never create the home directory; Create, MakeDir and GetFree may. Until it exists the
// drive still works and shows just the virtual programs.
class ToolsVolume : public Volume {
 public:
  explicit ToolsVolume(std::string home) : home_(std::move(home)) {}

  DosError CheckMedium() override { return dos_error::kNone; }

  DosError List(const VolumePath& dir, std::vector<DirEntryInfo>& entries) override {
    entries.clear();
    if (FindProgram(dir)) return dos_error::kPathNotFound;
    Volume* inner = Inner(false);
    // Below the root there are no virtual programs, so the inner volume answers alone.
    if (!dir.empty()) return inner ? inner->List(dir, entries) : dos_error::kPathNotFound;
    if (inner) {
      DosError error = inner->List(dir, entries);
      if (error != dos_error::kNone) return error;
      // The virtual programs hide host files of the same names.
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [](const DirEntryInfo& e) { return FindProgram({e.name}); }),
                    entries.end());
    }
    // Added after the host files of the same names are gone, so each program is listed once.
    for (const auto& program : kPrograms) entries.push_back(EntryOf(program));
    return dos_error::kNone;
  }

  // The programs of the drive are no host files: none is any other file.
  DosError Identify(const VolumePath& path, FileKey& key) override {
    if (FindProgram(path)) return dos_error::kFileNotFound;
    if (Volume* inner = Inner(false)) return inner->Identify(path, key);
    return Missing(path);
  }

  DosError Stat(const VolumePath& path, DirEntryInfo& entry) override {
    if (const VirtualProgram* program = FindProgram(path)) {
      // A longer path treats the program as a directory, which it is not.
      if (path.size() > 1) return dos_error::kPathNotFound;
      entry = EntryOf(*program);
      return dos_error::kNone;
    }
    if (Volume* inner = Inner(false)) return inner->Stat(path, entry);
    // The root must exist even when the home directory does not, so its entry is made up here.
    if (path.empty()) {
      entry = {"", attr::kDirectory, kToolsDateTime, 0, {}};
      return dos_error::kNone;
    }
    return Missing(path);
  }

  DosError Open(const VolumePath& path, uint8_t mode, std::unique_ptr<VolumeFile>& file) override {
    if (const VirtualProgram* program = FindProgram(path)) {
      if (path.size() > 1) return dos_error::kPathNotFound;
      // The low three bits of the mode hold the access wanted; the others are ignored for a
      // virtual program. Anything but plain reading is refused.
      if ((mode & 0x07) != open_mode::kRead) return dos_error::kAccessDenied;
      file = std::make_unique<FixedFile>(program->content);
      return dos_error::kNone;
    }
    Volume* inner = Inner(false);
    return inner ? inner->Open(path, mode, file) : Missing(path);
  }

  DosError Create(const VolumePath& path, uint8_t attributes,
                  std::unique_ptr<VolumeFile>& file) override {
    // RefuseProgram returns kNone, which tests false, for paths that name no program, so the body
    // runs only on a refusal.
    if (DosError refused = RefuseProgram(path)) return refused;
    // The first file created on the drive brings the home directory into being. If that fails the
    // caller sees access denied.
    Volume* inner = Inner(true);
    return inner ? inner->Create(path, attributes, file) : dos_error::kAccessDenied;
  }

  DosError Remove(const VolumePath& path) override {
    if (DosError refused = RefuseProgram(path)) return refused;
    Volume* inner = Inner(false);
    return inner ? inner->Remove(path) : Missing(path);
  }

  DosError Rename(const VolumePath& from, const VolumePath& to) override {
    if (DosError refused = RefuseProgram(from)) return refused;
    // The target is checked as well, since a host file renamed to a program's name would be hidden
    // behind it.
    if (DosError refused = RefuseProgram(to)) return refused;
    Volume* inner = Inner(false);
    return inner ? inner->Rename(from, to) : Missing(from);
  }

  DosError MakeDir(const VolumePath& path) override {
    if (DosError refused = RefuseProgram(path)) return refused;
    Volume* inner = Inner(true);
    return inner ? inner->MakeDir(path) : dos_error::kAccessDenied;
  }

  DosError RemoveDir(const VolumePath& path) override {
    // A program is not a directory, so the answer is path not found and not the access denied of
    // RefuseProgram.
    if (FindProgram(path)) return dos_error::kPathNotFound;
    Volume* inner = Inner(false);
    return inner ? inner->RemoveDir(path) : dos_error::kPathNotFound;
  }

  DosError SetAttributes(const VolumePath& path, uint8_t attributes) override {
    if (DosError refused = RefuseProgram(path)) return refused;
    Volume* inner = Inner(false);
    return inner ? inner->SetAttributes(path, attributes) : Missing(path);
  }

  DosError GetFree(DiskFree& free) override {
    // Free space is that of the file system below the home directory, so the directory is created
    // if need be to have something to ask. The fallback is used only when that fails.
    if (Volume* inner = Inner(true)) return inner->GetFree(free);
    free = DiskFree{};
    free.bytesPerCluster = kFreeSpaceClusterSize;
    return dos_error::kNone;
  }

  DosError GetGeometry(DiskGeometry&) override { return dos_error::kGeneralFailure; }

  uint16_t ReadSectors(uint32_t, uint16_t, uint8_t*) override { return kNoSectors; }
  uint16_t WriteSectors(uint32_t, uint16_t, const uint8_t*) override { return kNoSectors; }

  DosError FindLabel(std::string&) override { return dos_error::kNoMoreFiles; }
  DosError DeleteLabel() override { return dos_error::kNoMoreFiles; }
  DosError CreateLabel(const std::string&) override { return dos_error::kAccessDenied; }

  bool DefaultRemovable() const override { return false; }

  std::string HostPath(const VolumePath& path) override {
    // A virtual program has no host file, and the empty string says so, as it does when there is
    // no home directory.
    if (FindProgram(path)) return {};
    Volume* inner = Inner(false);
    return inner ? inner->HostPath(path) : std::string();
  }

 private:
  // Like a directory drive: no sectors to read or write.
  static constexpr uint16_t kNoSectors = critical_error::kGeneralFailure + 1;

  static DosError Missing(const VolumePath& path) {
    // In the root it is the file that is missing: {"A.TXT"} gives file not found. For {"SUB",
    // "A.TXT"} the directory SUB is missing already, so the path is not found.
    return path.size() <= 1 ? dos_error::kFileNotFound : dos_error::kPathNotFound;
  }

  static DosError RefuseProgram(const VolumePath& path) {
    if (!FindProgram(path)) return dos_error::kNone;
    return path.size() > 1 ? dos_error::kPathNotFound : dos_error::kAccessDenied;
  }

  // The directory drive over home; made (with home) only when create is set.
  Volume* Inner(bool create) {
    // Once made, the inner volume is kept for the life of this object, which owns it. A null
    // result is not remembered, so a home directory that appears later is picked up by the next
    // call. With create false an existing directory is still opened.
    if (inner_) return inner_.get();
    if (!IsDirectory(home_) && !(create && MakeDirectories(home_))) return nullptr;
    inner_ = MakeDirectoryVolume(home_);
    return inner_.get();
  }

  std::string home_;
  std::unique_ptr<Volume> inner_;
};

// While a program runs, the keyboard's interrupt and quit signals are its
// own, as DOS takes a program's break handling out while its child runs:
// this process ignores them and puts its handling back afterwards. The
// child starts with them at their defaults, unless whoever started this
// process had them ignored.
class KeyboardSignalsHandedOver {
 public:
  // The old handling is saved in the same call that sets the new one, and this must happen before
  // the spawn, or a Ctrl-C in between could end this process.
  KeyboardSignalsHandedOver() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &ignore, &saved_[i]);
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this set the child would inherit the
    // SIG_IGN installed above. Signals that were already ignored before are left out and stay
    // ignored in the child.
    for (size_t i = 0; i < kCount; ++i)
      if (saved_[i].sa_handler != SIG_IGN) sigaddset(&defaults, kSignals[i]);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  ~KeyboardSignalsHandedOver() {
    posix_spawnattr_destroy(&attributes_);
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }
  // A copy would destroy the attributes and restore the signals a second time.
  KeyboardSignalsHandedOver(const KeyboardSignalsHandedOver&) = delete;
  KeyboardSignalsHandedOver& operator=(const KeyboardSignalsHandedOver&) = delete;

  // The spawn attributes that give the child its signal dispositions.
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  static constexpr size_t kCount = 2;
  static constexpr int kSignals[kCount] = {SIGINT, SIGQUIT};
  struct sigaction saved_[kCount] {};
  posix_spawnattr_t attributes_{};
};

// The process's environment with the variables of changes set to their values.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // Variables about to be replaced are left out, so a name does not appear twice. For an entry
    // without an equals sign, find returns npos and the whole text is taken as the name.
    if (changes.count(text.substr(0, text.find('='))) == 0) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

DosError Spawn(const std::string& executable, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& changes, uint16_t& exit_code) {
  std::vector<std::string> argv_text;
  argv_text.push_back(executable);
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into argv_text, so pointers are taken only once that vector is complete: growing
  // it could move the strings. The environment below follows the same order, and both vectors must
  // live until posix_spawn returns.
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_text = ChildEnvironment(changes);
  std::vector<char*> environment;
  for (std::string& text : environment_text) environment.push_back(text.data());
  environment.push_back(nullptr);

  // Lives until the function returns, so the signals are handed over before the child starts and
  // taken back only after waitpid has seen it end, on the error paths too.
  const KeyboardSignalsHandedOver handed_over;
  pid_t pid = 0;
  // posix_spawn returns the error itself and does not report it through errno. It uses the path as
  // given, with no search along PATH.
  int error = posix_spawn(&pid, executable.c_str(), nullptr, handed_over.attributes(), argv.data(),
                          environment.data());
  if (error != 0) {
    return error == ENOENT ? dos_error::kFileNotFound : DosErrorFromErrno(error);
  }
  int status = 0;
  // A signal handled by this process can interrupt the wait; it is then repeated, or the child
  // would be left unreaped and its exit code lost.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return dos_error::kGeneralFailure;
  }
  if (WIFEXITED(status)) {
    exit_code = static_cast<uint16_t>(WEXITSTATUS(status));
  } else {
    // A child ended by a signal has no exit code of its own, so the signal number is added to
    // kSignalExitBase.
    exit_code = static_cast<uint16_t>(kSignalExitBase + WTERMSIG(status));
  }
  return dos_error::kNone;
}

}  // namespace

std::unique_ptr<Volume> MakeToolsVolume(const std::string& home) {
  return std::make_unique<ToolsVolume>(home);
}

std::map<std::string, std::string> DosEnvironment(const std::map<std::string, std::string>& host,
                                                  const std::string& dos_path) {
  std::map<std::string, std::string> environment = host;
  // The host's PATH means nothing to a DOS program, so the DOS one replaces it in the copy. The
  // other variables pass through unchanged.
  environment["PATH"] = dos_path;
  return environment;
}

// Blanks separate arguments except inside quotes, and the quotes themselves are dropped: A: /V:"MY
// DISK" gives "A:" and "/V:MY DISK". An unclosed quote runs to the end of the tail.
std::vector<std::string> SplitCommandTail(const std::string& tail) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (char ch : tail) {
    if (ch == '"') {
      quoted = !quoted;
      // Set on the quote itself so that "" yields an empty argument instead of vanishing.
      in_argument = true;
    } else if ((ch == ' ' || ch == '\t') && !quoted) {
      if (in_argument) arguments.push_back(current);
      current.clear();
      in_argument = false;
    } else if (ch == '\r' && !quoted) {
      break;  // the end of a DOS command tail
    } else {
      current += ch;
      in_argument = true;
    }
  }
  // The last argument has no blank after it to store it, so it is added here.
  if (in_argument) arguments.push_back(current);
  return arguments;
}

std::string ProgramsDirectory() {
  char buffer[PATH_MAX];
  // readlink does not end the text with a zero byte, so the string is built from the length
  // returned. If the link cannot be read, the current directory is used.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.find_last_of('/');
  // For a program directly in the root the slash is at 0, and cutting there would leave an empty
  // path.
  return slash == 0 ? "/" : path.substr(0, slash);
}

DosError RunToolProgram(char tools_letter, const std::string& program, const std::string& tail,
                        const std::string& programs_directory, uint16_t& exit_code,
                        const std::map<std::string, std::string>& changes) {
  // The one path accepted is the format program in the root of the tools drive. Only the given
  // name is upper-cased for the comparison, so tools_letter has to be a capital already.
  // kProgramName is not run from here and gives file not found.
  std::string format_path = std::string(1, tools_letter) + ":\\" + kFormatProgramName;
  std::string name = program;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // characters above 0x7F can have as plain char.
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (name != format_path) return dos_error::kFileNotFound;
  return Spawn(programs_directory + "/" + kFormatHostProgram, SplitCommandTail(tail), changes,
               exit_code);
}

}  // namespace frx::platform
