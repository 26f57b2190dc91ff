/*
 * Runs the FORMAT dialogue for an image drive and builds FAT12 diskette images in memory.
 * RunFormat turns the arguments into a FormatRequest, lets ImagePath find the host path and refuse
 * what is no removable image, then asks its questions; the image is not touched until these have
 * passed. BuildDisketteImage fills a buffer from one row of a fixed size table, and WriteFileWhole
 * puts it in place through a temporary file. The checks report trouble as a message, empty for
 * success, which RunFormat passes to Fail. CreateDisketteImage shares the building and writing
 * without any dialogue.
 */
#include "platform/host/format_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "platform/dos_date_time.h"
#include "platform/fat/fat_layout.h"
#include "platform/host/host_clock.h"
#include "platform/host/series_name.h"
#include "platform/host/settings.h"
#include "platform/volume.h"

namespace frx::platform {
namespace {

namespace boot = fat::boot;
namespace dirent = fat::dirent;

constexpr uint16_t kSectorSize = 512;
constexpr uint16_t kReservedSectors = 1;
constexpr uint8_t kFatCount = 2;
// RunFormat falls back to this size while ConfirmBigImage promises the name below, so change both
// together. The size must have a row in kFormats.
constexpr uint32_t kDefaultKilobytes = 1440;
constexpr char kDefaultSizeName[] = "1.44 MB";
constexpr uint8_t kBootJump[] = {0xEB, 0x3C, 0x90};        // jmp short to the boot code; nop
constexpr uint8_t kBootCode[] = {0xCD, 0x18, 0xEB, 0xFE};  // int 18h (no system); hang
constexpr char kOemName[] = "FRXFMT  ";
constexpr char kFileSystemType[] = "FAT12   ";
constexpr char kNoName[] = "NO NAME    ";
constexpr uint8_t kFloppyDriveNumber = 0x00;
constexpr int kExitOk = 0;
constexpr int kExitError = 4;
constexpr mode_t kNewImageMode = 0666;  // less the umask
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kUsage =
    "Formats a diskette image drive for use with the emulated DOS.\r\n\r\n"
    "FORMAT drive: [/F:size] [/V[:label]] [/Q]\r\n\r\n"
    "  /F:size   160, 180, 320, 360, 720, 1200, 1440 or 2880 (KB); default: the\r\n"
    "            size of the image in the drive, else 1440\r\n"
    "  /V:label  the volume label (asked for when /V has none)\r\n"
    "  /Q        quick format\r\n";

// A row has to agree with itself: 1440 KB is 2880 sectors of 512 bytes, or 80 tracks of 18 sectors
// on 2 heads. Media bytes repeat between rows, so only kilobytes identifies one.
constexpr DisketteFormat kFormats[] = {
    {160, 320, 1, 64, 1, 0xFE, 8, 1},     {180, 360, 1, 64, 2, 0xFC, 9, 1},
    {320, 640, 2, 112, 1, 0xFF, 8, 2},    {360, 720, 2, 112, 2, 0xFD, 9, 2},
    {720, 1440, 2, 112, 3, 0xF9, 9, 2},   {1200, 2400, 1, 224, 7, 0xF9, 15, 2},
    {1440, 2880, 1, 224, 9, 0xF0, 18, 2}, {2880, 5760, 2, 240, 9, 0xF0, 36, 2},
};

// Other ways of writing the sizes (/F:1.44, /F:1.2M ...).
struct SizeAlias {
  const char* text;
  uint32_t kilobytes;
};
// Each number here needs a row in kFormats, because ParseSize accepts an alias without looking it
// up.
constexpr SizeAlias kSizeAliases[] = {{"1.2", 1200}, {"1.44", 1440}, {"2.88", 2880}};
// A suffix is only cut off and scales nothing: 1440K and 1.44MB both come out as 1440.
constexpr const char* kSizeSuffixes[] = {"KB", "K", "MB", "M"};

// Characters a volume label may not hold.
constexpr const char* kLabelForbidden = "*?/\\|.,;:+=<>[]\"";

std::string Upper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Cuts one suffix, tries the aliases, then takes plain digits: "1.44M" matches the alias "1.44",
// "720KB" is looked up as 720. kilobytes may have changed even when the answer is false.
bool ParseSize(std::string text, uint32_t& kilobytes) {
  text = Upper(text);
  for (const char* suffix : kSizeSuffixes) {
    size_t n = std::strlen(suffix);
    if (text.size() > n && text.compare(text.size() - n, n, suffix) == 0) {
      text.resize(text.size() - n);
      break;
    }
  }
  for (const auto& alias : kSizeAliases) {
    if (text == alias.text) {
      kilobytes = alias.kilobytes;
      return true;
    }
  }
  // At most five digits, so that stoul cannot throw and the cast loses nothing.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  kilobytes = static_cast<uint32_t>(std::stoul(text));
  return FindDisketteFormat(kilobytes) != nullptr;
}

bool ValidLabel(const std::string& label) {
  if (label.size() > boot::kLabelLength) return false;
  // Unsigned, so that bytes from 80h up do not turn negative and fail as control characters. The
  // test against 20h also keeps a zero byte from strchr, which would find the terminator.
  for (unsigned char c : label)
    if (c < 0x20 || std::strchr(kLabelForbidden, c) != nullptr) return false;
  return true;
}

// The command line: one drive and switches.
struct FormatRequest {
  char drive = 0;
  bool sizeGiven = false;
  uint32_t kilobytes = 0;
  // labelSwitch without labelGiven is a bare /V, for which RunFormat asks. "/V:" sets both with an
  // empty label, so nothing is asked.
  bool labelSwitch = false;
  bool labelGiven = false;
  std::string label;
  bool help = false;
};

// Splits the arguments into words at blanks and before each switch.
std::vector<std::string> Words(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  for (const auto& argument : arguments) {
    std::istringstream in(argument);
    std::string blank_word;
    while (in >> blank_word) {
      size_t start = 0;
      while (start < blank_word.size()) {
        // Searching from start + 1 keeps a leading slash from ending its own word: "a:/q" gives
        // "a:" and "/q". No word comes out empty, which ParseRequest relies on when it reads
        // word[0].
        size_t next = blank_word.find('/', start + 1);
        words.push_back(blank_word.substr(start, next - start));
        start = next == std::string::npos ? blank_word.size() : next;
      }
    }
  }
  return words;
}

// Fills the request; an empty answer, or the message for the user.
std::string ParseRequest(const std::vector<std::string>& arguments, FormatRequest& request) {
  // The first bad word ends the parse, even after /?. A repeated /F or /V overrides the earlier
  // one, but a second drive is an error.
  for (const auto& word : Words(arguments)) {
    if (word[0] != '/') {
      bool drive =
          word.size() == 2 && word[1] == ':' && std::isalpha(static_cast<uint8_t>(word[0]));
      if (!drive) return "Invalid parameter - " + word;
      if (request.drive != 0) return "Too many parameters - " + word;
      request.drive = static_cast<char>(std::toupper(static_cast<uint8_t>(word[0])));
      continue;
    }
    std::string name = Upper(word.substr(
        1, word.find(':') == std::string::npos ? std::string::npos : word.find(':') - 1));
    bool has_value = word.find(':') != std::string::npos;
    std::string value = has_value ? word.substr(word.find(':') + 1) : std::string();
    if (name == "?" && !has_value) {
      request.help = true;
      continue;
    }
    if (name == "Q" && !has_value) continue;  // quick: the same result for an image
    if (name == "F" && has_value) {
      if (!ParseSize(value, request.kilobytes))
        return "Parameter value not in allowed range - " + word;
      request.sizeGiven = true;
      continue;
    }
    if (name == "V") {
      request.labelSwitch = true;
      request.labelGiven = has_value;
      request.label = Upper(value);
      if (!ValidLabel(request.label)) return "Invalid volume label - " + value;
      continue;
    }
    return "Invalid switch - " + word;
  }
  if (request.drive == 0 && !request.help) return "Required parameter missing";
  return {};
}

bool AnyDriveMapped(const FormatIo& io) {
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (!io.getEnv(std::string("FRX_DRIVE_") + letter).empty()) return true;
  return false;
}

// The image path behind the drive, or the message why it cannot be formatted:
// only a removable drive over a diskette image can be.
std::string ImagePath(const FormatIo& io, char drive, std::string& path) {
  std::string letter(1, drive);
  path = io.getEnv("FRX_DRIVE_" + letter);
  if (path.empty()) {
    if (drive == 'C' && !AnyDriveMapped(io))
      return "Drive C: is a host directory, not a diskette image: it cannot be formatted";
    return "Invalid drive specification";
  }
  // Which image of a series is in the drive only the running FRX knows
  // (it names it in FRX_DRIVE_x for the program it runs).
  try {
    if (ParseSeriesName(path))
      return "Drive " + letter + ": is a series of images: FRX formats the image in its drive";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  struct stat st {};
  // A path with nothing behind it passes: RunFormat then makes a new image there. Anything that
  // exists must be a regular file.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return "Drive " + letter +
             ": is a host directory, not a diskette image: it cannot be formatted";
    if (S_ISBLK(st.st_mode))
      return "Drive " + letter +
             ": is a block device: FORMAT makes diskette images only (format the device on the "
             "host, with mkfs.fat)";
    if (!S_ISREG(st.st_mode)) return "Drive " + letter + ": cannot be formatted";
  }
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const std::string removable_letters = io.getEnv("FRX_REMOVABLE");
  try {
    // A missing file counts as a drive without a disk, of size 0. An empty FRX_REMOVABLE is passed
    // as nullptr, just like an unset one.
    if (!DriveIsRemovable(drive, exists ? DriveKind::kImage : DriveKind::kNoDisk,
                          exists ? static_cast<uint64_t>(st.st_size) : 0,
                          removable_letters.empty() ? nullptr : &removable_letters)) {
      return "Drive " + letter + ": is not removable: it cannot be formatted";
    }
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return {};
}

// Puts the finished temporary file at path: over what is there when
// replace is set, else only where nothing is (EEXIST otherwise).
int Place(const std::string& temp, const std::string& path, bool replace) {
  if (replace) return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two errors are how a system without the flag answers, so only they lead on to link.
  // Others, EEXIST among them, go back at once, and WriteFileWhole deletes the temporary file.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a link fails on an existing name.
  if (::link(temp.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

std::string Pad(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Four digits of the low 16 bits. A serial is printed in two calls: 12345678h gives "1234" from
// serial >> 16 and "5678" from serial itself.
std::string Hex4(uint32_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

int Fail(const FormatIo& io, const std::string& message) {
  io.write(message + kLineEnd);
  return kExitError;
}

// Asks a question of its own (Y/N) on the line; an empty answer on a Yes,
// else the message for the user why the format ends.
std::string AskToGoOn(const FormatIo& io, const std::string& question) {
  io.write(question + " (Y/N)? ");
  std::string answer;
  if (!io.readLine(answer)) {
    return std::string(kLineEnd) + "No answer (end of input): format cancelled";
  }
  io.write(kLineEnd);
  // Only a single Y or y is a Yes; an empty line or "YES" ends the format.
  return answer.size() == 1 && (answer[0] == 'Y' || answer[0] == 'y') ? std::string()
                                                                      : "Format terminated.";
}

// An image larger than any diskette is replaced only on a Yes of its own.
std::string ConfirmBigImage(const FormatIo& io, char drive, uint64_t size) {
  return AskToGoOn(io, std::string("The image in drive ") + drive + ": is " + GroupedDigits(size) +
                           " bytes, larger than any diskette." + kLineEnd +
                           "Replace it with an empty " + kDefaultSizeName + " diskette");
}

// A diskette that holds files the running FRX wrote (its drive letter is in
// kKeepSetting) is formatted only on a Yes of its own.
std::string ConfirmWrittenImage(const FormatIo& io, char drive, const std::string& path) {
  // The letter is in upper case, as ParseRequest left it. For drive A, "BA" leads to the question;
  // "B" or an empty setting does not.
  if (io.getEnv(kKeepSetting).find(drive) == std::string::npos) return {};
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return AskToGoOn(io, std::string("The diskette in drive ") + drive + ": (" + name +
                           ") holds files written in this run." + kLineEnd +
                           "Format it all the same");
}

}  // namespace

std::string WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes,
                           uint32_t mode, bool replace) {
  size_t slash = path.rfind('/');
  // The temporary file shares the directory because rename cannot cross file systems. "a.img"
  // gives ".", "/d/a.img" gives "/d", and "/a.img" keeps its one slash.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string temp = dir + "/.frx-format-XXXXXX";
  // mkstemp writes the name it picked into temp, which Place and unlink need later.
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) return std::strerror(errno);
  size_t done = 0;
  int error = 0;
  // write may take fewer bytes than asked, so done advances by what it took. An interrupted call
  // is repeated; a count of 0 becomes EIO, since the loop might otherwise never end.
  while (done < bytes.size() && error == 0) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      error = n < 0 ? errno : EIO;
    else
      done += static_cast<size_t>(n);
  }
  if (error == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
  // The data must reach the device before the name changes, or a crash could leave path naming an
  // incomplete file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = Place(temp, path, replace);
  if (error != 0) {
    ::unlink(temp.c_str());
    return std::strerror(error);
  }
  return {};
}

std::string GroupedDigits(uint64_t value) {
  std::string digits = std::to_string(value);
  // Commas go in from the right, so positions further left stay valid: 1457664 gets one at 4, then
  // at 1. at is signed so that it can fall below 0 and end the loop.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

uint32_t NewSerialNumber(uint32_t old_serial) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint32_t serial = static_cast<uint32_t>(now.tv_sec) * 2654435761u ^
                    static_cast<uint32_t>(now.tv_nsec) ^ (static_cast<uint32_t>(getpid()) << 16);
  // Adding 1 is enough to differ from the old number; FFFFFFFFh wraps to 0.
  return serial == old_serial ? serial + 1 : serial;
}

std::string CreateDisketteImage(const std::string& path, const DisketteFormat& format,
                                uint32_t& serial) {
  serial = NewSerialNumber(serial);
  // The umask can be read only by setting it, so it is put back at once. It is applied by hand
  // because the fchmod in WriteFileWhole ignores it: with 022, 0666 becomes 0644.
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);
  return WriteFileWhole(path, BuildDisketteImage(format, serial, "", DosDateTimeNow()),
                        kNewImageMode & ~umask_now, false);
}

const DisketteFormat* FindDisketteFormat(uint32_t kilobytes) {
  for (const auto& format : kFormats)
    if (format.kilobytes == kilobytes) return &format;
  return nullptr;
}

// Lays out boot sector, two FATs, root directory and data in that order. What is not set here
// stays 0, which FAT12 reads as free clusters and unused root entries. date_time serves only the
// label's entry.
std::vector<uint8_t> BuildDisketteImage(const DisketteFormat& f, uint32_t serial,
                                        const std::string& label, uint32_t date_time) {
  std::vector<uint8_t> image(size_t{f.totalSectors} * kSectorSize, 0);
  uint8_t* b = image.data();
  std::memcpy(b + boot::kJump, kBootJump, sizeof kBootJump);
  std::memcpy(b + boot::kOemName, kOemName, boot::kOemNameLength);
  fat::Put16(b + boot::kBytesPerSector, kSectorSize);
  b[boot::kSectorsPerCluster] = f.sectorsPerCluster;
  fat::Put16(b + boot::kReservedSectors, kReservedSectors);
  b[boot::kFatCount] = kFatCount;
  fat::Put16(b + boot::kRootEntries, f.rootEntries);
  fat::Put16(b + boot::kTotalSectors16, f.totalSectors);
  b[boot::kMediaDescriptor] = f.media;
  fat::Put16(b + boot::kSectorsPerFat, f.sectorsPerFat);
  fat::Put16(b + boot::kSectorsPerTrack, f.sectorsPerTrack);
  fat::Put16(b + boot::kHeads, f.heads);
  fat::Put32(b + boot::kHiddenSectors, 0);
  fat::Put32(b + boot::kTotalSectors32, 0);
  b[boot::kDriveNumber] = kFloppyDriveNumber;
  fat::WriteBootIdentity(b, serial, label.empty() ? kNoName : label);
  std::memcpy(b + boot::kFileSystemType, kFileSystemType, boot::kFileSystemTypeLength);
  // kBootJump skips 3Ch bytes past its own two and so lands at 3Eh, where this code has to stand.
  std::memcpy(b + boot::kBootCode, kBootCode, sizeof kBootCode);
  fat::Put16(b + boot::kSignature, boot::kSignatureValue);

  for (uint32_t copy = 0; copy < kFatCount; ++copy) {
    uint8_t* table = b + (kReservedSectors + copy * f.sectorsPerFat) * size_t{kSectorSize};
    // Entries 0 and 1: the media byte with F00h, and an end mark.
    uint32_t first_two = (fat::kFat12MediaHigh | f.media) | uint32_t{fat::kFat12Reserved1} << 12;
    // Two 12-bit entries fill three bytes, lowest first. With media F0h entry 0 is FF0h: the first
    // byte is F0h, and the low half of the second is Fh, with entry 1 above it.
    table[0] = static_cast<uint8_t>(first_two);
    table[1] = static_cast<uint8_t>(first_two >> 8);
    table[2] = static_cast<uint8_t>(first_two >> 16);
  }
  if (!label.empty()) {
    // For 1440 KB the root starts at sector 1 + 2 * 9 = 19, and the label takes its first entry.
    // Blanks go in first because a short label is padded with them, not with zeros.
    uint8_t* root = b + (kReservedSectors + kFatCount * f.sectorsPerFat) * size_t{kSectorSize};
    std::memset(root + dirent::kName, ' ', dirent::kNameLength);
    std::memcpy(root + dirent::kName, label.data(), std::min(label.size(), dirent::kNameLength));
    root[dirent::kAttributes] = attr::kVolumeLabel;
    fat::Put16(root + dirent::kWriteTime, DosTimeOf(date_time));
    fat::Put16(root + dirent::kWriteDate, DosDateOf(date_time));
  }
  return image;
}

// The checks that can refuse stand before WriteFileWhole, so that a refusal leaves the image as it
// was; a new check belongs there too.
int RunFormat(const std::vector<std::string>& arguments, const FormatIo& io) {
  FormatRequest request;
  std::string problem = ParseRequest(arguments, request);
  if (!problem.empty()) return Fail(io, problem);
  if (request.help) {
    io.write(kUsage);
    return kExitOk;
  }
  std::string path;
  problem = ImagePath(io, request.drive, path);
  if (!problem.empty()) return Fail(io, problem);

  io.write(std::string("Insert new diskette for drive ") + request.drive +
           ": and press ENTER when ready...");
  std::string line;
  if (!io.readLine(line))
    return Fail(io, std::string(kLineEnd) + "No answer (end of input): format cancelled");
  io.write(kLineEnd);

  // The diskette now in the drive: its size is the default one.
  struct stat st {};
  // Looked up again, since the file may have changed, gone or appeared while the prompt waited.
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return Fail(io, "Drive cannot be formatted");
  // Without write permission in its mode bits (root included), or one this
  // user may not write, the diskette is write-protected, as the drive takes it.
  bool protected_image = exists && ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                                    ::access(path.c_str(), W_OK) != 0);
  // This refusal is needed because rename asks for write permission on the directory, not on the
  // file: without it a read-only image would be replaced.
  if (protected_image)
    return Fail(io, "Write protect error" + std::string(kLineEnd) + "Format terminated.");
  if (exists) {
    problem = ConfirmWrittenImage(io, request.drive, path);
    if (!problem.empty()) return Fail(io, problem);
  }
  if (exists && !request.sizeGiven && static_cast<uint64_t>(st.st_size) > kLargestFloppyImage) {
    problem = ConfirmBigImage(io, request.drive, static_cast<uint64_t>(st.st_size));
    if (!problem.empty()) return Fail(io, problem);
  }
  // /F decides first, then the size of the image there if it is a known one: 737280 bytes give
  // 720, while 1000 KB matches no row and leaves 1440.
  uint32_t kilobytes = kDefaultKilobytes;
  if (request.sizeGiven) {
    kilobytes = request.kilobytes;
  } else if (exists && st.st_size % 1024 == 0 && FindDisketteFormat(st.st_size / 1024)) {
    kilobytes = static_cast<uint32_t>(st.st_size / 1024);
  }
  // Cannot be null: the default has a row, ParseSize accepts only sizes that have one, and the
  // image's own size was just looked up.
  const DisketteFormat& format = *FindDisketteFormat(kilobytes);

  if (request.labelSwitch && !request.labelGiven) {
    io.write("Volume label (11 characters, ENTER for none)? ");
    std::string typed;
    // End of input does not cancel here, unlike at the other prompts: the format goes on without a
    // label.
    if (io.readLine(typed)) request.label = Upper(typed);
    io.write(kLineEnd);
    if (!ValidLabel(request.label)) return Fail(io, "Invalid volume label - " + typed);
  }

  uint32_t old_serial = 0;
  if (exists) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t sector[kSectorSize] = {};
    if (fd >= 0 && ::pread(fd, sector, sizeof sector, 0) == kSectorSize)
      old_serial = fat::ReadBootIdentity(sector).serial;
    if (fd >= 0) ::close(fd);
  }
  uint32_t serial = NewSerialNumber(old_serial);
  std::vector<uint8_t> image = BuildDisketteImage(format, serial, request.label, DosDateTimeNow());
  mode_t umask_now = ::umask(0);
  ::umask(umask_now);
  // The rename puts a new file in place of the old one, so the old permission bits are carried
  // over by hand.
  mode_t mode = exists ? (st.st_mode & 07777) : (kNewImageMode & ~umask_now);
  problem = WriteFileWhole(path, image, mode, true);
  if (!problem.empty()) return Fail(io, "Cannot write the diskette image " + path + ": " + problem);

  // For 1440 KB: 2880 - 1 - 2 * 9 - 224 * 32 / 512 = 2847 data sectors, one per cluster, which
  // makes 1,457,664 bytes.
  uint32_t data_sectors = format.totalSectors - kReservedSectors -
                          kFatCount * format.sectorsPerFat -
                          format.rootEntries * dirent::kSize / kSectorSize;
  uint64_t clusters = data_sectors / format.sectorsPerCluster;
  uint64_t cluster_bytes = uint64_t{format.sectorsPerCluster} * kSectorSize;
  std::string e = kLineEnd;
  io.write("Format complete." + e + e + Pad(GroupedDigits(clusters * cluster_bytes), 12) +
           " bytes total disk space" + e + Pad(GroupedDigits(clusters * cluster_bytes), 12) +
           " bytes available on disk" + e + e + Pad(GroupedDigits(cluster_bytes), 12) +
           " bytes in each allocation unit." + e + Pad(GroupedDigits(clusters), 12) +
           " allocation units available on disk." + e + e + "Volume Serial Number is " +
           Hex4(serial >> 16) + "-" + Hex4(serial) + e);
  return kExitOk;
}

}  // namespace frx::platform
