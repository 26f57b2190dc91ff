/*
 * Carries out the file, directory, console and disk calls of the emulated DOS on a set of mounted
 * volumes. A call that takes a path resolves it to a drive and components, then hands the work to
 * that drive's volume; a call that takes a handle looks up the open file that an earlier open or
 * create put in a shared table. Held-back writes are flushed before waits for keys, program runs
 * and removals, so that order matters. A pending break, or the end of input in a wait for a key,
 * leaves by an exception instead of an error code.
 */
#include "platform/dos/emulated_dos.h"

#include <array>
#include <utility>

#include "platform/byte_order.h"
#include "platform/dos/dos_path.h"
#include "platform/drive_parameter_block.h"
#include "platform/process.h"

namespace frx::platform {
namespace {

constexpr uint16_t kFirstFileHandle = 5;  // 3 and 4 are the serial and printer devices
constexpr uint16_t kHandleLimit = 255;
constexpr size_t kMaxDirectoryText = 64;  // "\DIR\..." of a current directory
constexpr uint16_t kTrueVersionCallFrom = 0x0500;
// The two majors bound a half-open range: 4 to 9 refuse the classic absolute disk call on a large
// partition, 3 and 10 do not.
constexpr uint16_t kPacketFormFromMajor = 4;
constexpr uint16_t kPacketFormBelowMajor = 10;
constexpr uint32_t kClassicSectorLimit = 0xFFFF;
constexpr uint16_t kConcurrentDosCall = 0x4451;
constexpr uint8_t kNoDesqview = 0xFF;

constexpr char kInputEnded[] = "\r\nInput ended while a question was waiting; stopping.\r\n";
constexpr char kInterrupted[] = "\r\nInterrupted; stopping.\r\n";

// A directory drive has no sectors; its block is made up from its free
// space so that its numbers stay plausible (cluster count held below 65535).
constexpr uint16_t kMadeUpSectorSize = 512;
constexpr uint8_t kMadeUpMaxSectorsPerCluster = 128;
constexpr uint32_t kMadeUpMaxClusters = 65534;
// Its root grows as the host directory does: no fixed number of entries,
// as a FAT32 root.
constexpr uint16_t kMadeUpRootEntries = 0;
constexpr uint16_t kMadeUpRootSectors = kMadeUpRootEntries * 32 / kMadeUpSectorSize;
constexpr uint8_t kFixedDiskMedia = 0xF8;

// A version value with the major in the high byte, in register order (AL
// or BL the major).
uint16_t RegisterOrder(uint16_t version) {
  // Swaps the two bytes: 3.30, held as 0x031E, becomes 0x1E03, with 3 in AL and 30 in AH.
  return static_cast<uint16_t>((version & 0xFF) << 8 | version >> 8);
}

// Builds a FAT16-like layout in disk order: one reserved sector, two FATs, an empty root and the
// data. The values depend on each other from top to bottom, so the order of the steps has to stay.
DiskGeometry MadeUpGeometry(const DiskFree& free) {
  DiskGeometry geometry;
  geometry.bytesPerSector = kMadeUpSectorSize;
  // The cluster size is rounded down to a power of two between 1 and 128 sectors: 4096 bytes give
  // 8, 3072 bytes (6 sectors) give 4, and a size of 0 still gives 1, which keeps the division
  // below from dividing by zero.
  uint32_t sectors = free.bytesPerCluster / kMadeUpSectorSize;
  uint8_t per_cluster = 1;
  while (per_cluster < kMadeUpMaxSectorsPerCluster && per_cluster * 2u <= sectors) per_cluster *= 2;
  geometry.sectorsPerCluster = per_cluster;
  const uint64_t cluster_bytes = uint64_t{per_cluster} * kMadeUpSectorSize;
  // The division and the cap are done in 64 bits, because the bytes of a large host disk do not
  // fit in 32; only the capped count is narrowed.
  geometry.clusterCount = static_cast<uint32_t>(
      std::min<uint64_t>(free.totalBytes / cluster_bytes, kMadeUpMaxClusters));
  geometry.reservedSectors = 1;
  geometry.fatCount = 2;
  geometry.rootEntries = kMadeUpRootEntries;
  // Two bytes per FAT entry, with two entries more than there are clusters, rounded up to whole
  // sectors. At the cap of 65534 clusters that is 131072 bytes, or 256 sectors, so the data begins
  // at sector 1 + 2 * 256 = 513.
  geometry.sectorsPerFat = static_cast<uint16_t>(
      ((geometry.clusterCount + 2) * 2 + kMadeUpSectorSize - 1) / kMadeUpSectorSize);
  geometry.firstRootSector =
      static_cast<uint16_t>(geometry.reservedSectors + geometry.fatCount * geometry.sectorsPerFat);
  geometry.firstDataSector = static_cast<uint16_t>(geometry.firstRootSector + kMadeUpRootSectors);
  geometry.mediaDescriptor = kFixedDiskMedia;
  geometry.totalSectors = geometry.firstDataSector + geometry.clusterCount * per_cluster;
  return geometry;
}

// One slot of the drive table; it is mounted while volume is set. The directory belongs to the
// drive, not to the program, so each drive remembers its own while another one is current.
struct Drive {
  std::unique_ptr<Volume> volume;
  bool removable = false;
  VolumePath directory;
};

// A resolved path: its drive and its components from the root.
struct Target {
  char letter = 0;
  Drive* drive = nullptr;
  VolumePath path;
  bool trailingSeparator = false;
};

// The state behind a find-first and find-next pair: a list of matches fixed when the search
// begins. Files made or deleted later do not shift the position, and an entry may be gone by the
// time it is returned.
class Search : public SearchState {
 public:
  explicit Search(std::vector<DirEntryInfo> found) : found_(std::move(found)) {}
  bool Next(FindRecord& record) {
    if (next_ >= found_.size()) return false;
    const DirEntryInfo& entry = found_[next_++];
    record.attributes = entry.attributes;
    record.dateTime = entry.dateTime;
    record.size = entry.size;
    record.name = entry.name;
    record.host = entry.host;
    return true;
  }

 private:
  std::vector<DirEntryInfo> found_;
  size_t next_ = 0;
};

// Whether a search with this mask shows the entry (names aside).
bool MaskShows(uint16_t mask, uint8_t attributes) {
  const bool label = (attributes & attr::kVolumeLabel) != 0;
  // A mask of the label bit alone is exclusive and shows labels only; with other bits beside it,
  // it adds labels to the files.
  if (mask == attr::kVolumeLabel) return label;
  if (label) return (mask & attr::kVolumeLabel) != 0;
  const uint8_t special = attr::kHidden | attr::kSystem | attr::kDirectory;
  // Hidden, system and directory entries need their own bit in the mask. Read-only and archive are
  // not looked at, so a mask of 0 still shows a read-only file.
  return (attributes & special & ~mask) == 0;
}

// True for equal paths as well. The size test comes first because std::equal reads as many
// elements of path as prefix has.
bool IsPrefix(const VolumePath& prefix, const VolumePath& path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

// Everything the calls share: the drives, the current drive and the open files, with the helpers
// that look them up. Pointers to a Drive stay valid for the life of this object, since the table
// is a fixed array.
struct EmulatedDos::State {
  // The compressor reads config.diet, not c.diet: c has been moved from by then. This relies on
  // config being declared before compressor, since members are initialized in the order of
  // declaration.
  State(DosConfig c, Console& con) : config(std::move(c)), console(con), compressor(config.diet) {}

  DosConfig config;
  Console& console;
  ResidentCompressor compressor;
  ExecHandler exec;
  std::array<Drive, 26> drives;
  char current = 'C';
  // Open files by handle, owned here. Declared after drives, so they are destroyed before the
  // volumes they came from.
  std::map<uint16_t, std::unique_ptr<VolumeFile>> files;

  // Null for a letter outside A-Z, at or past lastDrive, or without a volume, so callers may use
  // the volume of a non-null result unchecked. With lastDrive 5, A to E can be reached and F
  // cannot, even when mounted.
  Drive* DriveAt(char letter) {
    if (letter < 'A' || letter > 'Z' || letter - 'A' >= config.lastDrive) return nullptr;
    Drive& drive = drives[letter - 'A'];
    return drive.volume ? &drive : nullptr;
  }

  // Drive numbers as the drive-number calls take them: 0 current, 1 = A.
  char LetterOfNumber(uint8_t number) const {
    // Numbers past 26 give a character that is no letter, which DriveAt then refuses.
    return number == 0 ? current : static_cast<char>('A' + number - 1);
  }

  // Resolves a DOS path on a mounted drive with its medium present.
  DosError Resolve(const std::string& text, bool wildcards, Target& target,
                   DosError invalid_drive = dos_error::kPathNotFound, bool need_medium = true) {
    ParsedPath parsed;
    if (!ParseDosPath(text, parsed)) return dos_error::kPathNotFound;
    // A path without a letter takes the current drive, and a relative path starts in the directory
    // of its own drive: with D in \DOCS, "D:X" means D:\DOCS\X whichever drive is current.
    target.letter = parsed.drive != 0 ? parsed.drive : current;
    target.drive = DriveAt(target.letter);
    // Callers choose this error: most take the default, while TrueName asks for kInvalidDrive.
    if (target.drive == nullptr) return invalid_drive;
    target.trailingSeparator = parsed.trailingSeparator;
    const DosError resolved = ResolveParts(parsed, target.drive->directory, wildcards, target.path);
    // A missing medium is reported before a bad name, as before the path
    // is looked at; the drive is told where the call goes.
    if (need_medium) {
      if (DosError error = target.drive->volume->CheckMediumFor(target.path)) return error;
    }
    return resolved;
  }

  // Writes what every drive but `except` holds back: what was written
  // elsewhere reaches its disk before anything is taken away here (a
  // moved file's copy before its source goes). The first error, or 0.
  DosError FlushDrives(char except = 0) {
    DosError first = dos_error::kNone;
    for (size_t i = 0; i < drives.size(); ++i) {
      // The excepted drive is the one the caller is about to change. With the default of 0 no
      // letter matches and all mounted drives are flushed.
      if (!drives[i].volume || static_cast<char>('A' + i) == except) continue;
      const DosError error = drives[i].volume->Flush();
      // A failure does not end the loop: the remaining drives still get their flush, and later
      // errors are dropped in favour of the first.
      if (first == dos_error::kNone) first = error;
    }
    return first;
  }

  VolumeFile* FileAt(uint16_t handle) {
    auto it = files.find(handle);
    return it == files.end() ? nullptr : it->second.get();
  }

  // The file open under handle, taken out of the table (the handle is
  // free again); null when none is.
  std::unique_ptr<VolumeFile> TakeFile(uint16_t handle) {
    auto it = files.find(handle);
    if (it == files.end()) return nullptr;
    // The file must be moved out before erase, which destroys what the entry still holds. Callers
    // then own it, so it goes away when they return, whatever its close reported.
    std::unique_ptr<VolumeFile> file = std::move(it->second);
    files.erase(it);
    return file;
  }

  // Takes the lowest free number from 5 to 254, so a closed handle is the next to be given out
  // again if none below it is free.
  DosError AddHandle(std::unique_ptr<VolumeFile> file, uint16_t& handle) {
    for (uint16_t h = kFirstFileHandle; h < kHandleLimit; ++h) {
      if (!files.count(h)) {
        files[h] = std::move(file);
        handle = h;
        return dos_error::kNone;
      }
    }
    // With no number left the file is closed here, as ownership has already passed to this call
    // and the caller has nothing to close.
    file->Close();
    return dos_error::kTooManyOpenFiles;
  }

  // A break ends the program at the next DOS call, as DOS ends it at a
  // Ctrl-C: the exception unwinds the run, which cleans up on its way out.
  void CheckBreak() {
    // Without a takeBreak callback there are no breaks. A result of 0 means none is pending; any
    // other is a signal number, which also goes into the exit code.
    if (!config.takeBreak) return;
    const int signal_number = config.takeBreak();
    if (signal_number == 0) return;
    // The size less one leaves the terminating zero of the text out of the output.
    console.Write(kStdErr, reinterpret_cast<const uint8_t*>(kInterrupted), sizeof kInterrupted - 1);
    throw ProcessExit{static_cast<uint16_t>(kSignalExitBase + signal_number)};
  }

  // Checks for a break first, because a signal may be what ended the read; the exit code then
  // tells of the signal and not of missing input. It does not return, so callers need no path for
  // a negative key.
  [[noreturn]] void InputEnded() {
    CheckBreak();
    console.Write(kStdErr, reinterpret_cast<const uint8_t*>(kInputEnded), sizeof kInputEnded - 1);
    throw ProcessExit{kErrorExitCode};
  }

  // Reads keys for a read from the console handle: up to count bytes or a
  // line end (CR gives CR LF, as the console device does); 0 at end of input.
  uint32_t ReadConsole(uint8_t* buffer, uint32_t count) {
    uint32_t got = 0;
    while (got < count) {
      const int key = console.ReadKey();
      // Keys read before the end of input are still returned; the next read then reports 0 bytes.
      if (key < 0) break;
      buffer[got++] = static_cast<uint8_t>(key);
      if (key == '\r') {
        // The LF is stored only when there is room, so a CR in the last byte does not write past
        // the buffer.
        if (got < count) buffer[got++] = '\n';
        break;
      }
    }
    return got;
  }
};

EmulatedDos::EmulatedDos(DosConfig config, Console& console)
    : state_(std::make_unique<State>(std::move(config), console)) {}

EmulatedDos::~EmulatedDos() = default;

// Replaces whatever the slot held and puts the drive back at its root, since the old directory
// need not exist on the new volume. Letters are taken in either case and others are ignored. A
// letter at or past lastDrive is stored too, but path calls do not reach it.
void EmulatedDos::Mount(char letter, std::unique_ptr<Volume> volume, bool removable) {
  const char upper = UpperAscii(std::string(1, letter))[0];
  if (upper < 'A' || upper > 'Z') return;
  Drive& drive = state_->drives[upper - 'A'];
  drive.volume = std::move(volume);
  drive.removable = removable;
  drive.directory.clear();
}

// Sets both the current drive and its directory without checking either against a volume, unlike
// SelectDrive and ChangeDirectory. The components must already be in their stored 8.3 form, as
// later paths are resolved from them.
void EmulatedDos::SetCurrent(char letter, const VolumePath& directory) {
  const char upper = UpperAscii(std::string(1, letter))[0];
  if (upper < 'A' || upper > 'Z') return;
  state_->current = upper;
  state_->drives[upper - 'A'].directory = directory;
}

void EmulatedDos::SetExecHandler(ExecHandler handler) { state_->exec = std::move(handler); }

// Looks at the slot itself and not through DriveAt, so it also returns a volume mounted past
// lastDrive. The pointer is borrowed: the next Mount on that letter ends its life.
Volume* EmulatedDos::VolumeAt(char letter) {
  const char upper = UpperAscii(std::string(1, letter))[0];
  if (upper < 'A' || upper > 'Z') return nullptr;
  return state_->drives[upper - 'A'].volume.get();
}

// An empty string stands for a path that does not resolve, which includes a drive whose medium is
// missing. Wildcards are refused.
std::string EmulatedDos::HostPath(const std::string& dos_path) {
  Target target;
  if (state_->Resolve(dos_path, false, target) != dos_error::kNone) return {};
  return target.drive->volume->HostPath(target.path);
}

// --- version and system values ---

uint16_t EmulatedDos::GetVersion() { return RegisterOrder(state_->config.reportedVersion); }

uint16_t EmulatedDos::GetTrueVersion() {
  // The call exists from DOS 5 on; for a lower version 0 is returned, which callers can tell from
  // a real version.
  if (state_->config.trueVersion < kTrueVersionCallFrom) return 0;
  return RegisterOrder(state_->config.trueVersion);
}

char EmulatedDos::GetSwitchChar() { return state_->config.switchChar; }

namespace {

// DOS 2 fills only its short record: date format, a one-character currency
// symbol and the two number separators, each followed by a zero byte.
CountryRecord ShortCountryRecord(const CountryRecord& full) {
  namespace cr = country_record;
  namespace sr = short_country_record;
  // The record starts as all zeros, and this supplies the zero byte after each one-character
  // field. Only the date format is copied as two bytes; of a longer currency symbol just the first
  // character survives.
  CountryRecord record{};
  record[sr::kDateFormat] = full[cr::kDateFormat];
  record[sr::kDateFormat + 1] = full[cr::kDateFormat + 1];
  record[sr::kCurrencySymbol] = full[cr::kCurrencySymbol];
  record[sr::kThousandsSeparator] = full[cr::kThousandsSeparator];
  record[sr::kDecimalSeparator] = full[cr::kDecimalSeparator];
  return record;
}

}  // namespace

bool EmulatedDos::GetCountryInfo(CountryRecord& record) {
  if (!state_->config.countryAvailable) return false;
  // The true version decides here, not the reported one that GetVersion returns.
  record = state_->config.trueVersion < 0x0300 ? ShortCountryRecord(state_->config.country)
                                               : state_->config.country;
  return true;
}

// --- process ---

DosDate EmulatedDos::GetDate() { return state_->config.today ? state_->config.today() : DosDate{}; }

std::string EmulatedDos::GetEnvironment(const std::string& name) {
  auto it = state_->config.environment.find(name);
  return it == state_->config.environment.end() ? std::string() : it->second;
}

std::string EmulatedDos::GetCommandTail() { return state_->config.commandTail; }
std::string EmulatedDos::GetProgramPath() { return state_->config.programPath; }
uint16_t EmulatedDos::GetParentPsp() { return state_->config.parentPsp; }

DosError EmulatedDos::Exec(const std::string& program, const std::string& tail,
                           uint16_t& exit_code) {
  if (!state_->exec) return dos_error::kFileNotFound;
  // The program run may write to the drives itself.
  if (DosError error = state_->FlushDrives()) return error;
  Target target;
  if (DosError error = state_->Resolve(program, false, target)) return error;
  DirEntryInfo entry;
  // The root has no entry to look up, so an empty path is refused before Stat. A directory and a
  // failed Stat both end as kFileNotFound.
  if (target.path.empty() || target.drive->volume->Stat(target.path, entry) != dos_error::kNone ||
      (entry.attributes & attr::kDirectory)) {
    return dos_error::kFileNotFound;
  }
  // The handler gets the full path with its drive, so it does not depend on the current drive or
  // directory.
  return state_->exec(FormatDosPath(target.letter, target.path), tail, exit_code);
}

// --- keys ---

// The user may change a diskette while the program waits for a key: what
// the drives hold back is on their disks before that.
bool EmulatedDos::InputStatus() {
  state_->CheckBreak();
  state_->FlushDrives();
  return state_->console.KeyReady();
}

uint8_t EmulatedDos::ReadKey() {
  state_->CheckBreak();
  state_->FlushDrives();
  const int key = state_->console.ReadKey();
  // InputEnded throws, so a negative value never reaches the cast below, where it would look like
  // a real key.
  if (key < 0) state_->InputEnded();
  return static_cast<uint8_t>(key);
}

// Does not flush the drives, unlike the calls that ask for a key.
void EmulatedDos::Idle() {
  state_->CheckBreak();
  state_->console.Idle();
}

std::string EmulatedDos::ReadLine(size_t max_length) {
  state_->CheckBreak();
  state_->FlushDrives();
  std::string line;
  if (!state_->console.ReadLine(line, max_length)) state_->InputEnded();
  // Holds the limit even if the console hands over a longer line.
  if (line.size() > max_length) line.resize(max_length);
  return line;
}

// --- drives and directories ---

uint8_t EmulatedDos::GetCurrentDrive() { return static_cast<uint8_t>(state_->current - 'A'); }

// The answer is lastDrive whether or not the drive was selected; a caller learns the outcome by
// asking for the current drive. An unmounted number leaves the current drive as it was.
uint8_t EmulatedDos::SelectDrive(uint8_t drive) {
  if (drive < 26 && state_->DriveAt(static_cast<char>('A' + drive)) != nullptr) {
    state_->current = static_cast<char>('A' + drive);
  }
  return state_->config.lastDrive;
}

DosError EmulatedDos::GetCurrentDirectory(uint8_t drive, std::string& directory) {
  Drive* found = state_->DriveAt(state_->LetterOfNumber(drive));
  if (found == nullptr) return dos_error::kInvalidDrive;
  directory = JoinComponents(found->directory);
  return dos_error::kNone;
}

DosError EmulatedDos::ChangeDirectory(const std::string& path) {
  Target target;
  if (DosError error = state_->Resolve(path, false, target)) {
    // A bad last name is a missing directory to this call, so the error is changed to
    // kPathNotFound. The other directory calls do the same.
    return error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error;
  }
  // The one added is the leading backslash, which JoinComponents leaves out: 63 joined characters
  // just fit the limit of 64.
  if (JoinComponents(target.path).size() + 1 > kMaxDirectoryText) return dos_error::kPathNotFound;
  // The root is accepted without a lookup, as it exists on any volume and has no entry of its own.
  if (!target.path.empty()) {
    DirEntryInfo entry;
    if (target.drive->volume->Stat(target.path, entry) != dos_error::kNone ||
        !(entry.attributes & attr::kDirectory)) {
      return dos_error::kPathNotFound;
    }
  }
  // Changes the directory of the named drive only. "D:\X" given while C is current leaves C
  // current.
  target.drive->directory = target.path;
  return dos_error::kNone;
}

DosError EmulatedDos::MakeDirectory(const std::string& path) {
  Target target;
  if (DosError error = state_->Resolve(path, false, target)) {
    return error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error;
  }
  if (target.path.empty()) return dos_error::kAccessDenied;
  if (JoinComponents(target.path).size() + 1 > kMaxDirectoryText) return dos_error::kPathNotFound;
  return target.drive->volume->MakeDir(target.path);
}

DosError EmulatedDos::RemoveDirectory(const std::string& path) {
  Target target;
  if (DosError error = state_->Resolve(path, false, target)) {
    return error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error;
  }
  if (target.path.empty()) return dos_error::kAccessDenied;
  // Refuses the current directory and also its parents: with C in \A\B, neither \A\B nor \A can be
  // removed. Otherwise the drive would be left in a directory that no longer exists.
  if (IsPrefix(target.path, target.drive->directory)) return dos_error::kCurrentDirectory;
  if (DosError error = state_->FlushDrives(target.letter)) return error;
  const DosError error = target.drive->volume->RemoveDir(target.path);
  return error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error;
}

DosError EmulatedDos::TrueName(const std::string& path, std::string& result) {
  Target target;
  // Nothing on the disk is looked at, so the path need not exist and the drive may be empty.
  // Wildcards are allowed in the last part.
  if (DosError error =
          state_->Resolve(path, true, target, dos_error::kInvalidDrive, /*need_medium=*/false)) {
    return error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error;
  }
  if (!target.path.empty()) target.path.back() = ExpandPattern(target.path.back());
  result = FormatDosPath(target.letter, target.path);
  return dos_error::kNone;
}

DosError EmulatedDos::IoctlRemovable(uint8_t drive, uint8_t& answer) {
  Drive* found = state_->DriveAt(state_->LetterOfNumber(drive));
  if (found == nullptr) return dos_error::kInvalidDrive;
  // The answer is inverted against the field, as the DOS call reports 0 for a removable drive and
  // 1 for a fixed one.
  answer = found->removable ? 0 : 1;
  return dos_error::kNone;
}

// The standard handles are the console device while they are the
// terminal; redirected to a file or a pipe, they are a file.
DosError EmulatedDos::IoctlDeviceInfo(uint16_t handle, uint16_t& info) {
  info = 0;
  if (handle <= kStdErr) {
    if (state_->console.IsTerminal(handle)) {
      info = device_info::kIsDevice |
             (handle == kStdIn ? device_info::kConsoleInput : device_info::kConsoleOutput);
    }
    return dos_error::kNone;
  }
  // An open file is reported with info 0, which lacks the device bit. The handle is checked all
  // the same, so 3 and 4 are invalid here.
  return state_->FileAt(handle) == nullptr ? dos_error::kInvalidHandle : dos_error::kNone;
}

DosError EmulatedDos::GetDiskFree(uint8_t drive, DiskFree& free) {
  Drive* found = state_->DriveAt(state_->LetterOfNumber(drive));
  if (found == nullptr) return dos_error::kInvalidDrive;
  if (DosError error = found->volume->CheckMedium()) return error;
  return found->volume->GetFree(free);
}

namespace {

// The hold of a drive that cannot tell what becomes of its medium.
class UnknownFate : public MediumHold {
 public:
  MediumFate Fate() const override { return MediumFate::kUnknown; }
};

}  // namespace

std::unique_ptr<MediumHold> EmulatedDos::HoldMedium(uint8_t drive) {
  Drive* found = state_->DriveAt(state_->LetterOfNumber(drive));
  // The caller gets a hold in each case: an unknown drive, or a volume that returns none, yields
  // one that answers kUnknown. The result needs no null check.
  std::unique_ptr<MediumHold> hold = found ? found->volume->HoldMedium() : nullptr;
  if (!hold) hold = std::make_unique<UnknownFate>();
  return hold;
}

// Fills the block in the layout that the true version's major calls for. A volume that can give
// its geometry is described by it; for the others it is made up from the free space. False when
// the drive is unknown, its medium is missing or neither source answers.
bool EmulatedDos::GetDriveParameterBlock(uint8_t drive, std::vector<uint8_t>& block) {
  const char letter = state_->LetterOfNumber(drive);
  Drive* found = state_->DriveAt(letter);
  if (found == nullptr || found->volume->CheckMedium() != dos_error::kNone) return false;
  DiskGeometry geometry;
  if (found->volume->GetGeometry(geometry) != dos_error::kNone) {
    DiskFree free;
    if (found->volume->GetFree(free) != dos_error::kNone) return false;
    geometry = MadeUpGeometry(free);
  }
  const bool word_fat = dpb::WordFatCount(state_->config.trueVersion >> 8);
  // From the word-sized FAT count on, the later fields lie further back by this shift. Fields up
  // to and including sectors per FAT are written without it, the ones after it with it; a new
  // field must follow the same split.
  const size_t shift = word_fat ? dpb::kWordFatShift : 0;
  block.assign(dpb::kSize + shift, 0);
  block[dpb::kDrive] = static_cast<uint8_t>(letter - 'A');
  block[dpb::kUnit] = static_cast<uint8_t>(letter - 'A');
  Put16(block.data() + dpb::kBytesPerSector, geometry.bytesPerSector);
  // A count of 0 is taken as 1; the subtraction below would otherwise wrap to 255.
  const uint8_t per_cluster = geometry.sectorsPerCluster == 0 ? 1 : geometry.sectorsPerCluster;
  block[dpb::kHighestSectorInCluster] = static_cast<uint8_t>(per_cluster - 1);
  // Finds the base-2 logarithm, rounded down: 8 sectors per cluster give a shift of 3 and a
  // highest sector of 7.
  uint8_t cluster_shift = 0;
  while ((1u << (cluster_shift + 1)) <= per_cluster) ++cluster_shift;
  block[dpb::kClusterShift] = cluster_shift;
  Put16(block.data() + dpb::kReservedSectors, geometry.reservedSectors);
  block[dpb::kFatCount] = geometry.fatCount;
  Put16(block.data() + dpb::kRootEntries, geometry.rootEntries);
  Put16(block.data() + dpb::kFirstDataSector, geometry.firstDataSector);
  // Clusters are numbered from 2, so the highest is the count plus one: 100 clusters end at 101.
  // The value is capped to fit the word.
  Put16(block.data() + dpb::kHighestCluster,
        static_cast<uint16_t>(std::min<uint32_t>(geometry.clusterCount + 1, 0xFFFF)));
  if (word_fat) {
    Put16(block.data() + dpb::kSectorsPerFat, geometry.sectorsPerFat);
  } else {
    // The older layout has one byte for this, so a larger count is held at 255 instead of
    // wrapping: 256 would otherwise be stored as 0.
    block[dpb::kSectorsPerFat] =
        static_cast<uint8_t>(std::min<uint16_t>(geometry.sectorsPerFat, 0xFF));
  }
  Put16(block.data() + dpb::kFirstRootSector + shift, geometry.firstRootSector);
  Put32(block.data() + dpb::kDeviceHeader + shift, 0);
  block[dpb::kMediaDescriptor + shift] = geometry.mediaDescriptor;
  block[dpb::kAccessFlag + shift] = 0;
  // All bits set marks the end of the chain of blocks; each call returns a single block on its
  // own. The free count below is likewise 0xFFFF, for not known.
  Put32(block.data() + dpb::kNextBlock + shift, 0xFFFFFFFF);
  Put16(block.data() + dpb::kFreeSearchStart + shift, 0);
  Put16(block.data() + dpb::kFreeClusters + shift, 0xFFFF);
  return true;
}

// --- directory search ---

DosError EmulatedDos::FindFirst(const std::string& pattern, uint16_t attribute_mask,
                                FindRecord& record) {
  state_->CheckBreak();
  // Drops an earlier search in the same record, so that after a failure FindNext finds no state
  // and reports no more files.
  record.state.reset();
  Target target;
  if (DosError error = state_->Resolve(pattern, true, target)) {
    // A last part that can be no valid name matches nothing, which a search reports as the end of
    // its matches. A bad directory part keeps its own error.
    return error == dos_error::kFileNotFound ? dos_error::kNoMoreFiles : error;
  }
  Volume& volume = *target.drive->volume;
  VolumePath dir = target.path;
  std::string name;
  // The last component is the pattern and the rest the directory. After a trailing separator, or
  // for the root itself, there is no pattern and name stays empty.
  if (!target.trailingSeparator && !dir.empty()) {
    name = dir.back();
    dir.pop_back();
  }
  std::vector<DirEntryInfo> entries;
  const bool one_name = name.find_first_of("*?") == std::string::npos && !name.empty();
  // Only the root holds a volume label, which is no file to look up: a
  // search for one name that may mean the label reads the whole root when
  // no file of that name is there.
  const bool may_be_label = dir.empty() && (attribute_mask & attr::kVolumeLabel);
  DirEntryInfo one;
  DosError one_error = dos_error::kFileNotFound;
  if (one_name) {
    VolumePath path = dir;
    path.push_back(name);
    one_error = volume.Stat(path, one);
  }
  std::string label;
  // Asking for the label first spares a read of the whole root when there is none. When there is
  // one, the list below is read and the label has to match the name like any other entry.
  if (one_name && one_error == dos_error::kFileNotFound && may_be_label &&
      volume.FindLabel(label) != dos_error::kNone) {
    return dos_error::kNoMoreFiles;  // no file of that name and no label
  }
  if (one_name && (one_error == dos_error::kNone || !may_be_label)) {
    // A search for one name looks at that entry only.
    if (one_error == dos_error::kFileNotFound) return dos_error::kNoMoreFiles;
    if (one_error != dos_error::kNone) return one_error;
    entries.push_back(one);
  } else if (DosError error = volume.List(dir, entries)) {
    return error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error;
  }
  // Tested only after the directory was listed, so "C:\NODIR\" can still report a missing path and
  // an existing directory reports no more files.
  if (name.empty()) return dos_error::kNoMoreFiles;
  std::vector<DirEntryInfo> found;
  // The dot entries are made up here for directories other than the root, and only when the mask
  // asks for directories. They come first and must match the pattern too.
  if (!dir.empty() && (attribute_mask & attr::kDirectory)) {
    DirEntryInfo self;
    volume.Stat(dir, self);
    DirEntryInfo parent = self;
    // Below the root there is no parent entry to look up, so for a directory directly in it ".."
    // keeps the values taken from the directory itself.
    if (dir.size() > 1) volume.Stat(VolumePath(dir.begin(), dir.end() - 1), parent);
    for (const char* dots : {".", ".."}) {
      DirEntryInfo entry = std::string(dots) == "." ? self : parent;
      entry.name = dots;
      entry.attributes = attr::kDirectory;
      entry.size = 0;
      if (Matches83(entry.name, name)) found.push_back(entry);
    }
  }
  for (const auto& entry : entries) {
    // An entry found by its exact name passes through here as well: a hidden file named in full
    // stays unfound unless the mask has the hidden bit.
    if (MaskShows(attribute_mask, entry.attributes) && Matches83(entry.name, name)) {
      found.push_back(entry);
    }
  }
  auto search = std::make_shared<Search>(std::move(found));
  // The first match is taken before the state is stored, so a search without a match leaves the
  // record without a state.
  if (!search->Next(record)) return dos_error::kNoMoreFiles;
  record.state = search;
  return dos_error::kNone;
}

DosError EmulatedDos::FindNext(FindRecord& record) {
  // The cast gives null for a missing state as well as for one of another kind, and both end the
  // search. Position and list live in the state, so copies of a record that share it advance
  // together.
  auto* search = dynamic_cast<Search*>(record.state.get());
  if (search == nullptr || !search->Next(record)) return dos_error::kNoMoreFiles;
  return dos_error::kNone;
}

// --- files ---

DosError EmulatedDos::Open(const std::string& path, uint8_t mode, uint16_t& handle) {
  state_->CheckBreak();
  // Only the low three bits select the access; sharing bits above them are ignored. An invalid
  // access is reported before the path is looked at.
  const uint8_t access = mode & 0x07;
  if (access > open_mode::kReadWrite) return dos_error::kInvalidAccessCode;
  Target target;
  if (DosError error = state_->Resolve(path, false, target)) return error;
  if (target.path.empty() || target.trailingSeparator) return dos_error::kAccessDenied;
  std::unique_ptr<VolumeFile> file;
  if (DosError error = target.drive->volume->Open(target.path, access, file)) return error;
  // Opened files pass through the compressor, which may put its own file object around the
  // volume's; files from Create go into the table directly.
  return state_->AddHandle(state_->compressor.Opened(std::move(file), access), handle);
}

DosError EmulatedDos::Create(const std::string& path, uint8_t attributes, uint16_t& handle) {
  state_->CheckBreak();
  Target target;
  if (DosError error = state_->Resolve(path, false, target)) {
    return error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error;
  }
  if (target.path.empty() || target.trailingSeparator) return dos_error::kPathNotFound;
  // Asked before the volume is touched: AddHandle would notice a full table too late, when the
  // file had already been created. The difference is 250, the number of handles AddHandle can give
  // out.
  if (state_->files.size() >= kHandleLimit - kFirstFileHandle) {
    return dos_error::kTooManyOpenFiles;
  }
  std::unique_ptr<VolumeFile> file;
  const uint8_t meaningful = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kVolumeLabel |
                             attr::kDirectory | attr::kArchive;
  if (DosError error = target.drive->volume->Create(target.path, attributes & meaningful, file)) {
    return error;
  }
  return state_->AddHandle(std::move(file), handle);
}

DosError EmulatedDos::Read(uint16_t handle, uint8_t* buffer, uint32_t count, uint32_t& got) {
  state_->CheckBreak();
  got = 0;
  if (handle <= kStdErr) {
    // Reads from any standard handle take keys from the console. The result is short at a line end
    // and 0 at the end of input, and neither is an error.
    got = state_->ReadConsole(buffer, count);
    return dos_error::kNone;
  }
  VolumeFile* file = state_->FileAt(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  return file->Read(buffer, count, got);
}

DosError EmulatedDos::Write(uint16_t handle, const uint8_t* buffer, uint32_t count,
                            uint32_t& written) {
  written = 0;
  if (handle <= kStdErr) {
    // Standard input is written to standard output; only the error handle keeps its own stream. No
    // break is checked on this path, so console output is not cut off by one.
    if (count > 0) state_->console.Write(handle == kStdErr ? kStdErr : kStdOut, buffer, count);
    written = count;
    return dos_error::kNone;
  }
  state_->CheckBreak();
  VolumeFile* file = state_->FileAt(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  // A write of no bytes is the DOS way to set the end of a file at its position, not a call
  // without effect. Nothing is counted as written.
  if (count == 0) return file->Truncate();
  return file->Write(buffer, count, written);
}

DosError EmulatedDos::Seek(uint16_t handle, int64_t offset, uint8_t method, uint64_t& position) {
  if (method > seek::kFromEnd) return dos_error::kInvalidFunction;
  if (handle <= kStdErr) {
    position = 0;
    return dos_error::kNone;
  }
  VolumeFile* file = state_->FileAt(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  const int64_t base = method == seek::kFromStart      ? 0
                       : method == seek::kFromPosition ? static_cast<int64_t>(file->Position())
                                                       : static_cast<int64_t>(file->Size());
  const int64_t target = base + offset;
  // A position before the start is refused and the file stays where it was: an offset of -10 from
  // the end of a 4-byte file gives -6. Positions past the end go on to the file.
  if (target < 0) return dos_error::kSeekError;
  if (DosError error = file->Seek(static_cast<uint64_t>(target))) return error;
  position = static_cast<uint64_t>(target);
  return dos_error::kNone;
}

DosError EmulatedDos::NextData(uint16_t handle, uint64_t from, uint64_t& start, uint64_t& end) {
  // Without better knowledge the answer is that data runs from the asked position without an end.
  // The console keeps this answer, as do callers that get an invalid handle.
  start = from;
  end = UINT64_MAX;
  if (handle <= kStdErr) return dos_error::kNone;
  VolumeFile* file = state_->FileAt(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  return file->NextData(from, start, end);
}

DosError EmulatedDos::WriteZeros(uint16_t handle, uint32_t count, uint32_t& written) {
  written = 0;
  if (handle <= kStdErr) return dos_error::kAccessDenied;
  state_->CheckBreak();
  VolumeFile* file = state_->FileAt(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  // Unlike Write, a count of 0 does nothing here and does not cut the file.
  if (count == 0) return dos_error::kNone;
  return file->WriteZeros(count, written);
}

DosError EmulatedDos::Close(uint16_t handle) {
  if (handle <= kStdErr) return dos_error::kNone;
  // The handle is free from here on, even when closing the file then reports an error, so a second
  // Close on it gets kInvalidHandle.
  std::unique_ptr<VolumeFile> file = state_->TakeFile(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  return file->Close();
}

DosError EmulatedDos::CloseUnfinished(uint16_t handle) {
  // The standard handles have no file in the table and are refused, where Close accepts them and
  // does nothing.
  std::unique_ptr<VolumeFile> file = handle <= kStdErr ? nullptr : state_->TakeFile(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  return file->CloseUnfinished();
}

DosError EmulatedDos::Abandon(uint16_t handle, bool& dropped) {
  dropped = false;
  std::unique_ptr<VolumeFile> file = handle <= kStdErr ? nullptr : state_->TakeFile(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  // The result of the file's Abandon goes to the caller through dropped, not as an error; the
  // handle is gone in both cases.
  dropped = file->Abandon();
  return dos_error::kNone;
}

DosError EmulatedDos::DiskReset() { return state_->FlushDrives(); }

DosError EmulatedDos::CommitFile(uint16_t handle) {
  if (handle <= kStdErr) return dos_error::kNone;
  VolumeFile* file = state_->FileAt(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  return file->Commit();
}

DosError EmulatedDos::CommitFiles(const std::vector<uint16_t>& handles) {
  // One record is passed along to all the files, so that a file's commit can take into account the
  // media already handled for those before it.
  CommittedMedia media;
  DosError first = dos_error::kNone;
  for (uint16_t handle : handles) {
    if (handle <= kStdErr) continue;
    VolumeFile* file = state_->FileAt(handle);
    const DosError error = file == nullptr ? dos_error::kInvalidHandle : file->CommitAlong(media);
    // An invalid handle or a failed commit does not keep the later files from being committed; the
    // first error is the one returned.
    if (first == dos_error::kNone) first = error;
  }
  return first;
}

DosError EmulatedDos::GetFileDateTime(uint16_t handle, uint32_t& date_time) {
  VolumeFile* file = state_->FileAt(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  return file->GetDateTime(date_time);
}

DosError EmulatedDos::GetHostStamp(uint16_t handle, HostStamp& stamp) {
  VolumeFile* file = state_->FileAt(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  return file->GetHostStamp(stamp);
}

DosError EmulatedDos::SetFileDateTime(uint16_t handle, uint32_t date_time) {
  VolumeFile* file = state_->FileAt(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  return file->SetDateTime(date_time);
}

DosError EmulatedDos::Delete(const std::string& path) {
  state_->CheckBreak();
  Target target;
  if (DosError error = state_->Resolve(path, false, target)) return error;
  if (target.path.empty() || target.trailingSeparator) return dos_error::kAccessDenied;
  // Only the other drives are flushed. If that fails nothing is deleted, so the file stays while a
  // copy of it elsewhere may not have reached its disk.
  if (DosError error = state_->FlushDrives(target.letter)) return error;
  return target.drive->volume->Remove(target.path);
}

DosError EmulatedDos::Rename(const std::string& from, const std::string& to) {
  state_->CheckBreak();
  Target source;
  if (DosError error = state_->Resolve(from, false, source)) return error;
  Target target;
  ParsedPath parsed;
  // Compared before the new name is resolved, so another drive gives kNotSameDevice even when it
  // is not mounted. A new name without a letter means the current drive, not the source's: with C
  // current, renaming "D:X" to "Y" is refused. A text that does not parse is left to Resolve to
  // report.
  if (ParseDosPath(to, parsed) &&
      (parsed.drive != 0 ? parsed.drive : state_->current) != source.letter) {
    return dos_error::kNotSameDevice;
  }
  if (DosError error = state_->Resolve(to, false, target)) {
    return error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error;
  }
  if (source.path.empty() || target.path.empty()) return dos_error::kAccessDenied;
  if (DosError error = state_->FlushDrives(source.letter)) return error;
  return source.drive->volume->Rename(source.path, target.path);
}

DosError EmulatedDos::GetAttributes(const std::string& path, uint16_t& attributes) {
  Target target;
  if (DosError error = state_->Resolve(path, false, target)) return error;
  // The root has no directory entry, so there are no attributes to give.
  if (target.path.empty()) return dos_error::kPathNotFound;
  DirEntryInfo entry;
  if (DosError error = target.drive->volume->Stat(target.path, entry)) return error;
  attributes = entry.attributes;
  return dos_error::kNone;
}

DosError EmulatedDos::GetFileKey(const std::string& path, FileKey& key) {
  Target target;
  if (DosError error = state_->Resolve(path, false, target)) return error;
  if (target.path.empty()) return dos_error::kPathNotFound;
  return target.drive->volume->Identify(target.path, key);
}

DosError EmulatedDos::GetHandleKey(uint16_t handle, FileKey& key) {
  VolumeFile* file = state_->FileAt(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  return file->GetKey(key);
}

DosError EmulatedDos::SetAttributes(const std::string& path, uint16_t attributes) {
  Target target;
  if (DosError error = state_->Resolve(path, false, target)) return error;
  if (target.path.empty()) return dos_error::kPathNotFound;
  // The label bit is refused outright, while bits with no meaning are silently dropped by the mask
  // below.
  if (attributes & attr::kVolumeLabel) return dos_error::kAccessDenied;
  // The volume checks the directory bit against the entry.
  const uint8_t settable =
      attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive | attr::kDirectory;
  return target.drive->volume->SetAttributes(target.path, attributes & settable);
}

// --- volume labels ---

DosError EmulatedDos::FindVolumeLabel(uint8_t drive, std::string& label) {
  Drive* found = state_->DriveAt(state_->LetterOfNumber(drive));
  if (found == nullptr) return dos_error::kInvalidDrive;
  // The three label calls share this order: the drive first, then its medium, so that an empty
  // drive gives the medium's error and not one about the label.
  if (DosError error = found->volume->CheckMedium()) return error;
  return found->volume->FindLabel(label);
}

DosError EmulatedDos::DeleteVolumeLabel(uint8_t drive) {
  Drive* found = state_->DriveAt(state_->LetterOfNumber(drive));
  if (found == nullptr) return dos_error::kInvalidDrive;
  if (DosError error = found->volume->CheckMedium()) return error;
  return found->volume->DeleteLabel();
}

DosError EmulatedDos::CreateVolumeLabel(uint8_t drive, const std::string& label) {
  Drive* found = state_->DriveAt(state_->LetterOfNumber(drive));
  if (found == nullptr) return dos_error::kInvalidDrive;
  if (DosError error = found->volume->CheckMedium()) return error;
  return found->volume->CreateLabel(label);
}

// --- absolute disk access ---

namespace {

// Checks an absolute request and finds its volume; false with the
// outcome set when the request cannot be carried out.
bool PrepareAbsolute(Drive* drive, const AbsRequest& request, uint16_t true_version,
                     uint32_t& first, AbsResult& result) {
  // Starts as a failure with an unknown unit, which is right for a missing drive; the later checks
  // change only the code. It is cleared at the end, once all have passed.
  result = AbsResult{true, critical_error::kUnknownUnit};
  if (drive == nullptr) return false;
  // A null buffer is accepted for a count of 0, as nothing is transferred then.
  if (request.buffer == nullptr && request.count > 0) {
    result.al = critical_error::kGeneralFailure;
    return false;
  }
  if (drive->volume->CheckMedium() != dos_error::kNone) {
    result.al = critical_error::kNotReady;
    return false;
  }
  first = request.firstSector;
  const uint16_t major = true_version >> 8;
  if (!request.packetForm) {
    // The classic form has a 16-bit sector number, so whatever stands above the low word is
    // dropped: 0x12345 becomes 0x2345.
    first &= kClassicSectorLimit;
    // The classic form cannot address a large partition.
    DiskGeometry geometry;
    // Refused only when the geometry is known and has more than 65535 sectors. A volume that
    // cannot give its geometry passes and is left to answer the transfer itself.
    if (major >= kPacketFormFromMajor && major < kPacketFormBelowMajor &&
        drive->volume->GetGeometry(geometry) == dos_error::kNone &&
        geometry.totalSectors > kClassicSectorLimit) {
      result.al = critical_error::kUnknownMedia;
      return false;
    }
  }
  result = AbsResult{};
  return true;
}

AbsResult FromVolumeCode(uint16_t code) {
  if (code == 0) return AbsResult{};
  // Volume codes are one above the DOS error codes, because 0 has to mean success while 0 is also
  // a valid DOS error: code 1 becomes a failure with AL 0.
  return AbsResult{true, static_cast<uint8_t>(code - 1)};
}

}  // namespace

AbsResult EmulatedDos::AbsoluteRead(const AbsRequest& request) {
  // Absolute calls count drives from 0 for A, unlike the drive-number calls, where 0 is the
  // current drive.
  Drive* drive = state_->DriveAt(static_cast<char>('A' + request.drive));
  uint32_t first = 0;
  AbsResult result;
  if (!PrepareAbsolute(drive, request, state_->config.trueVersion, first, result)) return result;
  return FromVolumeCode(drive->volume->ReadSectors(first, request.count, request.buffer));
}

AbsResult EmulatedDos::AbsoluteWrite(const AbsRequest& request) {
  Drive* drive = state_->DriveAt(static_cast<char>('A' + request.drive));
  uint32_t first = 0;
  AbsResult result;
  // The drive may be used below only because a true result implies that it is not null.
  if (!PrepareAbsolute(drive, request, state_->config.trueVersion, first, result)) return result;
  return FromVolumeCode(drive->volume->WriteSectors(first, request.count, request.buffer));
}

// --- multitasker checks ---

uint8_t EmulatedDos::DesqviewCheck() { return kNoDesqview; }

bool EmulatedDos::ConcurrentDosVersion(uint16_t& ax) {
  // AX gets back the number of the call itself, and false tells that no such system answered.
  ax = kConcurrentDosCall;
  return false;
}

// --- the resident compressor ---

void EmulatedDos::DietInstallCheck(uint16_t& ax, uint16_t& cx) {
  state_->compressor.InstallCheck(ax, cx);
}

uint8_t EmulatedDos::DietGetExpansion() { return state_->compressor.GetExpansion(); }

void EmulatedDos::DietSetExpansion(uint8_t dl) { state_->compressor.SetExpansion(dl); }

}  // namespace frx::platform
