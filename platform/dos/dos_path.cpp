/*
 * Takes DOS paths apart, resolves them against a current directory and compares 8.3 names with
 * wildcard patterns. A path is first parsed into drive, root flag and parts; resolving then walks
 * the parts and normalises each name, and the result can be joined into text again. Pattern
 * matching uses another form, 11 fixed columns padded with blanks, in which a name and a pattern
 * compare column by column. No state is kept between calls.
 */
#include "platform/dos/dos_path.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace frx::platform {
namespace {

constexpr size_t kNameLength = 8;
constexpr size_t kExtensionLength = 3;
constexpr char kRefusedInNames[] = "\"*+,./:;<=>?[\\]| ";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Bytes from 80h up are accepted, which lets accented code page letters into names. The test for
// control bytes comes first also because strchr would find a zero byte at the end of its list.
bool IsNameCharacter(unsigned char c, bool wildcards) {
  if (c < 0x20) return false;
  if (wildcards && (c == '*' || c == '?')) return true;
  return std::strchr(kRefusedInNames, c) == nullptr;
}

// Lower-case letters are refused, so a name must be upper-cased before it is checked. An empty
// part passes; callers that need text test for that themselves.
bool IsNamePart(std::string_view part, size_t max_length, bool wildcards) {
  if (part.size() > max_length) return false;
  for (unsigned char c : part) {
    if (!IsNameCharacter(c, wildcards) || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

char UpperAsciiChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One part of the 11 columns, upper-cased: '*' fills the rest with '?',
// blanks pad.
void FcbPart(std::string_view part, size_t width, char* columns) {
  size_t used = 0;
  for (char c : part) {
    // Characters beyond the width are dropped.
    if (used == width) break;
    if (c == '*') {
      std::fill(columns + used, columns + width, '?');
      return;
    }
    columns[used++] = UpperAsciiChar(c);
  }
  std::fill(columns + used, columns + width, ' ');
}

constexpr size_t kColumns = kNameLength + kExtensionLength;

// The 11 columns of a name (see FcbForm), without building strings: the
// search compares them for every entry it looks at.
void FcbColumns(std::string_view name, char* columns) {
  // Splitting these two at their first dot would leave the name columns blank, so the dots are
  // stored there as characters.
  if (name == "." || name == "..") {
    FcbPart(name, kNameLength, columns);
    std::fill(columns + kNameLength, columns + kColumns, ' ');
    return;
  }
  const size_t dot = name.find('.');
  // With no dot, substr takes the whole name. "readme.txt" becomes "README  TXT", with two blanks
  // of padding in between.
  FcbPart(name.substr(0, dot), kNameLength, columns);
  FcbPart(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1),
          kExtensionLength, columns + kNameLength);
}

std::string TrimBlanks(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

bool ParseDosPath(const std::string& text, ParsedPath& parsed) {
  // Clears anything left from an earlier parse. When the function returns false, parsed may be
  // partly filled.
  parsed = ParsedPath{};
  std::string rest = text;
  // "C:" alone is accepted and gives a drive with no parts, whereas an empty text is refused.
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = rest[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return false;
    parsed.drive = letter;
    rest.erase(0, 2);
  } else if (rest.empty()) {
    return false;
  }
  size_t pos = 0;
  if (!rest.empty() && IsSeparator(rest[0])) {
    parsed.absolute = true;
    pos = 1;
  }
  // For "C:\A\B\" the rest is "\A\B\": the scan starts at 1, takes "A", then "B", whose separator
  // at index 4 is the last character and sets trailingSeparator.
  while (pos < rest.size()) {
    size_t end = pos;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end == pos) return false;  // two separators in a row
    parsed.parts.push_back(rest.substr(pos, end - pos));
    if (end < rest.size() && end + 1 == rest.size()) parsed.trailingSeparator = true;
    pos = end + 1;
  }
  return true;
}

DosError ResolveParts(const ParsedPath& parsed, const VolumePath& current_dir,
                      bool wildcards_in_last, VolumePath& result) {
  result = parsed.absolute ? VolumePath{} : current_dir;
  for (size_t i = 0; i < parsed.parts.size(); ++i) {
    const std::string& part = parsed.parts[i];
    const bool last = i + 1 == parsed.parts.size();
    if (part == ".") continue;
    if (part == "..") {
      // At the root ".." has no effect and is not an error.
      if (!result.empty()) result.pop_back();
      continue;
    }
    std::string name;
    // Wildcards are accepted in the last part alone, and then only if the caller asks for them.
    if (!Normalize83(part, wildcards_in_last && last, name)) {
      // A bad name at the end means the file is missing, one before it that the way there is. On
      // either error result holds the components resolved so far.
      return last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
    }
    result.push_back(name);
  }
  return dos_error::kNone;
}

std::string JoinComponents(const VolumePath& components) {
  std::string joined;
  for (const auto& component : components) {
    if (!joined.empty()) joined += '\\';
    joined += component;
  }
  return joined;
}

std::string FormatDosPath(char drive, const VolumePath& components) {
  // The root has no components and comes out as "C:\", with its backslash.
  return std::string(1, drive) + ":\\" + JoinComponents(components);
}

// Changes a-z alone; accented code page letters keep their bytes.
std::string UpperAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool IsValid83(const std::string& name, bool wildcards) {
  const std::string_view text(name);
  const size_t dot = text.find('.');
  const std::string_view base = text.substr(0, dot);
  if (base.empty() || !IsNamePart(base, kNameLength, wildcards)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = text.substr(dot + 1);
  // "README." is refused for its empty extension, and a second dot fails because the dot is among
  // the refused characters.
  return !extension.empty() && IsNamePart(extension, kExtensionLength, wildcards);
}

bool IsDeviceName(const std::string& name) {
  static const char* const kDevices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2",
                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  // An extension does not hide a device: "NUL.TXT" counts as NUL. The comparison is exact, so the
  // name must already be upper-case.
  const std::string base = name.substr(0, name.find('.'));
  for (const char* device : kDevices)
    if (base == device) return true;
  return false;
}

bool Normalize83(const std::string& component, bool wildcards, std::string& name) {
  const std::string_view text(component);
  const size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // Has to come before the cut to three characters, which would turn "A.TXT.B" into a valid
  // "A.TXT".
  if (extension.find('.') != std::string_view::npos) return false;
  // Long names are shortened, not refused: "longfilename.text" becomes "LONGFILE.TEX".
  base = base.substr(0, kNameLength);
  extension = extension.substr(0, kExtensionLength);
  // base and extension still point into component, so name must be a different string.
  name.assign(base.begin(), base.end());
  // A trailing dot is dropped here, so "README." becomes "README" and passes the check.
  if (!extension.empty()) {
    name += '.';
    name.append(extension.begin(), extension.end());
  }
  for (char& c : name) c = UpperAsciiChar(c);
  return IsValid83(name, wildcards);
}

std::string FcbForm(const std::string& name) {
  char columns[kColumns];
  FcbColumns(name, columns);
  // The columns have no terminating zero, so the length is given.
  return std::string(columns, kColumns);
}

bool Matches83(const std::string& name, const std::string& pattern) {
  char columns[kColumns];
  char wanted[kColumns];
  FcbColumns(name, columns);
  FcbColumns(pattern, wanted);
  for (size_t i = 0; i < kColumns; ++i) {
    // A '?' also matches a padding blank: "*.*" turns into eleven '?' and so matches "README",
    // which has no extension. Both sides were upper-cased, so case does not matter.
    if (wanted[i] != '?' && wanted[i] != columns[i]) return false;
  }
  return true;
}

std::string ExpandPattern(const std::string& pattern) {
  const std::string columns = FcbForm(pattern);
  const std::string base = TrimBlanks(columns.substr(0, kNameLength));
  const std::string extension = TrimBlanks(columns.substr(kNameLength));
  return extension.empty() ? base : base + "." + extension;
}

}  // namespace frx::platform
