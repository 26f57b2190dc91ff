/*
 * Turns the host environment and a drive map into one checked MachineSettings, stopping with an
 * exception that names its source at the first value it cannot use. ReadSettings leads: it finds
 * the tools directory, merges the map's lines with the FRX_DRIVE_* values into one statement per
 * letter, then inspects the stated paths on the host to settle what each drive is. DriveFile
 * carries the facts found there to the shared-image check and the choice of removable or fixed.
 * Later steps read what earlier ones stored, so their order matters. The closing functions convert
 * drives back to settings, environ to a map and arguments to a DOS command tail.
 */
#include "platform/host/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/dos/country_table.h"
#include "platform/fat/fat_medium.h"
#include "platform/host/block_device.h"
#include "platform/host/format_program.h"
#include "platform/host/unique_fd.h"

namespace frx::platform {
namespace {

constexpr int kMinColumns = 20;
constexpr int kMaxColumns = 255;
constexpr int kMinRows = 5;
constexpr int kMaxRows = 255;
// Both limits have one digit because ParseDosVersion takes a major version of exactly one
// character; a limit above 9 would need that test changed as well.
constexpr int kMinDosMajor = 2;
constexpr int kMaxDosMajor = 9;

// Being [[noreturn]] lets callers end a function or a switch case with it: ParseDiet has no return
// after its last Refuse, and the cases in RefuseNonFatImage do not run into each other.
[[noreturn]] void Refuse(const std::string& setting, const std::string& why) {
  throw std::runtime_error(setting + ": " + why);
}

std::string Quoted(const std::string& value) { return "'" + value + "'"; }

// Tells an absent variable (nullptr) from an empty one, which matters for FRX_PATH and
// FRX_REMOVABLE. The pointer leads into the caller's map, so it lasts only as long as that entry
// does.
const std::string* Find(const Environment& environment, const std::string& name) {
  auto it = environment.find(name);
  return it == environment.end() ? nullptr : &it->second;
}

// The value of a setting, nullptr when it is absent or empty.
const std::string* Setting(const Environment& environment, const std::string& name) {
  const std::string* value = Find(environment, name);
  return value == nullptr || value->empty() ? nullptr : value;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 may have.
std::string Upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

// A decimal number that fits in 64 bits; nullopt otherwise.
std::optional<uint64_t> ParseNumber(const std::string& text) {
  if (!AllDigits(text)) return std::nullopt;
  uint64_t value = 0;
  for (char ch : text) {
    uint64_t digit = static_cast<uint64_t>(ch - '0');
    // Tested before the multiplication, since unsigned overflow would wrap without a sign. After
    // 1844674407370955161 a digit 5 still passes and gives UINT64_MAX, while a digit 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Joins only: "." and ".." stay in the result and symbolic links are not followed. The root
// directory is a case of its own so that "/" and "a" give "/a", not "//a".
std::string Absolute(const std::string& path, const std::string& cwd) {
  if (!path.empty() && path[0] == '/') return path;
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

// Falls back to the path as given when it cannot be resolved, so callers get no error from here.
// With a null buffer realpath allocates the result, which is why it is freed after the copy.
std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  free(resolved);
  return result;
}

// What DecideDrive learns about one letter. Only the setting goes on into MachineSettings; the
// other fields serve ShareImage and the removable decision in ReadDrives and are then dropped.
struct DriveFile {
  DriveSetting setting;
  std::optional<bool> removable;        // as the drive's options say
  std::optional<bool> kernelRemovable;  // a block device: as the kernel says
  uint64_t size = 0;
  bool exists = false;
  dev_t device = 0;  // of a block device: its number
  ino_t inode = 0;   // of a block device: 0
  dev_t disk = 0;    // of a block device: the disk it lies on
};

// Names that say "a disk image", so a missing file of that name is an
// image drive with no disk in it yet.
constexpr const char* kImageExtensions[] = {".img", ".ima", ".vfd", ".flp"};

// Gives ".img, .ima, .vfd or .flp" for the message in DecideDrive, so a new entry in the table
// shows up there too.
std::string ImageExtensionList() {
  std::string list;
  const size_t count = std::size(kImageExtensions);
  for (size_t i = 0; i < count; ++i)
    list += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + kImageExtensions[i];
  return list;
}

bool HasImageExtension(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
  // name.
  const std::string name = Upper(path.substr(path.rfind('/') + 1));
  for (const char* extension : kImageExtensions) {
    const std::string ext = Upper(extension);
    // Strictly longer, so a file called just ".img" has no image extension: something must stand
    // before it.
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      return true;
  }
  return false;
}

// Expects a path with a slash in it, which SeriesDrive ensures by making the prefix absolute
// first. A slash at position 0 must give "/", since cutting there would leave an empty name.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path with an image number: the series' directory must be there.
DriveFile SeriesDrive(const std::string& source, const std::string& value, const std::string& base,
                      const SeriesName& shown) {
  DriveFile drive;
  SeriesName series = shown;
  // Only the prefix needs the base directory. The name as the user gave it is kept beside the
  // absolute one in seriesShown.
  series.prefix = Absolute(shown.prefix, base);
  struct stat st {};
  const std::string directory = DirectoryOf(series.prefix);
  if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Refuse(source, "the directory of the series " + Quoted(value) + " does not exist");
  }
  drive.setting.kind = DriveKind::kSeries;
  drive.setting.hostPath = Absolute(value, base);
  // Final for a series: ReadDrives passes over this kind when it works out which drives are
  // removable.
  drive.setting.removable = true;
  drive.setting.series = series;
  drive.setting.seriesShown = shown;
  return drive;
}

// The size of an image file, or of a block device (which its st_size does
// not give).
uint64_t ImageBytes(int fd, const struct stat& st) {
  return S_ISBLK(st.st_mode) ? BlockDeviceBytes(fd).value_or(0) : static_cast<uint64_t>(st.st_size);
}

// Numbers the partition table entries from 1 and leaves out empty ones: types 06h, empty, 83h give
// "1: type 06h, 3: type 83h". The result is empty when every entry is.
std::string TypesFound(const fat::VolumePlace& place) {
  std::string types;
  for (size_t i = 0; i < fat::mbr::kEntryCount; ++i) {
    if (place.types[i] == fat::mbr::kEmpty) continue;
    char text[32];
    std::snprintf(text, sizeof text, "%s%zu: type %02Xh", types.empty() ? "" : ", ", i + 1,
                  place.types[i]);
    types += text;
  }
  return types;
}

// An image file must hold a FAT volume the drive can use (or be blank, an
// unformatted disk): anything else is said at the start, not found out as
// a full or failing disk in the middle of a run.
void RefuseNonFatImage(const std::string& source, const std::string& path, int partition) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) Refuse(source, "cannot use " + Quoted(path) + ": " + std::strerror(errno));
  struct stat st {};
  fat::VolumePlace place;
  // A failing fstat counts as "not FAT", because without the file's type and size the volume
  // cannot be looked for. LocateVolume also gets `place`, from which the messages below list the
  // partition types.
  const fat::ImageLayout layout =
      ::fstat(fd.get(), &st) == 0
          ? fat::LocateVolume(fd.get(), ImageBytes(fd.get(), st), partition, place)
          : fat::ImageLayout::kNotFat;
  const std::string image = Quoted(path);
  // There is no default case, and leaving the switch means the image is accepted. A new
  // ImageLayout value therefore needs its own case here if it is to be refused.
  switch (layout) {
    case fat::ImageLayout::kFatVolume:
    case fat::ImageLayout::kBlank:
      return;
    case fat::ImageLayout::kNotFat:
      Refuse(source,
             image + " is not a FAT volume (no FAT12/FAT16 boot record, no partition table)");
    case fat::ImageLayout::kNoFatPartition:
      Refuse(source, image +
                         " holds a partition table without a FAT12/FAT16 partition (partitions " +
                         TypesFound(place) + ")");
    case fat::ImageLayout::kNotPartitioned:
      Refuse(source, image + " has no partition table: partition=" + std::to_string(partition) +
                         " cannot be used");
    case fat::ImageLayout::kNoSuchPartition:
      Refuse(source, "partition " + std::to_string(partition) + " of " + image +
                         " is no FAT12/FAT16 partition (partitions " +
                         (TypesFound(place).empty() ? std::string("none") : TypesFound(place)) +
                         ")");
  }
}

// A block device (a USB stick or floppy drive, a loop device, a partition
// of one) is an image drive over what it holds, removable where the kernel
// says its media are. A mounted one is refused before what it holds is
// judged; whether another program holds it is found when the drive first
// opens it, exclusively.
void DeviceDrive(const std::string& source, const std::string& path, int partition,
                 const struct stat& st, DriveFile& drive) {
  if (!MountPointOf(st.st_rdev).empty()) Refuse(source, Quoted(path) + " " + WhyDeviceIsBusy(path));
  drive.setting = {DriveKind::kImage, path, false, partition};
  // Replaces the st_dev and st_ino that DecideDrive stored, which describe the node's place in its
  // file system. With the device's own number, two different nodes for one device compare equal in
  // ShareImage.
  drive.device = st.st_rdev;
  drive.inode = 0;
  drive.disk = WholeDiskOf(st.st_rdev);
  drive.kernelRemovable = KernelSaysRemovable(st.st_rdev);
  // A drive with no medium in it yet is judged when one is there.
  const UniqueFd probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Any other failure to open is left to RefuseNonFatImage, which opens the path again and reports
  // the error.
  if (!probe && errno == ENOMEDIUM) return;
  RefuseNonFatImage(source, path, partition);
}

// The drive behind one path. A path that does not exist is a drive with no
// disk only where that is plainly meant (the diskette letters, or an image
// file's name); a mistyped directory stops the start instead of becoming an
// empty drive.
DriveFile DecideDrive(char letter, const std::string& source, const DriveSpec& spec,
                      const std::string& base) {
  // The series form is tried before the host is asked about the path, as the text then names a set
  // of files and not one. An error from the parser is thrown again with the setting's name in
  // front.
  std::optional<SeriesName> shown;
  try {
    shown = ParseSeriesName(spec.path);
  } catch (const std::runtime_error& error) {
    Refuse(source, Quoted(spec.path) + ": " + error.what());
  }
  if (shown) return SeriesDrive(source, spec.path, base, *shown);
  DriveFile drive;
  drive.removable = spec.removable;
  const std::string path = Absolute(spec.path, base);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // Only ENOENT can mean "no disk yet". Other errors, such as a directory that may not be
    // searched or a plain file used as a directory, stop the start even for A: and B:.
    if (errno != ENOENT) Refuse(source, "cannot use " + Quoted(path) + ": " + std::strerror(errno));
    if (letter != 'A' && letter != 'B' && !HasImageExtension(path)) {
      Refuse(source, Quoted(path) +
                         " does not exist (a directory drive needs an existing directory; an "
                         "image drive with no disk yet needs A:, B: or a name ending in " +
                         ImageExtensionList() + ")");
    }
    drive.setting = {DriveKind::kNoDisk, path, false};
    return drive;
  }
  drive.exists = true;
  // stat follows symbolic links, so device and inode identify the file itself, and ShareImage
  // recognises one image reached through a link or under two names.
  drive.device = st.st_dev;
  drive.inode = st.st_ino;
  if (S_ISDIR(st.st_mode)) {
    // Resolved so that hostPath holds no symbolic links for directories. Image paths below stay as
    // stated, only made absolute.
    drive.setting = {DriveKind::kDirectory, RealPath(path), false};
  } else if (S_ISREG(st.st_mode)) {
    drive.setting = {DriveKind::kImage, path, false, spec.partition};
    // Needed later by DriveIsRemovable, which treats images up to kLargestFloppyImage as
    // diskettes.
    drive.size = static_cast<uint64_t>(st.st_size);
    RefuseNonFatImage(source, path, spec.partition);
  } else if (S_ISBLK(st.st_mode)) {
    DeviceDrive(source, path, spec.partition, st, drive);
  } else {
    Refuse(source, Quoted(path) +
                       " is neither a directory, a regular file (a disk image) nor a block device");
  }
  return drive;
}

// A drive with no disk counts as an image drive because the file may appear later, and two letters
// waiting for the same file would then share it.
bool IsImageKind(DriveKind kind) { return kind == DriveKind::kImage || kind == DriveKind::kNoDisk; }

// Whether two drives would hold one image file.
bool ShareImage(const DriveFile& a, const DriveFile& b) {
  const DriveSetting& x = a.setting;
  const DriveSetting& y = b.setting;
  // Series with the same prefix and suffix produce the same file names, so they clash whatever
  // number each would start from.
  if (x.kind == DriveKind::kSeries && y.kind == DriveKind::kSeries) {
    return x.series.prefix == y.series.prefix && x.series.suffix == y.series.suffix;
  }
  // Compared by name, not by inode, so the clash is found even when the image does not exist yet.
  if (x.kind == DriveKind::kSeries) return IsImageKind(y.kind) && x.series.Names(y.hostPath);
  if (y.kind == DriveKind::kSeries) return IsImageKind(x.kind) && y.series.Names(x.hostPath);
  if (!IsImageKind(x.kind) || !IsImageKind(y.kind)) return false;
  // A nonzero disk marks a block device, and one of those never matches a plain file. For a disk D
  // with partitions P1 and P2, D against P1 is a clash because D equals P1's disk; P1 against P2
  // is not, as neither number equals the other or D.
  if (a.disk != 0 || b.disk != 0) {
    // Block devices: one device, or a disk and a partition on it.
    return a.disk != 0 && b.disk != 0 &&
           (a.device == b.device || a.device == b.disk || b.device == a.disk);
  }
  // Existing files are compared by identity, missing ones by path. One that exists and one that
  // does not cannot be the same file.
  return a.exists ? (b.exists && b.device == a.device && b.inode == a.inode)
                  : (!b.exists && y.hostPath == x.hostPath);
}

// Two drives over one image would each keep their own view of its FAT and
// overwrite each other's changes.
void RefuseSharedImage(const std::array<DriveFile, 26>& drives,
                       const std::array<std::string, 26>& sources, size_t index) {
  const DriveFile& drive = drives[index];
  // Only lower letters are looked at, because ReadDrives calls this right after deciding each
  // drive in order. Every pair is met once, and the message blames the later letter. Letters
  // without a drive and directories never match, so one directory may stand behind several
  // letters.
  for (size_t other = 0; other < index; ++other) {
    if (ShareImage(drive, drives[other])) {
      Refuse(sources[index], Quoted(drive.setting.hostPath) + " is already the image of drive " +
                                 static_cast<char>('A' + other) + ":");
    }
  }
}

// Letters such as "AB", "A:,B:" or "a b".
std::array<bool, 26> ParseRemovable(const std::string& value) {
  // Starts with no letter set, so an empty value or one of separators alone means "none
  // removable". Repeated letters do no harm.
  std::array<bool, 26> letters{};
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalpha(c)) {
      letters[static_cast<size_t>(std::toupper(c) - 'A')] = true;
    } else if (ch != ':' && ch != ',' && ch != ';' && ch != ' ') {
      Refuse("FRX_REMOVABLE", Quoted(value) + " is not a list of drive letters (such as AB)");
    }
  }
  return letters;
}

// The carriage return is here so that a drive map with CRLF line ends reads the same: getline
// removes only the line feed.
constexpr const char* kBlanks = " \t\r";

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

// In capitals because ApplyOption compares it with the upper-cased word.
constexpr char kPartitionOption[] = "PARTITION=";

// A drive's options: true when the word is one.
bool ApplyOption(const std::string& word, DriveSpec& spec) {
  // Leaves the spec untouched when it returns false. When options contradict each other, the one
  // applied last wins.
  const std::string option = Upper(word);
  if (option == "REMOVABLE" || option == "FIXED") {
    spec.removable = option == "REMOVABLE";
    return true;
  }
  const size_t prefix = std::strlen(kPartitionOption);
  // Exactly one digit from 1 up may follow, so "partition=0" and "partition=12" are no options.
  // The length is tested before the digit is read.
  if (option.compare(0, prefix, kPartitionOption) == 0 && option.size() == prefix + 1 &&
      option[prefix] >= '1' && option[prefix] <= '0' + static_cast<int>(fat::mbr::kEntryCount)) {
    spec.partition = option[prefix] - '0';
    return true;
  }
  return false;
}

// Where each letter's drive is stated, and how.
struct DriveStatements {
  std::array<std::string, 26> sources;  // empty: not stated
  std::array<DriveSpec, 26> specs;
  std::array<std::string, 26> bases;  // what a relative path is taken from
};

// "~/..." in the drive map is under the user's home directory.
std::string ExpandHome(const std::string& path, const Environment& environment) {
  const std::string* home = Setting(environment, "HOME");
  // With HOME=/home/u, "~/a.img" becomes "/home/u/a.img". A form such as "~name/a.img" is left
  // alone and so counts as a relative path.
  if (home == nullptr || (path != "~" && path.compare(0, 2, "~/") != 0)) return path;
  return *home + path.substr(1);
}

// The drive map: "LETTER: PATH [options]" lines, blank lines and "#"
// comments; a relative path is taken from the map's own directory.
void ReadDriveMap(const std::string& home, const Environment& environment,
                  DriveStatements& statements) {
  const std::string map_path = home + "/" + kDriveMapName;
  std::ifstream map(map_path);
  if (!map) {
    // The map is optional: when it or its directory is not there, the drives come from the
    // environment alone. A map that exists but cannot be opened stops the start, so that its
    // drives do not vanish silently.
    if (errno == ENOENT || errno == ENOTDIR) return;
    Refuse(map_path, std::string("cannot be read: ") + std::strerror(errno));
  }
  std::string line;
  // The counter advances on skipped lines too, so the number in a message is the line's place in
  // the file.
  for (int number = 1; std::getline(map, line); ++number) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    const std::string source = map_path + ", line " + std::to_string(number);
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (text.size() < 2 || !std::isalpha(first) || text[1] != ':') {
      Refuse(source, Quoted(text) + " is not LETTER: PATH [options] (such as a: ~/disks/a.img)");
    }
    const size_t index = static_cast<size_t>(std::toupper(first) - 'A');
    // Catches only a second line in the map, because ReadDrives reads the map before it lets
    // FRX_DRIVE_* values replace entries.
    if (!statements.sources[index].empty())
      Refuse(source, std::string("drive ") + static_cast<char>('A' + index) + ": is mapped twice");
    DriveSpec spec = ParseDriveSpec(source, text.substr(2));
    // Done after the split, so a quoted path is expanded as well. Paths from FRX_DRIVE_* do not
    // pass through here.
    spec.path = ExpandHome(spec.path, environment);
    statements.sources[index] = source;
    statements.specs[index] = spec;
    statements.bases[index] = home;
  }
}

void ReadDrives(const Environment& environment, const std::string& cwd, MachineSettings& s) {
  DriveStatements statements;
  // Needs s.toolsHome, which ReadSettings sets first. A line that a variable replaces is still
  // parsed, so a malformed one stops the start, but its path is never looked up.
  ReadDriveMap(s.toolsHome, environment, statements);
  for (size_t i = 0; i < 26; ++i) {
    std::string name = std::string("FRX_DRIVE_") + static_cast<char>('A' + i);
    // An empty variable counts as not set and leaves the map's line in force.
    if (const std::string* value = Setting(environment, name)) {
      statements.sources[i] = name;
      statements.specs[i] = ParseDriveSpec(name, *value);
      statements.bases[i] = cwd;
    }
  }
  std::array<DriveFile, 26> drives{};
  for (size_t i = 0; i < drives.size(); ++i) {
    if (statements.sources[i].empty()) continue;
    drives[i] = DecideDrive(static_cast<char>('A' + i), statements.sources[i], statements.specs[i],
                            statements.bases[i]);
    RefuseSharedImage(drives, statements.sources, i);
  }
  DriveFile& c = drives['C' - 'A'];
  // Applied after the loop, so a C: stated in the map or in a variable is kept and only an
  // unstated one falls back to the current directory.
  if (statements.sources['C' - 'A'].empty())
    c.setting = {DriveKind::kDirectory, RealPath(cwd), false};

  // Read with Find because an empty FRX_REMOVABLE is still a list, one that makes these drives
  // fixed.
  const std::string* removable = Find(environment, "FRX_REMOVABLE");
  for (size_t i = 0; i < drives.size(); ++i) {
    s.drives[i] = drives[i].setting;
    if (s.drives[i].kind == DriveKind::kNone || s.drives[i].kind == DriveKind::kSeries) continue;
    // The order of authority is FRX_REMOVABLE, then the drive's own option, then the kernel's word
    // on a block device, then kind and size. A 1474560-byte image with "fixed" is removable by
    // size, yet its option makes it fixed; with FRX_REMOVABLE=A given, it is removable again as A:
    // whatever the option says.
    const bool by_default = removable == nullptr && drives[i].kernelRemovable
                                ? *drives[i].kernelRemovable
                                : DriveIsRemovable(static_cast<char>('A' + i), s.drives[i].kind,
                                                   drives[i].size, removable);
    s.drives[i].removable =
        removable == nullptr && drives[i].removable ? *drives[i].removable : by_default;
  }
}

// Z:, or when the user maps Z: the last letter left free.
char ChooseToolsLetter(const MachineSettings& s) {
  // A signed index, because an unsigned one would never fall below 0 and end the loop. With Z: and
  // Y: mapped the result is X:.
  for (int i = 25; i >= 0; --i) {
    if (s.drives[static_cast<size_t>(i)].kind == DriveKind::kNone)
      return static_cast<char>('A' + i);
  }
  throw std::runtime_error(
      "FRX_DRIVE_A..FRX_DRIVE_Z: every drive letter is mapped; "
      "one must stay free for the tools drive");
}

std::string ToolsHome(const Environment& environment, const std::string& cwd) {
  if (const std::string* home = Setting(environment, "FRX_HOME")) return Absolute(*home, cwd);
  const std::string* config = Setting(environment, "XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME, as the XDG rules ask. Setting has
  // already ruled out an empty value, so there is a first character to test.
  if (config != nullptr && (*config)[0] == '/') return *config + "/frx";
  if (const std::string* home = Setting(environment, "HOME")) return *home + "/.config/frx";
  throw std::runtime_error(
      "FRX_HOME: not set, and neither is HOME; set FRX_HOME to the "
      "directory behind the tools drive");
}

// "6.22" -> 0x0616; "3.3" is 3.30, as DOS writes its versions.
uint16_t ParseDosVersion(const std::string& value) {
  size_t dot = value.find('.');
  std::string major = value.substr(0, dot);
  std::string minor = dot == std::string::npos ? "0" : value.substr(dot + 1);
  auto m = ParseNumber(major);
  auto n = ParseNumber(minor);
  // "6." is refused because its empty minor is no number, and "06.22" because its major has two
  // characters.
  if (!m || !n || major.size() != 1 || minor.size() > 2 || *m < kMinDosMajor || *m > kMaxDosMajor) {
    Refuse("FRX_DOSVER", Quoted(value) + " is not a DOS version (such as 3.30 or 6.22)");
  }
  // A single minor digit counts tens: "3.3" gives 30 and so 0x031E, while "3.03" gives 0x0303. Two
  // digits at most keep the minor at 99 or below, so it cannot spill into the high byte.
  uint64_t minor_value = minor.size() == 1 ? *n * 10 : *n;
  return static_cast<uint16_t>((*m << 8) | minor_value);
}

char ParseSwitchChar(const std::string& value) {
  if (value.size() != 1 || !std::ispunct(static_cast<unsigned char>(value[0]))) {
    Refuse("FRX_SWITCHCHAR", Quoted(value) + " is not one punctuation character (such as / or -)");
  }
  return value[0];
}

std::string KnownCountryList() {
  std::string list;
  for (uint16_t code : KnownCountries()) list += (list.empty() ? "" : ", ") + std::to_string(code);
  return list;
}

uint16_t ParseCountry(const std::string& value) {
  auto code = ParseNumber(value);
  // The range is tested before the cast; otherwise 65537 would shrink to 1 and be looked up as
  // that country.
  if (!code || *code > UINT16_MAX || !CountryInfo(static_cast<uint16_t>(*code))) {
    Refuse("FRX_COUNTRY",
           Quoted(value) + " is not a known DOS country code (known: " + KnownCountryList() + ")");
  }
  return static_cast<uint16_t>(*code);
}

// The first of LC_ALL, LC_NUMERIC and LANG that is set decides.
uint16_t CountryOfLocale(const Environment& environment) {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    if (const std::string* locale = Setting(environment, name)) {
      // The first variable set settles it even when no country is found for it: the answer is then
      // 1, and the later variables are not tried.
      return CountryFromLocale(*locale).value_or(1);
    }
  }
  return 1;
}

void ParseScreen(const std::string& value, MachineSettings& s) {
  // "80x25" splits at position 2 into "80" and "25". Without an x the rows stay unset, and a
  // second x makes them no number, so both are refused.
  size_t x = value.find_first_of("xX");
  auto columns = ParseNumber(value.substr(0, x));
  std::optional<uint64_t> rows;
  if (x != std::string::npos) rows = ParseNumber(value.substr(x + 1));
  if (!columns || !rows || *columns < kMinColumns || *columns > kMaxColumns || *rows < kMinRows ||
      *rows > kMaxRows) {
    Refuse("FRX_SCREEN", Quoted(value) + " is not a screen size COLSxROWS (such as 80x25; " +
                             std::to_string(kMinColumns) + " to " + std::to_string(kMaxColumns) +
                             " columns, " + std::to_string(kMinRows) + " to " +
                             std::to_string(kMaxRows) + " rows)");
  }
  s.screenColumns = static_cast<int>(*columns);
  s.screenRows = static_cast<int>(*rows);
}

uint64_t ParseMemory(const std::string& value) {
  std::string digits = value;
  uint64_t unit = 1;
  // Needs a value that is not empty, since back() on an empty string is undefined; ReadSettings
  // passes only what Setting returned.
  switch (std::toupper(static_cast<unsigned char>(value.back()))) {
    case 'K':
      unit = 1ull << 10;
      break;
    case 'M':
      unit = 1ull << 20;
      break;
    case 'G':
      unit = 1ull << 30;
      break;
    default:
      break;
  }
  if (unit != 1) digits.pop_back();
  auto number = ParseNumber(digits);
  // The division keeps the product within 64 bits: "640K" gives 655360, but 17179869184G would be
  // 2^64 and is refused. A unit letter alone fails too, as no digits are left.
  if (!number || *number > UINT64_MAX / unit) {
    Refuse("FRX_MEMORY", Quoted(value) + " is not a size in bytes (such as 640K, 16M or 1G)");
  }
  return *number * unit;
}

DietState ParseDiet(const std::string& value) {
  std::string v = Upper(value);
  if (v == "ABSENT") return DietState::kAbsent;
  if (v == "ON") return DietState::kOn;
  if (v == "OFF") return DietState::kOff;
  Refuse("FRX_DIET", Quoted(value) + " is not one of absent, on or off");
}

uint32_t ParseSeriesSize(const std::string& value) {
  auto kilobytes = ParseNumber(value);
  // The bound comes before the cast so that a larger number cannot wrap round to a known diskette
  // size.
  if (!kilobytes || *kilobytes > UINT32_MAX ||
      FindDisketteFormat(static_cast<uint32_t>(*kilobytes)) == nullptr) {
    Refuse("FRX_SERIES_SIZE", Quoted(value) +
                                  " is not a diskette size in KB (160, 180, 320, 360, 720, "
                                  "1200, 1440 or 2880)");
  }
  return static_cast<uint32_t>(*kilobytes);
}

uint32_t ParseSeriesFirst(const std::string& value) {
  auto first = ParseNumber(value);
  if (!first || *first > kLastSeriesNumber) {
    Refuse("FRX_SERIES_FIRST", Quoted(value) + " is not an image number (0 to " +
                                   std::to_string(kLastSeriesNumber) + ")");
  }
  return static_cast<uint32_t>(*first);
}

bool ParseSeriesAuto(const std::string& value) {
  if (value != "0" && value != "1") {
    Refuse("FRX_SERIES_AUTO", Quoted(value) + " is not 1 (change the diskette when full) or 0");
  }
  return value == "1";
}

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  // The length test must come first: for a shorter text the subtraction would wrap and substr
  // would throw.
  return text.size() >= end.size() && Upper(text.substr(text.size() - end.size())) == Upper(end);
}

// The disk list is of one series, and never takes the place of another file
// than a disk list.
std::string ParseSeriesList(const std::string& value, const std::string& cwd,
                            const MachineSettings& s) {
  if (!EndsWithNoCase(value, ".m3u") && !EndsWithNoCase(value, ".m3u8")) {
    Refuse("FRX_SERIES_LIST", Quoted(value) + " is not the name of a disk list (NAME.m3u)");
  }
  int series = 0;
  // Counts drives already decided, so the drives must be read before this runs. No series at all
  // is accepted; only two or more are refused.
  for (const DriveSetting& drive : s.drives) series += drive.kind == DriveKind::kSeries;
  if (series > 1) {
    Refuse("FRX_SERIES_LIST", "a disk list is of one series, and " + std::to_string(series) +
                                  " drives are series of images");
  }
  return Absolute(value, cwd);
}

// Variables that are not set leave the defaults of SeriesSettings in place: 1440 KB, first image
// 1, no automatic change and no list.
void ReadSeries(const Environment& environment, const std::string& cwd, MachineSettings& s) {
  if (const std::string* v = Setting(environment, "FRX_SERIES_SIZE"))
    s.series.kilobytes = ParseSeriesSize(*v);
  if (const std::string* v = Setting(environment, "FRX_SERIES_FIRST"))
    s.series.first = ParseSeriesFirst(*v);
  if (const std::string* v = Setting(environment, "FRX_SERIES_AUTO"))
    s.series.automatic = ParseSeriesAuto(*v);
  if (const std::string* v = Setting(environment, "FRX_SERIES_LIST")) {
    s.series.listPath = ParseSeriesList(*v, cwd, s);
    s.series.listShown = *v;
  }
}

}  // namespace

DriveSpec ParseDriveSpec(const std::string& source, const std::string& text) {
  DriveSpec spec;
  std::string rest = Trim(text);
  std::string options;
  if (!rest.empty() && rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    if (close == std::string::npos)
      Refuse(source, Quoted(text) + ": the path's closing \" is missing");
    spec.path = rest.substr(1, close - 1);
    options = rest.substr(close + 1);
  } else {
    // Option words are taken from the end, so a path may hold blanks.
    DriveSpec probe;
    // "my disk.img fixed partition=2" loses "partition=2", then "fixed", and stops at "disk.img",
    // which leaves "my disk.img". Each word is put in front of the earlier ones so the options
    // keep their written order. A first word is never taken, as no blank precedes it: "fixed"
    // alone is a path. The probe only tests words; spec gets them below.
    for (;;) {
      const size_t blank = rest.find_last_of(kBlanks);
      if (blank == std::string::npos || !ApplyOption(rest.substr(blank + 1), probe)) break;
      options = rest.substr(blank + 1) + " " + options;
      rest = Trim(rest.substr(0, blank));
    }
    spec.path = rest;
  }
  std::istringstream words(options);
  for (std::string word; words >> word;) {
    // Can fail only after a quoted path, since the loop above collects known words alone. Without
    // quotes a misspelt option stays part of the path.
    if (!ApplyOption(word, spec))
      Refuse(source, Quoted(word) + " is not a drive option (removable, fixed or partition=1..4)");
  }
  if (spec.path.empty()) Refuse(source, "no path for the drive");
  return spec;
}

bool DriveIsRemovable(char letter, DriveKind kind, uint64_t image_size,
                      const std::string* removable_letters) {
  if (removable_letters != nullptr) {
    const size_t index =
        static_cast<size_t>(std::toupper(static_cast<unsigned char>(letter)) - 'A');
    // One test covers both ends, because a character below 'A' wraps to a huge index. The list
    // decides alone here, so it can make a directory removable as well.
    return index < 26 && ParseRemovable(*removable_letters)[index];
  }
  if (kind == DriveKind::kNoDisk) return true;
  return kind == DriveKind::kImage && image_size <= kLargestFloppyImage;
}

MachineSettings ReadSettings(const Environment& environment, const std::string& cwd) {
  MachineSettings s;
  // The order is fixed by what each step reads: the drive map lies in toolsHome, the tools letter
  // must be one the drives leave free, the default PATH names that letter, and the disk list check
  // in ReadSeries counts the series drives.
  s.toolsHome = ToolsHome(environment, cwd);
  ReadDrives(environment, cwd, s);
  s.toolsLetter = ChooseToolsLetter(s);
  // Find, not Setting: an empty FRX_PATH asks for an empty DOS PATH and must not be replaced by
  // the default, such as Z:\.
  const std::string* path = Find(environment, "FRX_PATH");
  s.dosPath = path != nullptr ? *path : std::string(1, s.toolsLetter) + ":\\";
  if (const std::string* v = Setting(environment, "FRX_DOSVER")) s.dosVersion = ParseDosVersion(*v);
  if (const std::string* v = Setting(environment, "FRX_SWITCHCHAR"))
    s.switchChar = ParseSwitchChar(*v);
  const std::string* country = Setting(environment, "FRX_COUNTRY");
  s.country = country != nullptr ? ParseCountry(*country) : CountryOfLocale(environment);
  if (const std::string* v = Setting(environment, "FRX_SCREEN")) ParseScreen(*v, s);
  if (const std::string* v = Setting(environment, "FRX_SCREEN_DUMP")) s.screenDump = *v;
  if (const std::string* v = Setting(environment, "FRX_MEMORY")) s.memory = ParseMemory(*v);
  if (const std::string* v = Setting(environment, "FRX_DIET")) s.diet = ParseDiet(*v);
  ReadSeries(environment, cwd, s);
  return s;
}

Environment DriveSettingsOf(const MachineSettings& settings) {
  Environment drives;
  std::string removable;
  for (size_t i = 0; i < settings.drives.size(); ++i) {
    const DriveSetting& drive = settings.drives[i];
    if (drive.kind == DriveKind::kNone) continue;
    const char letter = static_cast<char>('A' + i);
    // The path is absolute, so the reader's own current directory does not change its meaning. The
    // tools letter has no entry in settings.drives and is left out.
    drives[std::string("FRX_DRIVE_") + letter] = drive.hostPath;
    if (drive.removable) removable += letter;
  }
  // A list with no letters, which a reader that takes an empty value for
  // "not set" still reads as one.
  drives["FRX_REMOVABLE"] = removable.empty() ? "," : removable;
  return drives;
}

Environment EnvironmentFromArray(char** environment) {
  Environment result;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text(*entry);
    // Splits at the first equals sign, so "A=b=c" gives A the value "b=c". Entries without a name
    // or without an equals sign are dropped.
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    // emplace does not overwrite, so the first of two entries with the same name counts.
    result.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return result;
}

std::string BuildCommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    // An empty argument keeps its place as "".
    bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    // The arguments "a b", "" and "/x" give a blank, "a b" in quotes, a blank, two quotes, a blank
    // and /x: 12 characters. The leading blank and the quotes count towards the limit tested
    // below. No arguments give an empty tail.
    tail += quote ? " \"" + argument + "\"" : " " + argument;
  }
  if (tail.size() > kMaxCommandTail) {
    throw std::runtime_error("the command line is " + std::to_string(tail.size()) +
                             " characters long; DOS passes at most " +
                             std::to_string(kMaxCommandTail) +
                             " (put commands in a response file: @FILE)");
  }
  return tail;
}

}  // namespace frx::platform
