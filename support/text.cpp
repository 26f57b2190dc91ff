/*
 * Pads, trims and compares byte strings and 8.3 names, expands DOS paths, and probes or creates
 * files and directories through the DOS services. Texts that exceed a length limit are mostly cut
 * silently rather than refused. Directory work rests on FullPath: DirExists expands a path before
 * searching for it, and MakeDirPath expands once, then tests and creates level by level.
 * DriveSelectable switches the current drive for a moment, the same drive that FullPath reads for
 * a path without a drive letter.
 */
#include "support/text.h"

#include <vector>

namespace frx {

namespace {

// Directory-search attribute masks: any entry, and directories.
constexpr uint16_t kAnyEntryMask = 63;
constexpr uint16_t kDirectoryMask = 16;
constexpr uint8_t kDirectoryAttribute = 0x10;

constexpr size_t kPatternName = 8;
constexpr size_t kPatternExtension = 3;
// The extension of a unique name: the dot and three characters.
constexpr size_t kUniqueExtension = 4;
constexpr int kLastCounter = 999;

// Characters that never stand in the name of a directory, in the order they
// are tested.
const Text kForbiddenInDirectory = ";,=+<>|\"[] *?";

bool InSet(const CharSet& set, char c) { return set.find(c) != std::string::npos; }

// The part before a star, filled with question marks up to width.
Text StarToQuestionMarks(const Text& part, size_t width) {
  size_t star = part.find('*');
  if (star == std::string::npos) return part;
  Text out = part.substr(0, star);
  if (out.size() < width) out.append(width - out.size(), '?');
  return out;
}

// The pattern laid out in 12 columns: name part left-aligned in 8, the dot
// in column 9.
Text PatternColumns(const Text& pattern) {
  Text columns = pattern;
  size_t dot = columns.find('.');
  // Blanks go in before the dot: "AB.TXT" has its dot at index 2, so six blanks move it to index
  // 8.
  if (dot != std::string::npos && dot < kPatternName) columns.insert(dot, kPatternName - dot, ' ');
  return PadRight(columns, kMaxName, ' ');
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Text Cut(const Text& text, size_t n) { return text.size() > n ? text.substr(0, n) : text; }

Text PadRight(const Text& text, size_t width, char fill) {
  if (width == 0 || text.size() >= width) return text;
  return Cut(text + CharString(fill, width - text.size()), kMaxText);
}

// Unlike PadRight, this also shortens, and from the left: at width 3 with fill '0', "7" gives
// "007" and "12345" gives "345". Width 0 means no fitting at all.
Text FitRight(const Text& text, size_t width, char fill) {
  if (width == 0) return text;
  if (text.size() >= width) return RightPart(text, width);
  return Cut(CharString(fill, width - text.size()) + text, kMaxText);
}

Text RightPart(const Text& text, size_t count) {
  return count >= text.size() ? text : text.substr(text.size() - count);
}

Text CharString(char c, size_t count) { return Text(count < kMaxText ? count : kMaxText, c); }

Text StripLeading(const Text& text, char c) {
  size_t start = text.find_first_not_of(c);
  return start == std::string::npos ? Text() : text.substr(start);
}

Text StripTrailing(const Text& text, char c) {
  size_t end = text.find_last_not_of(c);
  return end == std::string::npos ? Text() : text.substr(0, end + 1);
}

Text StripChar(const Text& text, char c) { return StripLeading(StripTrailing(text, c), c); }

Text UpperCase(const Text& text) {
  Text out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Text DeleteChars(const Text& text, const CharSet& set) {
  Text out;
  for (char c : text)
    if (!InSet(set, c)) out += c;
  return out;
}

Text TrimLeftSet(const Text& text, const CharSet& set) {
  size_t start = 0;
  while (start < text.size() && InSet(set, text[start])) ++start;
  return text.substr(start);
}

Text TrimRightSet(const Text& text, const CharSet& set) {
  size_t end = text.size();
  while (end > 0 && InSet(set, text[end - 1])) --end;
  return text.substr(0, end);
}

Text TrimSet(const Text& text, const CharSet& set) {
  return TrimLeftSet(TrimRightSet(text, set), set);
}

Text NumberText(int32_t value) { return std::to_string(value); }

// An empty needle answers 0 here, where rfind would report a match at the end of the text.
size_t LastPos(const Text& needle, const Text& text) {
  if (needle.empty() || needle.size() > text.size()) return 0;
  size_t found = text.rfind(needle);
  return found == std::string::npos ? 0 : found + 1;
}

bool ContainsAnyChar(const Text& text, const Text& chars) {
  for (char c : text)
    if (InSet(chars, c)) return true;
  return false;
}

Text NamePattern(const Text& name) {
  size_t dot = name.find('.');
  Text base = dot == std::string::npos ? name : name.substr(0, dot);
  Text extension = dot == std::string::npos ? Text() : name.substr(dot + 1, kPatternExtension);
  base = StarToQuestionMarks(base, kPatternName);
  extension = StarToQuestionMarks(extension, kPatternExtension);
  return Cut(UpperCase(base + "." + extension), kMaxName);
}

// Both sides are brought to the same 12 columns and compared one by one. A question mark in the
// pattern also accepts a padding blank, so "A" matches "A*.*".
bool NameMatches(const Text& name, const Text& pattern) {
  Text n = PatternColumns(NamePattern(Cut(name, kMaxName)));
  Text p = PatternColumns(NamePattern(Cut(pattern, kMaxName)));
  for (size_t i = 0; i < kMaxName; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

Text DirWithSlash(const Text& directory) {
  // An empty directory stays empty; a backslash added to it would turn it into the root.
  if (directory.empty()) return directory;
  Text out = Cut(UpperCase(StripChar(directory, ' ')), kMaxDirPath);
  if (!out.empty() && out.back() != '\\') out = Cut(out + "\\", kMaxDirPath);
  return out;
}

Text DirWithoutSlash(const Text& directory) {
  Text out = Cut(UpperCase(StripChar(directory, ' ')), kMaxDirPath);
  // A root keeps its backslash, because "C:" alone means the current directory of drive C, not its
  // root.
  bool root = out == "\\" || (out.size() >= 2 && out.compare(out.size() - 2, 2, ":\\") == 0);
  if (!out.empty() && out.back() == '\\' && !root) out.pop_back();
  return out;
}

// The expansion is composed here from the drive's current directory rather
// than asked of DOS, so that it also works for paths that do not exist yet
// and keeps a trailing backslash as given.
Text FullPath(platform::Dos& dos, const Text& path) {
  Text rest = UpperCase(path);
  for (char& c : rest)
    if (c == '/') c = '\\';
  char drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    // A colon after anything but a letter names no drive, and the empty result tells the caller
    // so.
    if (!IsLetter(rest[0])) return Text();
    drive = rest[0];
    rest.erase(0, 2);
  } else {
    // The current drive is numbered from 0 for A, while the directory query below takes 1 for A.
    drive = static_cast<char>('A' + dos.GetCurrentDrive());
  }
  if (rest.empty() || rest[0] != '\\') {
    // Relative to the drive's current directory; a drive whose current
    // directory cannot be read counts from its root.
    Text current;
    if (dos.GetCurrentDirectory(static_cast<uint8_t>(drive - 'A' + 1), current) != 0)
      current.clear();
    // The joining backslash is left out when either side is empty: "DIR" and "X" give "\DIR\X",
    // but an empty current directory and "X" give "\X".
    rest = "\\" + current + (current.empty() || rest.empty() ? "" : "\\") + rest;
  }
  // Noted before the split, because the loop drops empty levels and with them the sign of a
  // trailing backslash.
  bool trailing = rest.size() > 1 && rest.back() == '\\';
  std::vector<Text> levels;
  size_t start = 1;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    Text level = rest.substr(start, end - start);
    if (level == "..") {
      // At the root there is nothing to go up from, so a surplus ".." is ignored: "\A\..\..\B"
      // ends as "\B".
      if (!levels.empty()) levels.pop_back();
    } else if (!level.empty() && level != ".") {
      levels.push_back(level);
    }
    start = end + 1;
  }
  Text out = Text(1, drive) + ":\\";
  for (size_t i = 0; i < levels.size(); ++i) out += (i ? "\\" : "") + levels[i];
  // With no levels left the text is a root such as "C:\", which already ends in a backslash.
  if (trailing && !levels.empty()) out += "\\";
  return out;
}

Text UniqueFileName(platform::Dos& dos, const Text& path) {
  if (!FileExists(dos, path)) return path;
  size_t name_start = path.find_last_of("\\:");
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  size_t dot = path.find_last_of('.');
  // A dot in front of the name belongs to a directory, as in "C:\A.B\FILE", and must not be taken
  // for an extension.
  if (dot != std::string::npos && dot < name_start) dot = std::string::npos;
  Text stem = dot == std::string::npos ? path : path.substr(0, dot);
  Text extension = dot == std::string::npos ? Text() : path.substr(dot, kUniqueExtension);
  if (extension.empty()) extension = ".";
  // Filling to the dot and three characters gives the digits room to overwrite: ".C" becomes
  // ".C__", and a name without a dot gets ".___".
  extension.append(kUniqueExtension - extension.size(), '_');
  Text candidate = Cut(stem + extension, kMaxPath);
  platform::FindRecord record;
  platform::DosError result = 0;
  // Each name that is found has its last characters overwritten by the next number: "A.TXT",
  // "A.TX0" up to "A.TX9", then "A.T10" and at last "A.999". If that exists too, the loop ends
  // with result 0 and the original path is returned, as it is after any other DOS error. A caller
  // must therefore not take the answer as proof of a free name.
  for (int counter = -1;;) {
    result = dos.FindFirst(candidate, kAnyEntryMask, record);
    if (result != 0 || ++counter > kLastCounter) break;
    Text digits = Cut(NumberText(counter), kUniqueExtension);
    size_t keep = candidate.size() > digits.size() ? candidate.size() - digits.size() : 0;
    candidate = candidate.substr(0, keep) + digits;
  }
  // Nothing found: DOS answers "no more files", or "file not found" for a
  // search that matched no entry at all.
  bool free =
      result == platform::dos_error::kNoMoreFiles || result == platform::dos_error::kFileNotFound;
  return free ? candidate : path;
}

Text TrueName(platform::Dos& dos, const Text& path) {
  Text result;
  if (dos.TrueName(path, result) != 0) return Text();
  size_t end = result.find('\0');
  return Cut(end == std::string::npos ? result : result.substr(0, end), kMaxPath);
}

platform::DosError MakeDirPath(platform::Dos& dos, const Text& directory) {
  // The trailing backslash matters: the loop handles a level only when it meets the backslash
  // behind it, so "C:\A\B\" yields "C:\A" and then "C:\A\B".
  Text full = Cut(FullPath(dos, DirWithSlash(directory)), kMaxDirPath);
  if (full.empty()) return platform::dos_error::kPathNotFound;
  bool first = true;
  for (size_t i = 0; i < full.size(); ++i) {
    if (full[i] != '\\') continue;
    // The first backslash is that of the root, which is never created.
    if (first) {
      first = false;
      continue;
    }
    Text prefix = full.substr(0, i);
    if (DirExists(dos, prefix)) continue;
    platform::DosError result = dos.MakeDirectory(prefix);
    // Levels created before the failure stay on the disk.
    if (result != 0) return result;
  }
  return 0;
}

bool FileExists(platform::Dos& dos, const Text& path) {
  platform::FindRecord record;
  return dos.FindFirst(path, kAnyEntryMask, record) == 0;
}

bool DriveSelectable(platform::Dos& dos, char letter) {
  if (letter < 'A' || letter > 'Z') return false;
  uint8_t wanted = static_cast<uint8_t>(letter - 'A');
  uint8_t previous = dos.GetCurrentDrive();
  // The drive is tested by selecting it and reading the current drive back; the previous one is
  // selected again only after a switch that took effect.
  dos.SelectDrive(wanted);
  if (dos.GetCurrentDrive() != wanted) return false;
  dos.SelectDrive(previous);
  return true;
}

bool DirExists(platform::Dos& dos, const Text& path) {
  Text full = Cut(FullPath(dos, path), kMaxPath);
  // Wildcards have to be refused before the search, since FindFirst would accept them and could
  // report some other directory.
  if (full.empty() || ContainsAnyChar(full, kForbiddenInDirectory)) return false;
  // Three characters or fewer is a bare root such as "C:\". A root has no directory entry to find,
  // so the drive is tested instead.
  if (full.size() <= 3) return DriveSelectable(dos, full[0]);
  if (full.back() == '\\') full.pop_back();
  platform::FindRecord record;
  // The attribute is checked as well, because a DOS search with the directory mask returns plain
  // files too.
  return dos.FindFirst(full, kDirectoryMask, record) == 0 &&
         (record.attributes & kDirectoryAttribute) != 0;
}

}  // namespace frx
