#include "platform/host/settings.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/dos/country_table.h"

namespace frx::platform {
namespace {

constexpr int kMinColumns = 20;
constexpr int kMaxColumns = 255;
constexpr int kMinRows = 5;
constexpr int kMaxRows = 255;
constexpr int kMinDosMajor = 2;
constexpr int kMaxDosMajor = 9;

[[noreturn]] void Refuse(const std::string& setting, const std::string& why) {
  throw std::runtime_error(setting + ": " + why);
}

std::string Quoted(const std::string& value) { return "'" + value + "'"; }

const std::string* Find(const Environment& environment, const std::string& name) {
  auto it = environment.find(name);
  return it == environment.end() ? nullptr : &it->second;
}

// The value of a setting, nullptr when it is absent or empty.
const std::string* Setting(const Environment& environment, const std::string& name) {
  const std::string* value = Find(environment, name);
  return value == nullptr || value->empty() ? nullptr : value;
}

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
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string Absolute(const std::string& path, const std::string& cwd) {
  if (!path.empty() && path[0] == '/') return path;
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  free(resolved);
  return result;
}

struct DriveFile {
  DriveSetting setting;
  uint64_t size = 0;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

DriveFile ClassifyDrive(const std::string& name, const std::string& value, const std::string& cwd) {
  DriveFile drive;
  std::string path = Absolute(value, cwd);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) Refuse(name, "cannot use " + Quoted(value) + ": " + std::strerror(errno));
    drive.setting = {DriveKind::kNoDisk, path, false};
    return drive;
  }
  drive.exists = true;
  drive.device = st.st_dev;
  drive.inode = st.st_ino;
  if (S_ISDIR(st.st_mode)) {
    drive.setting = {DriveKind::kDirectory, RealPath(path), false};
  } else if (S_ISREG(st.st_mode)) {
    drive.setting = {DriveKind::kImage, path, false};
    drive.size = static_cast<uint64_t>(st.st_size);
  } else {
    Refuse(name, Quoted(value) + " is neither a directory nor a regular file (a disk image)");
  }
  return drive;
}

// Two drives over one image would each keep their own view of its FAT and
// overwrite each other's changes.
void RefuseSharedImage(const std::array<DriveFile, 26>& drives, size_t index) {
  const DriveFile& drive = drives[index];
  if (drive.setting.kind != DriveKind::kImage && drive.setting.kind != DriveKind::kNoDisk) return;
  for (size_t other = 0; other < index; ++other) {
    const DriveFile& o = drives[other];
    if (o.setting.kind != DriveKind::kImage && o.setting.kind != DriveKind::kNoDisk) continue;
    bool same = drive.exists ? (o.exists && o.device == drive.device && o.inode == drive.inode)
                             : (!o.exists && o.setting.hostPath == drive.setting.hostPath);
    if (same) {
      Refuse(std::string("FRX_DRIVE_") + static_cast<char>('A' + index),
             Quoted(drive.setting.hostPath) + " is already the image of drive " +
                 static_cast<char>('A' + other) + ":");
    }
  }
}

// Letters such as "AB", "A:,B:" or "a b".
std::array<bool, 26> ParseRemovable(const std::string& value) {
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

void ReadDrives(const Environment& environment, const std::string& cwd, MachineSettings& s) {
  std::array<DriveFile, 26> drives{};
  bool any = false;
  for (size_t i = 0; i < drives.size(); ++i) {
    std::string name = std::string("FRX_DRIVE_") + static_cast<char>('A' + i);
    if (const std::string* value = Setting(environment, name)) {
      drives[i] = ClassifyDrive(name, *value, cwd);
      RefuseSharedImage(drives, i);
      any = true;
    }
  }
  if (!any) drives['C' - 'A'].setting = {DriveKind::kDirectory, RealPath(cwd), false};

  const std::string* removable = Find(environment, "FRX_REMOVABLE");
  for (size_t i = 0; i < drives.size(); ++i) {
    s.drives[i] = drives[i].setting;
    if (s.drives[i].kind == DriveKind::kNone) continue;
    s.drives[i].removable =
        DriveIsRemovable(static_cast<char>('A' + i), s.drives[i].kind, drives[i].size, removable);
  }
}

// Z:, or when the user maps Z: the last letter left free.
char ChooseToolsLetter(const MachineSettings& s) {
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
  if (!m || !n || major.size() != 1 || minor.size() > 2 || *m < kMinDosMajor || *m > kMaxDosMajor) {
    Refuse("FRX_DOSVER", Quoted(value) + " is not a DOS version (such as 3.30 or 6.22)");
  }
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
      return CountryFromLocale(*locale).value_or(1);
    }
  }
  return 1;
}

void ParseScreen(const std::string& value, MachineSettings& s) {
  size_t x = value.find_first_of("xX");
  auto columns = ParseNumber(value.substr(0, x));
  auto rows = x == std::string::npos ? std::nullopt : ParseNumber(value.substr(x + 1));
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

}  // namespace

bool DriveIsRemovable(char letter, DriveKind kind, uint64_t image_size,
                      const std::string* removable_letters) {
  if (removable_letters != nullptr) {
    const size_t index =
        static_cast<size_t>(std::toupper(static_cast<unsigned char>(letter)) - 'A');
    return index < 26 && ParseRemovable(*removable_letters)[index];
  }
  if (kind == DriveKind::kNoDisk) return true;
  return kind == DriveKind::kImage && image_size <= kLargestFloppyImage;
}

MachineSettings ReadSettings(const Environment& environment, const std::string& cwd) {
  MachineSettings s;
  ReadDrives(environment, cwd, s);
  s.toolsLetter = ChooseToolsLetter(s);
  s.toolsHome = ToolsHome(environment, cwd);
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
  return s;
}

Environment EnvironmentFromArray(char** environment) {
  Environment result;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text(*entry);
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    result.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return result;
}

std::string BuildCommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    // An empty argument keeps its place as "".
    bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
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
