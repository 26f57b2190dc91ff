#include "driver/interpret.h"

#include <cctype>
#include <vector>

#include "dialogue/format_search.h"
#include "dialogue/messages.h"
#include "display/formatter.h"
#include "driver/banner.h"
#include "driver/config.h"
#include "driver/help.h"
#include "driver/memory_env.h"
#include "driver/run.h"
#include "driver/tokenizer.h"
#include "platform/dos_date_time.h"
#include "platform/process.h"
#include "support/dates.h"
#include "support/text.h"

namespace frx {

namespace {

constexpr uint16_t kErrorExitCode = 4;
const Text kSection = "FERRY";

// Swap sizes in kilobytes.
constexpr int32_t kDefaultSwapKB = 4096;
constexpr int32_t kMinSwapKB = 128;
constexpr int32_t kMaxSwapKB = 16384;

constexpr size_t kMaxDateText = 12;
constexpr uint32_t kVerifyBufferSize = 32768;

// Attribute masks of the selection.
constexpr uint16_t kPlainFileMark = 0x80;
constexpr uint16_t kArchiveAndReadOnly = 0x21;

const char kUnknownCommand[] = "Unknown command";
const char kCannotDisable[] = "Cannot disable command";
const char kExpansionTooLarge[] = "Expansion too large";

// The interpretation under way: the parameters seen, the directory that
// later words of a ";" list inherit, and whether the next parameter
// continues such a list. The pending parameter is held in DestPath.
struct Interpretation {
  explicit Interpretation(Run& r) : run(r) {}
  Run& run;
  uint16_t parameterCount = 0;
  Text sourceDir;
  bool continuation = false;
};

[[noreturn]] void EndWithError(Run& run) {
  run.values.ExitCode = kErrorExitCode;
  throw platform::ProcessExit{kErrorExitCode};
}

// The expansion of macros and response files outgrew its bound: the banner,
// the line naming the outermost expansion, and exit code 4.
[[noreturn]] void ExpansionError(Run& run, const Text& culprit) {
  PrintBanner(run.display.output, run.BannerHandle, run.values.SwitchChar);
  WriteFormatted(run.display.output, platform::kStdErr, "\\nERROR: %s: '%s'\\n",
                 {Text(kExpansionTooLarge), culprit});
  EndWithError(run);
}

void Warn(Run& run, const std::string& format) {
  WriteFormatted(run.display.output, platform::kStdErr, format, {run.values.SwitchChar});
}

// --- the simple on/off commands, bound while the text is parsed ---

struct BoundSwitch {
  const char* name;
  bool OptionState::*option;
};

constexpr BoundSwitch kBoundSwitches[] = {
    {"Q", &OptionState::quiet},
    {"W", &OptionState::waitKey},
    {"P", &OptionState::promptEach},
    {"OV", &OptionState::overwrite},
    {"AMD", &OptionState::alwaysMakeDir},
    {"NMD", &OptionState::neverMakeDir},
    {"UP", &OptionState::update},
    {"S", &OptionState::subdirs},
    {"E", &OptionState::emptyDirs},
    {"C", &OptionState::volumeLabel},
    {"MV", &OptionState::move},
    {"H", &OptionState::helpful},
    {"L", &OptionState::listNotCopied},
    {"MEM", &OptionState::showMemory},
    {"MD", &OptionState::multiDest},
    {"STD", &OptionState::std},
    {"WIN", &OptionState::pretendWindows},
};

SwitchBindingList MakeBindings(OptionState& options) {
  SwitchBindingList bindings;
  for (const BoundSwitch& entry : kBoundSwitches)
    bindings.push_back(SwitchBinding{entry.name, &(options.*entry.option)});
  return bindings;
}

// --- parameters ---

// Everything up to and including the last backslash or drive colon.
Text DirectoryPart(const Text& path) {
  size_t cut = path.find_last_of("\\:");
  return cut == Text::npos ? Text() : path.substr(0, cut + 1);
}

void InsertSource(Run& run, const Text& source) {
  int16_t result = static_cast<int16_t>(run.selection.SourceList->Insert(source));
  if (result != 0) {
    ShowListError(run.dialogue, result);
    throw platform::ProcessExit{run.values.ExitCode};
  }
}

// Hands the pending parameter over as sources: each word of a ";" list
// after the first (and the first too in a continued list) is taken in the
// directory of the list's first source.
void HandOverPending(Interpretation& in) {
  Run& run = in.run;
  const Text pending = run.values.options.DestPath;
  if (pending.empty()) return;
  Text trimmed = TrimSet(pending, kBlanks);
  if (!trimmed.empty() && trimmed.front() == ';') in.continuation = true;
  Text savedDelimiters = run.words.WordDelimiters;
  run.words.WordDelimiters = ";";
  size_t count = WordCount(run.words, pending);
  for (size_t i = 1; i <= count; ++i) {
    Text word = Cut(ExtractWord(run.words, i, pending), kMaxPath);
    Text source;
    if (i == 1 && !in.continuation) {
      source = word;
      in.sourceDir = Cut(DirectoryPart(word), kMaxDirPath);
    } else {
      source = Cut(in.sourceDir + word, kMaxPath);
    }
    InsertSource(run, source);
  }
  run.words.WordDelimiters = savedDelimiters;
  in.continuation = !trimmed.empty() && trimmed.back() == ';';
}

void InterpretParameter(Interpretation& in, const CommandItem& item) {
  ++in.parameterCount;
  HandOverPending(in);
  if (TrimSet(item.Name, kBlanks) == ";") {
    in.run.values.options.DestPath.clear();
    in.continuation = true;
  } else {
    in.run.values.options.DestPath = Cut(item.Name, kMaxPath);
  }
}

// --- commands with their own rules ---

// A decimal 16-bit signed integer with an optional sign; false otherwise.
bool ParseInt16(const Text& text, int32_t& value) {
  size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  if (i == text.size()) return false;
  int32_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > 32768) return false;
  }
  value = text[0] == '-' ? -magnitude : magnitude;
  return value <= 32767;
}

void SwapSizeRule(Run& run, const CommandItem& item) {
  int32_t size = kDefaultSwapKB;
  if (!item.Data.empty()) {
    if (!ParseInt16(item.Data, size)) CommandDataError(run, "Invalid number", item);
    if (size > kMaxSwapKB || size < kMinSwapKB) CommandDataError(run, "Invalid size", item);
  }
  run.values.options.swapSizeKB = size;
  ValidateSwapPath(run, true, item);
}

// Leading zeros of every field are dropped; a field separator needs one or
// two digits before it. False when the text has another character.
bool ScanDateText(Text& text) {
  int digits = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '/' || c == '-' || c == '.') {
      if (digits < 1 || digits > 2) return false;
      digits = 0;
      ++i;
    } else if (c == '0' && digits == 0) {
      text.erase(i, 1);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      ++digits;
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// Midnight at the start of the date, packed the DOS way.
int32_t PackDate(int32_t year, int32_t month, int32_t day) {
  return static_cast<int32_t>(
      platform::JoinDosDateTime(platform::PackDosDate(year, month, day), 0));
}

constexpr int kFirstDosYear = platform::packed_date_time::kFirstYear;
constexpr int kLastDosYear = platform::packed_date_time::kLastYear;

int32_t DateRule(Run& run, const CommandItem& item) {
  if (item.Data.empty()) CommandError(run, "No date provided", item);
  Text text = Cut(DeleteChars(item.Data, kSpace), kMaxDateText);
  if (!ScanDateText(text)) CommandDataError(run, "Invalid date", item);
  const LocaleInfo& locale = run.display.output.Locale();
  std::unique_ptr<DateContext> context = NewDateContext(TodayFromDos(run.dos()));
  std::unique_ptr<DateValue> value =
      ParseDate(text, DatePattern(locale, kNumericDateStyle), *context, locale);
  // A year the packed date-time cannot hold (1980-2107) would be stored
  // wrapped into another century: such a date is refused instead.
  bool valid = value && value->serial() != kInvalidSerial && DateYear(*value) >= kFirstDosYear &&
               DateYear(*value) <= kLastDosYear;
  int32_t packed = valid ? PackDate(DateYear(*value), DateMonth(*value), DateDay(*value)) : 0;
  value.reset();
  FreeDateContext(context);
  if (!valid) CommandDataError(run, "Invalid date", item);
  return packed;
}

uint16_t AttributeRule(Run& run, const CommandItem& item) {
  if (item.Data.empty()) CommandError(run, "No attribute selector provided", item);
  uint16_t mask = 0;
  for (char c : item.Data) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'R':
        mask |= 0x01;
        break;
      case 'H':
        mask |= 0x02;
        break;
      case 'S':
        mask |= 0x04;
        break;
      case 'A':
        mask |= 0x20;
        break;
      case 'B':
        mask |= kPlainFileMark;
        break;
      case 'X':
        mask |= 0x27;
        break;
      case ' ':
        break;
      default:
        CommandDataError(run, "Invalid attribute selector provided", item);
    }
  }
  return mask;
}

void NameListRule(Run& run, const CommandItem& item, SortedTextList& list) {
  if (item.Data.empty()) CommandError(run, "No filespec list provided", item);
  Text savedDelimiters = run.words.WordDelimiters;
  run.words.WordDelimiters = "; \t";
  size_t count = WordCount(run.words, item.Data);
  for (size_t i = 1; i <= count; ++i) {
    Text word = Cut(UpperCase(ExtractWord(run.words, i, item.Data)), kMaxName);
    if (word.empty()) continue;
    int16_t result = static_cast<int16_t>(list.Insert(word));
    if (result != 0) {
      ShowListError(run.dialogue, result);
      throw platform::ProcessExit{run.values.ExitCode};
    }
  }
  run.words.WordDelimiters = savedDelimiters;
}

void RequireEnabled(Run& run, const CommandItem& item) {
  if (!item.Enabled) CommandError(run, kCannotDisable, item);
}

// --- the command table ---

using CommandRule = void (*)(Run& run, const CommandItem& item);

struct Command {
  const char* name;
  CommandRule rule;
};

const Command kCommands[] = {
    {"?",
     [](Run& run, const CommandItem&) {
       ShowHelp(run);
       EndWithError(run);
     }},
    {"F",
     [](Run& run, const CommandItem& item) {
       run.values.options.fill = item.Enabled;
       if (item.Enabled) run.values.options.listNotCopied = true;
     }},
    {"FS",
     [](Run& run, const CommandItem& item) {
       run.values.options.fullScreen = item.Enabled;
       if (item.Enabled) run.values.options.helpful = true;
     }},
    {"FORM",
     [](Run& run, const CommandItem& item) {
       run.values.options.form = item.Enabled;
       if (run.values.options.formatProgram.empty())
         CommandError(run, "Suitable FORMAT program not found", item);
     }},
    {"V",
     [](Run& run, const CommandItem& item) {
       OptionState& options = run.values.options;
       if (!item.Enabled) {
         options.VerifyBuffer.reset();
         return;
       }
       if (!options.VerifyBuffer)
         options.VerifyBuffer = run.machine.runtime.AllocateBlock(kVerifyBufferSize);
       if (!options.VerifyBuffer) CommandError(run, "Insufficient memory", item);
     }},
    {"A",
     [](Run& run, const CommandItem& item) {
       RequireEnabled(run, item);
       run.values.options.includeAttr = kArchiveAndReadOnly;
       run.values.options.excludeAttr = kPlainFileMark;
     }},
    {"M",
     [](Run& run, const CommandItem& item) {
       RequireEnabled(run, item);
       run.values.options.includeAttr = kArchiveAndReadOnly;
       run.values.options.excludeAttr = kPlainFileMark;
       run.values.options.clearArchive = true;
     }},
    {"SW",
     [](Run& run, const CommandItem& item) {
       SwapSizeRule(run, item);
       if (!item.Enabled) run.values.options.swapSizeKB = 0;
     }},
    {"DC",
     [](Run& run, const CommandItem& item) {
       RequireEnabled(run, item);
       OptionState& options = run.values.options;
       options.subdirs = options.emptyDirs = options.volumeLabel = options.waitKey = true;
       ValidateSwapPath(run, false, item);
     }},
    {"O",
     [](Run& run, const CommandItem& item) {
       RequireEnabled(run, item);
       run.values.options.overwrite = run.values.options.alwaysMakeDir = true;
     }},
    {"U",
     [](Run& run, const CommandItem& item) {
       RequireEnabled(run, item);
       run.values.options.update = run.values.options.alwaysMakeDir = true;
     }},
    {"D",
     [](Run& run, const CommandItem& item) {
       run.values.options.notBefore = item.Enabled ? DateRule(run, item) : 0;
     }},
    {"B",
     [](Run& run, const CommandItem& item) {
       run.values.options.notAfter = item.Enabled ? DateRule(run, item) : 0;
     }},
    {"X",
     [](Run& run, const CommandItem& item) {
       RequireEnabled(run, item);
       run.values.options.excludeAttr = AttributeRule(run, item);
     }},
    {"I",
     [](Run& run, const CommandItem& item) {
       RequireEnabled(run, item);
       run.values.options.includeAttr = AttributeRule(run, item) | kPlainFileMark;
     }},
    {"XF",
     [](Run& run, const CommandItem& item) {
       RequireEnabled(run, item);
       NameListRule(run, item, *run.selection.ExcludeNameList);
     }},
    {"IF",
     [](Run& run, const CommandItem& item) {
       RequireEnabled(run, item);
       NameListRule(run, item, *run.selection.IncludeNameList);
     }},
};

void InterpretItem(Interpretation& in, CommandItem item) {
  item.Name = UpperCase(item.Name);
  if (!item.IsCommand) {
    InterpretParameter(in, item);
    return;
  }
  for (const Command& command : kCommands) {
    if (item.Name == command.name) {
      command.rule(in.run, item);
      return;
    }
  }
  CommandError(in.run, kUnknownCommand, item);
}

// The current directory of the current drive, as "C:\DIR".
Text CurrentDirectory(Run& run) {
  platform::Dos& dos = run.dos();
  Text directory;
  dos.GetCurrentDirectory(0, directory);
  Text drive(1, static_cast<char>('A' + dos.GetCurrentDrive()));
  return Cut(drive + ":\\" + directory, kMaxPath);
}

void CountParameters(Interpretation& in) {
  Run& run = in.run;
  if (in.parameterCount == 0) {
    PrintBanner(run.display.output, run.BannerHandle, run.values.SwitchChar);
    WriteFormatted(run.display.output, platform::kStdErr, "\\nERROR: Too few parameters\\n");
    EndWithError(run);
  }
  if (in.parameterCount == 1) {
    HandOverPending(in);
    run.values.options.DestPath = CurrentDirectory(run);
  }
}

// Commands that contradict each other: each conflict is reconciled with a
// warning.
void ReconcileCommands(Run& run) {
  OptionState& options = run.values.options;
  if ((options.emptyDirs || options.volumeLabel) && !options.subdirs) {
    Warn(run, "WARNING: %cE and/or %0#%cC used without implied %0#%cS\\n\\n");
    options.subdirs = true;
  }
  if (options.fill && options.multiDest) {
    Warn(run, "WARNING: %cMD is ignored with %0#%cF\\n\\n");
    options.multiDest = false;
  }
  if (options.volumeLabel && run.selection.SourceList->size() > 1) {
    Warn(run, "WARNING: %cC is ignored with multiple sources\\n\\n");
    options.volumeLabel = false;
  }
  if (options.fullScreen && options.quiet) {
    Warn(run, "WARNING: %cQ is ignored with %0#%cFS\\n\\n");
    options.quiet = false;
  }
}

}  // namespace

void CommandError(Run& run, const std::string& message, const CommandItem& item) {
  PrintBanner(run.display.output, run.BannerHandle, run.values.SwitchChar);
  WriteFormatted(run.display.output, platform::kStdErr, "\\nERROR: %s: '%c%s'\\n",
                 {message, run.values.SwitchChar, item.Name});
  EndWithError(run);
}

void CommandDataError(Run& run, const std::string& message, const CommandItem& item) {
  PrintBanner(run.display.output, run.BannerHandle, run.values.SwitchChar);
  WriteFormatted(run.display.output, platform::kStdErr, "\\nERROR: %s: '%c%s:%s'\\n",
                 {message, run.values.SwitchChar, item.Name, item.Data});
  EndWithError(run);
}

void InterpretCommand(Run& run) {
  FindFormatProgram(run.dos(), run.values.DosVersion, run.values.options.formatProgram);
  LocateConfig(run.config, run.dos());
  CommandItemList items;
  {
    SwitchBindingList bindings = MakeBindings(run.values.options);
    try {
      ParseCommandLine(run.tokenizer, kSection, bindings, items);
    } catch (const ExpansionOverflow& overflow) {
      ExpansionError(run, overflow.culprit);
    }
  }
  Interpretation in(run);
  for (const CommandItem& item : items) InterpretItem(in, item);
  items.clear();
  CloseConfig(run.config);
  CountParameters(in);
  ReconcileCommands(run);
}

}  // namespace frx
