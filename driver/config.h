// The configuration file (an INI reader with a position index) and the
// command macros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "driver/tokenizer.h"
#include "platform/dos.h"
#include "support/text.h"
#include "support/text_file.h"

namespace frx {

// Result codes of the configuration operations besides 0 and I/O errors.
constexpr int16_t kConfigAlreadyOpen = -9;
constexpr int16_t kConfigLineFormat = -10;
constexpr int16_t kConfigNoVariable = -11;
constexpr int16_t kConfigNoSection = -12;

constexpr size_t kMaxConfigName = 40;
inline const Text kConfigFileName = "KELPWARE.INI";
inline const Text kConfigDirVariable = "KELPWARE";
inline const Text kMacroVariable = "CmdMacro";

// A variable met in a section: where its line begins, its upper-case name.
struct ConfigKey {
  uint32_t Position = 0;
  Text Name;
};

// A section met in the file: where its header line begins, its upper-case
// name, and the variables of it found so far.
struct ConfigSection {
  uint32_t Position = 0;
  Text Name;
  std::vector<ConfigKey> Keys;
};
using SectionIndex = std::vector<ConfigSection>;

// The open configuration file, its open flag, the section index, and the
// macro list while the command text is parsed.
struct ConfigState {
  std::unique_ptr<TextFile> File;
  bool Open = false;
  std::unique_ptr<SectionIndex> Sections;
  std::unique_ptr<CommandItemList> MacroList;
};

// Finds the configuration file (KELPWARE directory, else the root of the
// program's drive) and opens it; answers OpenConfig's result.
int16_t LocateConfig(ConfigState& config, platform::Dos& dos);
// Opens the file, creating it empty when it does not exist. 0, an I/O
// error, or kConfigAlreadyOpen.
int16_t OpenConfig(ConfigState& config, platform::Dos& dos, const Text& path);
// The value of a variable in a section (empty unless the answer is 0). 0,
// an I/O error, kConfigLineFormat, kConfigNoVariable or kConfigNoSection.
int16_t ReadConfigValue(ConfigState& config, const Text& section, const Text& variable,
                        Text& value);
// Closes the file; the close's I/O result.
int16_t CloseConfig(ConfigState& config);
// Fills config.MacroList from the section's CmdMacro lines (a macro's name
// is its first word), when the file is open and no macro list exists yet.
void LoadMacros(ConfigState& config, const WordState& words, const Text& section);

}  // namespace frx
