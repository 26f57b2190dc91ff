#include "driver/config.h"

#include "support/dos_services.h"

namespace frx {

namespace {

constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kComment = ';';
constexpr char kAssign = '=';
inline const Text kMacroLinePrefix = "CmdMacro=";

Text ConfigName(const Text& name) { return UpperCase(TrimSet(Cut(name, kMaxConfigName), kSpace)); }

// The section name of a header line, or empty when the line is no usable
// header (no "[", no closing "]", an empty name or one holding "[").
Text HeaderName(const Text& line) {
  Text rest = TrimLeftSet(line, kBlanks);
  if (rest.empty() || rest[0] != kSectionOpen) return Text();
  size_t close = rest.find(kSectionClose, 1);
  if (close == std::string::npos) return Text();
  Text name = Cut(UpperCase(TrimSet(rest.substr(1, close - 1), kBlanks)), kMaxConfigName);
  if (name.find(kSectionOpen) != std::string::npos) return Text();
  return name;
}

bool IsHeaderLine(const Text& line) {
  Text rest = TrimLeftSet(line, kBlanks);
  return !rest.empty() && rest[0] == kSectionOpen;
}

// Lines that are neither variables nor format errors: empty, comments and
// headers.
bool IsNonVariableLine(const Text& line) {
  Text rest = TrimLeftSet(line, kBlanks);
  return rest.empty() || rest[0] == kComment || rest[0] == kSectionOpen;
}

// Reads the next line with the byte offset where it begins. False at the
// end of the file; an I/O failure is left in code.
bool NextLine(TextFile& file, uint32_t& position, Text& line, int16_t& code) {
  code = 0;
  if (file.Eof()) {
    code = static_cast<int16_t>(file.TakeResult());
    return false;
  }
  position = TextTell(file);
  code = static_cast<int16_t>(file.TakeResult());
  if (code != 0) return false;
  file.ReadLine(line);
  code = static_cast<int16_t>(file.TakeResult());
  return code == 0;
}

ConfigSection* FindSection(SectionIndex& index, const Text& name) {
  for (ConfigSection& section : index) {
    if (section.Name == name) return &section;
  }
  return nullptr;
}

const ConfigKey* FindKey(const ConfigSection& section, const Text& name) {
  for (const ConfigKey& key : section.Keys) {
    if (key.Name == name) return &key;
  }
  return nullptr;
}

// Every search reads the file from its beginning and records the headers in
// the order it meets them, so the index is in ascending position order and a
// header at or before the last recorded one was met on an earlier search.
void RecordSection(SectionIndex& index, uint32_t position, const Text& name) {
  if (!index.empty() && position <= index.back().Position) return;
  index.push_back(ConfigSection{position, name, {}});
}

// Searches the whole file for the section's header, indexing every header
// met on the way. The section's record, or nullptr with the code set.
ConfigSection* SearchSection(ConfigState& config, const Text& name, int16_t& code) {
  code = static_cast<int16_t>(config.File->Reset());
  if (code != 0) return nullptr;
  uint32_t position = 0;
  Text line;
  while (NextLine(*config.File, position, line, code)) {
    Text header = HeaderName(line);
    if (header.empty()) continue;
    RecordSection(*config.Sections, position, header);
    if (header == name) return FindSection(*config.Sections, name);
  }
  if (code == 0) code = kConfigNoSection;
  return nullptr;
}

// Searches the section for the variable and reads its line into line.
int16_t SearchKey(ConfigState& config, ConfigSection& section, const Text& name, Text& line) {
  TextFile& file = *config.File;
  TextSeek(file, section.Position);
  int16_t code = static_cast<int16_t>(file.TakeResult());
  if (code != 0) return code;
  uint32_t position = 0;
  while (NextLine(file, position, line, code)) {
    if (IsNonVariableLine(line)) {
      if (IsHeaderLine(line) && position != section.Position) break;
      continue;
    }
    size_t assign = line.find(kAssign);
    if (assign == std::string::npos) return kConfigLineFormat;
    // Unlike the name asked for, the name on the line is not cut: a longer
    // name is another variable.
    Text key = UpperCase(TrimRightSet(line.substr(0, assign), kBlanks));
    if (key == name) {
      section.Keys.push_back(ConfigKey{position, name});
      return 0;
    }
  }
  return code != 0 ? code : kConfigNoVariable;
}

// Reads the line of a variable already in the index.
int16_t ReadIndexedKey(ConfigState& config, const ConfigKey& key, Text& line) {
  TextFile& file = *config.File;
  TextSeek(file, key.Position);
  int16_t code = static_cast<int16_t>(file.TakeResult());
  if (code != 0) return code;
  uint32_t position = 0;
  if (!NextLine(file, position, line, code)) return code != 0 ? code : kConfigLineFormat;
  return line.find(kAssign) == std::string::npos ? kConfigLineFormat : 0;
}

// The value carried by a following "CmdMacro=" line, or empty when the
// line ends the macro definitions.
Text FollowingMacroText(const Text& raw) {
  Text line = TrimLeftSet(raw, kBlanks);
  if (line.empty() || line[0] == kSectionOpen) return Text();
  if (DeleteChars(line, kBlanks).compare(0, kMacroLinePrefix.size(), kMacroLinePrefix) != 0) {
    return Text();
  }
  size_t assign = line.find(kAssign);
  return assign == std::string::npos ? Text() : line.substr(assign + 1);
}

}  // namespace

int16_t LocateConfig(ConfigState& config, platform::Dos& dos) {
  Text directory = dos.GetEnvironment(kConfigDirVariable);
  Text path;
  if (!directory.empty()) {
    Text full = FullPath(dos, DirWithSlash(directory));
    path = DirWithSlash(full.empty() ? directory : full) + kConfigFileName;
  } else {
    path = dos.GetProgramPath().substr(0, 3) + kConfigFileName;
  }
  return OpenConfig(config, dos, Cut(path, kMaxPath));
}

int16_t OpenConfig(ConfigState& config, platform::Dos& dos, const Text& path) {
  if (config.Open) return kConfigAlreadyOpen;
  auto file = std::make_unique<TextFile>(dos);
  file->Assign(path);
  platform::DosError error = file->Reset();
  if (error == platform::dos_error::kFileNotFound) error = file->Rewrite();
  if (error != 0) return static_cast<int16_t>(error);
  config.File = std::move(file);
  config.Sections = std::make_unique<SectionIndex>();
  config.Open = true;
  return 0;
}

int16_t ReadConfigValue(ConfigState& config, const Text& section, const Text& variable,
                        Text& value) {
  value.clear();
  if (!config.Open) return static_cast<int16_t>(kFileNotOpen);
  Text section_name = ConfigName(section);
  Text key_name = ConfigName(variable);
  Text line;
  int16_t code = 0;
  ConfigSection* record = FindSection(*config.Sections, section_name);
  const ConfigKey* key = record != nullptr ? FindKey(*record, key_name) : nullptr;
  if (key != nullptr) {
    code = ReadIndexedKey(config, *key, line);
  } else {
    if (record == nullptr) record = SearchSection(config, section_name, code);
    if (record != nullptr) code = SearchKey(config, *record, key_name, line);
  }
  if (code != 0) return code;
  value = line.substr(line.find(kAssign) + 1);
  return 0;
}

int16_t CloseConfig(ConfigState& config) {
  config.Open = false;
  if (!config.File) return static_cast<int16_t>(kFileNotOpen);
  int16_t code = static_cast<int16_t>(config.File->Close());
  if (code == 0) config.Sections.reset();
  return code;
}

void LoadMacros(ConfigState& config, const WordState& words, const Text& section) {
  if (!config.Open || config.MacroList) return;
  config.MacroList = std::make_unique<CommandItemList>();
  Text line;
  if (ReadConfigValue(config, section, kMacroVariable, line) != 0) line.clear();
  while (!line.empty()) {
    if (WordCount(words, line) >= 2) {
      CommandItem macro;
      macro.Name = UpperCase(ExtractWord(words, 1, line));
      macro.Data = line.substr(WordPosition(words, 1, 2, line) - 1);
      macro.Quoted = macro.IsCommand = macro.Enabled = true;
      config.MacroList->push_back(macro);
    }
    Text next;
    uint32_t position = 0;
    int16_t code = 0;
    line = NextLine(*config.File, position, next, code) ? FollowingMacroText(next) : Text();
  }
}

}  // namespace frx
