/*
 * Turns the command text into options, sources, name lists and a destination. ParseCommandLine
 * sets the simple switches directly through bindings and collects the other words as items;
 * InterpretItem then takes these in order, as a parameter or through a rule in kCommands. All
 * steps share one Interpretation, which refers to the caller's objects, so results appear there at
 * once. The latest parameter waits in DestPath until another one proves it to be a source, and the
 * last one stays as the destination. Counting and reconciling must come after the items, and
 * errors leave by throwing ProcessExit.
 */
#include "driver/interpret.h"

#include <cctype>
#include <vector>

#include "dialogue/format_search.h"
#include "display/formatter.h"
#include "driver/banner.h"
#include "driver/config.h"
#include "driver/help.h"
#include "driver/memory_env.h"
#include "driver/tokenizer.h"
#include "engine/catalogue.h"
#include "platform/dos_date_time.h"
#include "platform/process.h"
#include "support/dates.h"
#include "support/text.h"

namespace frx {

namespace {

const Text kSection = "FERRY";

// Swap sizes in kilobytes.
constexpr int32_t kDefaultSwapKB = 4096;
// Both limits are inclusive: 128 and 16384 are accepted, 127 and 16385 are refused.
constexpr int32_t kMinSwapKB = 128;
constexpr int32_t kMaxSwapKB = 16384;

constexpr size_t kMaxDateText = 12;

namespace attr = platform::attr;

// Attribute masks of the selection.
constexpr uint16_t kArchiveAndReadOnly = attr::kArchive | attr::kReadOnly;
// Leaves out kPlainFileMark, so the selector X does not cover what B selects; XB is needed for
// both.
constexpr uint16_t kEveryFileBit = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;

// The attribute selector letters and the bits they stand for.
struct AttributeLetter {
  char letter;
  uint16_t bits;
};
// The letters are upper case because AttributeRule converts the typed character before it
// compares. Each letter appears once, so at most one entry matches.
constexpr AttributeLetter kAttributeLetters[] = {
    {'R', attr::kReadOnly}, {'H', attr::kHidden},  {'S', attr::kSystem},
    {'A', attr::kArchive},  {'B', kPlainFileMark}, {'X', kEveryFileBit},
};

const char kUnknownCommand[] = "Unknown command";
const char kCannotDisable[] = "Cannot disable command";
const char kExpansionTooLarge[] = "Expansion too large";

// The interpretation under way: what it works with, the parameters seen,
// the directory that later words of a ";" list inherit, and whether the
// next parameter continues such a list. The pending parameter is held in
// DestPath.
struct Interpretation {
  // Copies nothing but references: everything reached through the Interpreter must outlive this
  // object. options is a part of values, so a change through one is seen through the other.
  explicit Interpretation(const Interpreter& with)
      : dos(with.dialogue.dos),
        runtime(with.runtime),
        dialogue(with.dialogue),
        output(with.dialogue.display.output),
        values(with.dialogue.values),
        options(with.dialogue.values.options),
        selection(with.selection),
        verifyBuffer(with.verifyBuffer) {}
  platform::Dos& dos;
  platform::Runtime& runtime;
  Dialogue& dialogue;
  Output& output;
  RunValues& values;
  OptionState& options;
  Selection& selection;
  // Refers to the caller's pointer, so a block allocated by the V rule stays held after the
  // interpretation ends.
  std::unique_ptr<platform::MemoryBlock>& verifyBuffer;
  uint16_t parameterCount = 0;
  // Empty, or ending in a backslash or colon, so a word can be appended without adding a
  // separator.
  Text sourceDir;
  bool continuation = false;
};

// The code is both stored in values and carried by the exception. Being noreturn, this lets the
// error helpers and rules go on without a return after a refusal.
[[noreturn]] void EndWithError(RunValues& values) {
  values.ExitCode = exit_code::kError;
  throw platform::ProcessExit{exit_code::kError};
}

// The expansion of macros and response files outgrew its bound: the banner,
// the line naming the outermost expansion, and exit code 4.
[[noreturn]] void ExpansionError(Output& output, RunValues& values, const Text& culprit) {
  PrintBanner(output, platform::kStdErr, values.SwitchChar);
  WriteFormatted(output, platform::kStdErr, "\\nERROR: %s: '%s'\\n",
                 {Text(kExpansionTooLarge), culprit});
  EndWithError(values);
}

// Callers rely on this not returning: the code after a refusal uses values that the failed check
// would have left unusable.
[[noreturn]] void Refuse(Interpretation& in, const std::string& message, const CommandItem& item) {
  CommandError(in.output, in.values, message, item);
}

[[noreturn]] void RefuseData(Interpretation& in, const std::string& message,
                             const CommandItem& item) {
  CommandDataError(in.output, in.values, message, item);
}

// The switch character is the only argument, so a format that shows it more than once must use
// %0#%c after the first time. Unlike a refusal, a warning lets the run go on.
void Warn(Interpretation& in, const std::string& format) {
  WriteFormatted(in.output, platform::kStdErr, format, {in.values.SwitchChar});
}

// --- the simple on/off commands, bound while the text is parsed ---

struct BoundSwitch {
  const char* name;
  bool OptionState::*option;
};

// None of these names is in kCommands, so one that arrived as an item would be refused as unknown.
// The bindings are used during parsing and the rules run afterwards, so a rule has the last word
// on a shared option, as F has on listNotCopied.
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

// The bindings point into the given options, which must stay in place until parsing is over.
SwitchBindingList MakeBindings(OptionState& options) {
  SwitchBindingList bindings;
  for (const BoundSwitch& entry : kBoundSwitches)
    bindings.push_back(SwitchBinding{entry.name, &(options.*entry.option)});
  return bindings;
}

// --- parameters ---

// Everything up to and including the last backslash or drive colon.
Text DirectoryPart(const Text& path) {
  // "C:\SRC\*.C" gives "C:\SRC\", "A:X.C" gives "A:", and a bare "X.C" gives an empty text.
  size_t cut = path.find_last_of("\\:");
  return cut == Text::npos ? Text() : path.substr(0, cut + 1);
}

// The words of a ";" list of sources, and of a name list.
const WordState kSourceWords{";"};
const WordState kNameWords{"; \t"};

// Hands the pending parameter over as sources: each word of a ";" list
// after the first (and the first too in a continued list) is taken in the
// directory of the list's first source.
void HandOverPending(Interpretation& in) {
  // Empty before the first parameter and after a lone ";". The early return then leaves
  // continuation as it was, so the mark set by the ";" still applies to the next parameter.
  const Text pending = in.options.DestPath;
  if (pending.empty()) return;
  Text trimmed = TrimSet(pending, kBlanks);
  if (!trimmed.empty() && trimmed.front() == ';') in.continuation = true;
  size_t count = WordCount(kSourceWords, pending);
  // Word numbers start at 1. For "C:\A\X.C;Y.C;" the first word is taken as it stands and sets
  // sourceDir to "C:\A\", the second becomes "C:\A\Y.C", and the closing ";" lets a following
  // "Z.C" become "C:\A\Z.C".
  for (size_t i = 1; i <= count; ++i) {
    Text word = Cut(ExtractWord(kSourceWords, i, pending), kMaxPath);
    Text source;
    if (i == 1 && !in.continuation) {
      source = word;
      in.sourceDir = Cut(DirectoryPart(word), kMaxDirPath);
    } else {
      source = Cut(in.sourceDir + word, kMaxPath);
    }
    in.selection.SourceList->Insert(source);
  }
  // Set anew from the last character, so a list that does not end in ";" also ends the inheritance
  // of the directory.
  in.continuation = !trimmed.empty() && trimmed.back() == ';';
}

void InterpretParameter(Interpretation& in, const CommandItem& item) {
  ++in.parameterCount;
  // Must come first: it reads DestPath before the new parameter replaces it, and it resets
  // continuation, which a lone ";" then sets. With parameters A, B and C, the arrival of B makes A
  // a source, the arrival of C makes B one, and C remains.
  HandOverPending(in);
  if (TrimSet(item.Name, kBlanks) == ";") {
    in.options.DestPath.clear();
    in.continuation = true;
  } else {
    in.options.DestPath = Cut(item.Name, kMaxPath);
  }
}

// --- commands with their own rules ---

// A decimal 16-bit signed integer with an optional sign; false otherwise.
bool ParseInt16(const Text& text, int32_t& value) {
  // Skips one sign. An empty text or a sign alone leaves no digits and fails at the next check,
  // which also keeps text[0] below from being read on an empty text.
  size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  if (i == text.size()) return false;
  int32_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checked at each digit, so the magnitude never exceeds 327689 before the test and cannot
    // overflow. 32768 itself passes here because -32768 is in range.
    if (magnitude > 32768) return false;
  }
  value = text[0] == '-' ? -magnitude : magnitude;
  // Rejects 32768 without a minus sign; value has already been written in that case, so callers
  // must go by the result.
  return value <= 32767;
}

// Chooses the swap directory; a failing check is the item's command error.
void SwapPathRule(Interpretation& in, bool strict, const CommandItem& item) {
  // An empty text from ValidateSwapPath means that the check passed.
  const std::string error =
      ValidateSwapPath(in.dos, in.dialogue.drives, in.values.DosVersion, strict, in.options);
  if (!error.empty()) Refuse(in, error, item);
}

void SwapSizeRule(Interpretation& in, const CommandItem& item) {
  int32_t size = kDefaultSwapKB;
  if (!item.Data.empty()) {
    // A number beyond 16 bits is reported differently from one outside the swap limits: 40000 is
    // an "Invalid number", 20000 an "Invalid size". Without data the default stands.
    if (!ParseInt16(item.Data, size)) RefuseData(in, "Invalid number", item);
    if (size > kMaxSwapKB || size < kMinSwapKB) RefuseData(in, "Invalid size", item);
  }
  in.options.swapSizeKB = size;
  SwapPathRule(in, true, item);
}

// Leading zeros of every field are dropped; a field separator needs one or
// two digits before it. False when the text has another character.
bool ScanDateText(Text& text) {
  // Counts the digits kept in the current field. "01/05/2003" becomes "1/5/2003", while
  // "00/05/2003" fails, as its first field has no digit left at the separator. The last field has
  // no length check here, which lets a four-digit year through.
  int digits = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '/' || c == '-' || c == '.') {
      if (digits < 1 || digits > 2) return false;
      digits = 0;
      ++i;
    } else if (c == '0' && digits == 0) {
      // The index stays put because the next character has moved into this position.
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

int32_t DateRule(Interpretation& in, const CommandItem& item) {
  if (item.Data.empty()) Refuse(in, "No date provided", item);
  // Spaces go before the cut, so they do not use up the permitted length.
  Text text = Cut(DeleteChars(item.Data, kSpace), kMaxDateText);
  if (!ScanDateText(text)) RefuseData(in, "Invalid date", item);
  const LocaleInfo& locale = in.output.Locale();
  // The order of day, month and year follows the numeric date style of the locale. The result may
  // be null, so the test below checks the pointer before it reads any field.
  const std::unique_ptr<DateValue> value =
      ParseDate(text, DatePattern(locale, kNumericDateStyle), locale);
  // A year the packed date-time cannot hold (1980-2107) would be stored
  // wrapped into another century: such a date is refused instead.
  const bool valid = value && DateSerial(*value) != kInvalidSerial &&
                     DateYear(*value) >= kFirstDosYear && DateYear(*value) <= kLastDosYear;
  if (!valid) RefuseData(in, "Invalid date", item);
  return PackDate(DateYear(*value), DateMonth(*value), DateDay(*value));
}

uint16_t AttributeRule(Interpretation& in, const CommandItem& item) {
  if (item.Data.empty()) Refuse(in, "No attribute selector provided", item);
  // Bits are collected with OR, so order and repetition do not matter: "rh", "HR" and "R H R" give
  // the same mask. Data made up of spaces alone yields 0.
  uint16_t mask = 0;
  for (char c : item.Data) {
    if (c == ' ') continue;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const AttributeLetter* found = nullptr;
    for (const AttributeLetter& entry : kAttributeLetters)
      if (entry.letter == letter) found = &entry;
    // Does not return, so found is not null below.
    if (!found) RefuseData(in, "Invalid attribute selector provided", item);
    mask |= found->bits;
  }
  return mask;
}

void NameListRule(Interpretation& in, const CommandItem& item, SortedTextList& list) {
  if (item.Data.empty()) Refuse(in, "No filespec list provided", item);
  size_t count = WordCount(kNameWords, item.Data);
  for (size_t i = 1; i <= count; ++i) {
    // Converted to upper case here because InterpretItem does so for the item's name but not for
    // its data. Words are added to what the list already holds, so a repeated XF or IF extends it.
    Text word = Cut(UpperCase(ExtractWord(kNameWords, i, item.Data)), kMaxName);
    if (word.empty()) continue;
    list.Insert(word);
  }
}

// For commands whose rules have no way to undo what they set.
void RequireEnabled(Interpretation& in, const CommandItem& item) {
  if (!item.Enabled) Refuse(in, kCannotDisable, item);
}

// --- the command table ---

using CommandRule = void (*)(Interpretation& in, const CommandItem& item);

struct Command {
  const char* name;
  CommandRule rule;
};

// Names must be in upper case, since InterpretItem compares them with the converted name, and the
// whole name must match, so F, FS and FORM do not clash. The lambdas capture nothing, which lets
// them convert to the plain function pointer of CommandRule.
const Command kCommands[] = {
    {"?",
     [](Interpretation& in, const CommandItem&) {
       ShowHelp(in.dialogue);
       // ShowHelp returns, so the process is ended here; items after this one are not interpreted.
       EndWithError(in.values);
     }},
    {"F",
     [](Interpretation& in, const CommandItem& item) {
       in.options.fill = item.Enabled;
       // Switching F off leaves listNotCopied alone, since L may have been asked for separately.
       // FS treats helpful in the same way.
       if (item.Enabled) in.options.listNotCopied = true;
     }},
    {"FS",
     [](Interpretation& in, const CommandItem& item) {
       in.options.fullScreen = item.Enabled;
       if (item.Enabled) in.options.helpful = true;
     }},
    {"FORM",
     [](Interpretation& in, const CommandItem& item) {
       in.options.form = item.Enabled;
       // Depends on InterpretCommand having called FindFormatProgram before any item is
       // interpreted.
       if (in.options.formatProgram.empty()) Refuse(in, "Suitable FORMAT program not found", item);
     }},
    {"V",
     [](Interpretation& in, const CommandItem& item) {
       if (!item.Enabled) {
         in.verifyBuffer.reset();
         return;
       }
       // A repeated V keeps the block it already has; a null block after the attempt means that
       // the memory was not available.
       if (!in.verifyBuffer) in.verifyBuffer = in.runtime.AllocateBlock(kPieceSize);
       if (!in.verifyBuffer) Refuse(in, "Insufficient memory", item);
     }},
    {"A",
     [](Interpretation& in, const CommandItem& item) {
       RequireEnabled(in, item);
       in.options.includeAttr = kArchiveAndReadOnly;
       in.options.excludeAttr = kPlainFileMark;
     }},
    {"M",
     [](Interpretation& in, const CommandItem& item) {
       RequireEnabled(in, item);
       in.options.includeAttr = kArchiveAndReadOnly;
       in.options.excludeAttr = kPlainFileMark;
       in.options.clearArchive = true;
     }},
    {"SW",
     [](Interpretation& in, const CommandItem& item) {
       SwapSizeRule(in, item);
       // Comes after the rule, which stores a size even for a disabled command.
       if (!item.Enabled) in.options.swapSizeKB = 0;
     }},
    {"DC",
     [](Interpretation& in, const CommandItem& item) {
       RequireEnabled(in, item);
       OptionState& options = in.options;
       options.subdirs = options.emptyDirs = options.volumeLabel = options.waitKey = true;
       SwapPathRule(in, false, item);
     }},
    {"O",
     [](Interpretation& in, const CommandItem& item) {
       RequireEnabled(in, item);
       in.options.overwrite = in.options.alwaysMakeDir = true;
     }},
    {"U",
     [](Interpretation& in, const CommandItem& item) {
       RequireEnabled(in, item);
       in.options.update = in.options.alwaysMakeDir = true;
     }},
    {"D",
     [](Interpretation& in, const CommandItem& item) {
       // A disabled D stores 0 without looking at its data, so no date is needed then. B works
       // alike.
       in.options.notBefore = item.Enabled ? DateRule(in, item) : 0;
     }},
    {"B",
     [](Interpretation& in, const CommandItem& item) {
       in.options.notAfter = item.Enabled ? DateRule(in, item) : 0;
     }},
    {"X",
     [](Interpretation& in, const CommandItem& item) {
       RequireEnabled(in, item);
       in.options.excludeAttr = AttributeRule(in, item);
     }},
    {"I",
     [](Interpretation& in, const CommandItem& item) {
       RequireEnabled(in, item);
       // The plain file mark is added whatever the selector says, so the letter B makes no
       // difference to I.
       in.options.includeAttr = AttributeRule(in, item) | kPlainFileMark;
     }},
    {"XF",
     [](Interpretation& in, const CommandItem& item) {
       RequireEnabled(in, item);
       NameListRule(in, item, *in.selection.ExcludeNameList);
     }},
    {"IF",
     [](Interpretation& in, const CommandItem& item) {
       RequireEnabled(in, item);
       NameListRule(in, item, *in.selection.IncludeNameList);
     }},
};

// Takes a copy so that the name can be converted. This holds for parameters too: sources and
// destination are stored in upper case, and error messages show the converted name.
void InterpretItem(Interpretation& in, CommandItem item) {
  item.Name = UpperCase(item.Name);
  if (!item.IsCommand) {
    InterpretParameter(in, item);
    return;
  }
  for (const Command& command : kCommands) {
    if (item.Name == command.name) {
      command.rule(in, item);
      return;
    }
  }
  Refuse(in, kUnknownCommand, item);
}

// The current directory of the current drive, as "C:\DIR".
Text CurrentDirectory(platform::Dos& dos) {
  Text directory;
  // For this DOS call 0 means the current drive, whereas the drive number below counts from 0 for
  // A. DOS gives the path without drive and leading backslash: drive 2 with "SRC" becomes
  // "C:\SRC", and the root, an empty text, becomes "C:\".
  dos.GetCurrentDirectory(0, directory);
  Text drive(1, static_cast<char>('A' + dos.GetCurrentDrive()));
  return Cut(drive + ":\\" + directory, kMaxPath);
}

void CountParameters(Interpretation& in) {
  if (in.parameterCount == 0) {
    PrintBanner(in.output, platform::kStdErr, in.values.SwitchChar);
    WriteFormatted(in.output, platform::kStdErr, "\\nERROR: Too few parameters\\n");
    EndWithError(in.values);
  }
  // A single parameter is a source, not a destination. It must be handed over before DestPath is
  // overwritten with the current directory.
  if (in.parameterCount == 1) {
    HandOverPending(in);
    in.options.DestPath = CurrentDirectory(in.dos);
  }
}

// Commands that contradict each other: each conflict is reconciled with a
// warning.
void ReconcileCommands(Interpretation& in) {
  // Needs the complete source list, so it runs after CountParameters; even one parameter such as
  // "A.C;B.C" can give two sources. Each conflict is settled by changing one option, so later code
  // does not meet the contradictory pair.
  OptionState& options = in.options;
  if ((options.emptyDirs || options.volumeLabel) && !options.subdirs) {
    Warn(in, "WARNING: %cE and/or %0#%cC used without implied %0#%cS\\n\\n");
    options.subdirs = true;
  }
  if (options.fill && options.multiDest) {
    Warn(in, "WARNING: %cMD is ignored with %0#%cF\\n\\n");
    options.multiDest = false;
  }
  // Comes after the check for subdirs, so C with two sources and no S gives both warnings and
  // leaves subdirs on.
  if (options.volumeLabel && in.selection.SourceList->size() > 1) {
    Warn(in, "WARNING: %cC is ignored with multiple sources\\n\\n");
    options.volumeLabel = false;
  }
  if (options.fullScreen && options.quiet) {
    Warn(in, "WARNING: %cQ is ignored with %0#%cFS\\n\\n");
    options.quiet = false;
  }
}

}  // namespace

// For errors about the command as a whole, including missing data; CommandDataError is for data
// that was given but not accepted.
void CommandError(Output& output, RunValues& values, const std::string& message,
                  const CommandItem& item) {
  PrintBanner(output, platform::kStdErr, values.SwitchChar);
  WriteFormatted(output, platform::kStdErr, "\\nERROR: %s: '%c%s'\\n",
                 {message, values.SwitchChar, item.Name});
  EndWithError(values);
}

void CommandDataError(Output& output, RunValues& values, const std::string& message,
                      const CommandItem& item) {
  PrintBanner(output, platform::kStdErr, values.SwitchChar);
  WriteFormatted(output, platform::kStdErr, "\\nERROR: %s: '%c%s:%s'\\n",
                 {message, values.SwitchChar, item.Name, item.Data});
  EndWithError(values);
}

void InterpretCommand(const Interpreter& interpreter) {
  Interpretation in(interpreter);
  // Comes before parsing and the rules, because the FORM rule reads formatProgram.
  FindFormatProgram(in.dos, in.values.DosVersion, in.options.formatProgram);
  ConfigState& config = interpreter.tokenizer.config;
  LocateConfig(config, in.dos);
  CommandItemList items;
  {
    // Lives only in this block: the pointers into the options are needed for parsing alone.
    SwitchBindingList bindings = MakeBindings(in.options);
    try {
      ParseCommandLine(interpreter.tokenizer, kSection, bindings, items);
    } catch (const ExpansionOverflow& overflow) {
      // Throws ProcessExit out of the handler; the culprit belongs to the caught exception and is
      // printed before that.
      ExpansionError(in.output, in.values, overflow.culprit);
    }
  }
  for (const CommandItem& item : items) InterpretItem(in, item);
  items.clear();
  CloseConfig(config);
  CountParameters(in);
  ReconcileCommands(in);
}

}  // namespace frx
