#include "dialogue/format_search.h"

#include <vector>

#include "support/text.h"

namespace frx {

namespace {

// DOS 5 to 9 bring a system formatter that is tried first; elsewhere it is
// the last resort after the third-party formatters.
const std::vector<Text> kModernOrder = {"FORMAT.COM", "PCFORM.EXE", "PCFORMAT.EXE", "SFORMAT.EXE",
                                        "SF.EXE"};
const std::vector<Text> kOlderOrder = {"PCFORM.EXE", "PCFORMAT.EXE", "SFORMAT.EXE", "SF.EXE",
                                       "FORMAT.COM"};

// The directories of a search list, in order ("" entries dropped).
std::vector<Text> SearchDirectories(const Text& list) {
  std::vector<Text> directories;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == Text::npos) end = list.size();
    Text directory = TrimSet(list.substr(start, end - start), kBlanks);
    if (!directory.empty()) directories.push_back(directory);
    start = end + 1;
  }
  return directories;
}

// The candidate as found in the current directory or along the search
// list; empty when it is nowhere.
Text Search(platform::Dos& dos, const Text& name, const std::vector<Text>& directories) {
  if (FileExists(dos, name)) return name;
  for (const Text& directory : directories) {
    char last = directory.back();
    Text path = directory + (last == '\\' || last == ':' ? "" : "\\") + name;
    if (FileExists(dos, path)) return path;
  }
  return {};
}

}  // namespace

void FindFormatProgram(platform::Dos& dos, uint16_t dos_version, std::string& program) {
  std::vector<Text> directories = SearchDirectories(dos.GetEnvironment("PATH"));
  int major = dos_version >> 8;
  const std::vector<Text>& order = major >= 5 && major <= 9 ? kModernOrder : kOlderOrder;
  for (const Text& candidate : order) {
    if (!program.empty()) return;
    program = Cut(Search(dos, candidate, directories), kMaxPath);
  }
}

}  // namespace frx
