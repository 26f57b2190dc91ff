#include "driver/tokenizer.h"

#include <unordered_map>

#include "driver/config.h"
#include "support/dos_services.h"
#include "support/text_file.h"

namespace frx {

namespace {

constexpr char kQuote = '"';
constexpr char kResponsePrefix = '@';
constexpr char kCommentPrefix = ';';
constexpr char kBuiltInPrefix = '*';
inline const Text kShellCommandLine = "CMDLINE";
inline const Text kCommandVariableSuffix = "CMD";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool InSwitchSet(const WordState& words, char c) {
  return words.SwitchSet.find(c) != std::string::npos;
}

// The length of the command word at the front of s: up to a switch
// character other than "-", a blank, ":" or "=".
size_t CommandWordLength(const WordState& words, const Text& s) {
  size_t end = 0;
  while (end < s.size()) {
    char c = s[end];
    if ((c != '-' && InSwitchSet(words, c)) || IsBlank(c) || c == ':' || c == '=') break;
    ++end;
  }
  return end;
}

// The length of the ordinary word at the front of s: up to a switch
// character or a blank.
size_t PlainWordLength(const WordState& words, const Text& s) {
  size_t end = 0;
  while (end < s.size() && !InSwitchSet(words, s[end]) && !IsBlank(s[end])) ++end;
  return end;
}

const SwitchBinding* FindBinding(const SwitchBindingList& bindings, const Text& name) {
  for (const SwitchBinding& binding : bindings) {
    if (UpperCase(TrimSet(binding.Name, kBlanks)) == name) return &binding;
  }
  return nullptr;
}

// One command text's expansion: its tokens, and the macros and response
// files they name, with the work it has taken so far. Work grows as the
// number of copies to the power of the nesting depth when an expansion
// names itself several times, so it is bounded besides the depth.
class Expansion {
 public:
  Expansion(Tokenizer& tokenizer, const SwitchBindingList& bindings, CommandItemList& items)
      : tokenizer_(tokenizer), bindings_(bindings), items_(items) {
    const ConfigState& config = tokenizer.config;
    if (!config.MacroList) return;
    for (const CommandItem& macro : *config.MacroList) macros_.emplace(macro.Name, &macro);
  }

  void ParseText(const Text& text, int depth) {
    if (depth > kMaxNesting) return;
    Text remaining = Cut(text, kMaxText);
    while (!remaining.empty()) {
      char marker = kPlainMarker;
      Text token;
      bool quoted = false;
      if (!NextToken(Words(), SwitchChar(), remaining, token, marker, quoted)) continue;
      Charge(1);
      if (marker != kPlainMarker) {
        ParseCommand(token, remaining, depth);
      } else if (!quoted && !token.empty() && token[0] == kResponsePrefix) {
        Nest(token, [&] { ParseResponseFile(token.substr(1), depth); });
      } else {
        CommandItem item;
        item.Name = token;
        item.Quoted = quoted;
        items_.push_back(item);
      }
    }
  }

 private:
  // Runs one macro or response file named by token; the outermost one is
  // the one an overflow names.
  template <typename Body>
  void Nest(const Text& token, Body body) {
    bool outermost = culprit_.empty();
    if (outermost) culprit_ = token;
    body();
    if (outermost) culprit_.clear();
  }

  // Adds work; at the bound the expansion ends.
  void Charge(uint64_t work) {
    work_ += work;
    if (work_ > kMaxExpansionWork) throw ExpansionOverflow{culprit_};
  }

  // Each line costs one, and one more for every 256 bytes it spans, so that
  // reading a long line over and over is bounded too.
  void ParseResponseFile(const Text& path, int depth) {
    TextFile file(tokenizer_.dos);
    file.Assign(path);
    if (file.Reset() != 0) return;
    while (!file.Eof()) {
      uint64_t start = ReadPosition(file);
      Text line;
      bool read = file.ReadLine(line);
      if (file.TakeResult() != 0 || !read) break;
      Charge(1 + (ReadPosition(file) - start) / (kMaxText + 1));
      line = TrimSet(line, kBlanks);
      if (line.empty() || line[0] == kCommentPrefix) continue;
      ParseText(line, depth + 1);
    }
    file.Close();
  }

  // The byte offset of the next byte a read takes.
  static uint64_t ReadPosition(const TextFile& file) {
    return file.DosPosition() - file.Loaded() + file.Index();
  }

  // A command word taken off the text: suffix, data, macro, binding or item.
  void ParseCommand(Text token, Text& remaining, int depth) {
    token = UpperCase(token);
    bool enabled = true;
    Text data;
    if (!token.empty() && (token.back() == '+' || token.back() == '-')) {
      enabled = token.back() == '+';
      token.pop_back();
    } else if (!remaining.empty() && (remaining[0] == ':' || remaining[0] == '=')) {
      remaining.erase(0, 1);
      char marker = kDataMarker;
      bool quoted = false;
      if (!NextToken(Words(), SwitchChar(), remaining, data, marker, quoted)) data.clear();
    }
    auto macro = macros_.find(token);
    if (macro != macros_.end() && !macro->second->Data.empty()) {
      Nest(Text(1, SwitchChar()) + token, [&] { ParseText(macro->second->Data, depth + 1); });
      return;
    }
    if (!token.empty() && token[0] == kBuiltInPrefix) token.erase(0, 1);
    const SwitchBinding* binding = FindBinding(bindings_, token);
    if (binding != nullptr && binding->Target != nullptr) {
      *binding->Target = enabled;
      return;
    }
    CommandItem item;
    item.Name = token;
    item.IsCommand = true;
    item.Data = data;
    item.Enabled = enabled;
    items_.push_back(item);
  }

  const WordState& Words() const { return tokenizer_.words; }
  char SwitchChar() const { return tokenizer_.values.SwitchChar; }

  Tokenizer& tokenizer_;
  const SwitchBindingList& bindings_;
  CommandItemList& items_;
  // The first macro of each name.
  std::unordered_map<Text, const CommandItem*> macros_;
  uint64_t work_ = 0;
  Text culprit_;
};

// The command text from a resident shell's CMDLINE, when the program was
// started by such a shell and CMDLINE names the program; else the tail.
Text ShellCommandText(Tokenizer& tokenizer, const Text& tail) {
  platform::Dos& dos = tokenizer.dos;
  uint16_t parent = dos.GetParentPsp();
  uint16_t primary = ShellPspPrimary(tokenizer.interrupts);
  uint16_t secondary = ShellPspSecondary(tokenizer.interrupts);
  if ((primary == 0 || primary != parent) && (secondary == 0 || secondary != parent)) return tail;
  Text line = Cut(dos.GetEnvironment(kShellCommandLine), kMaxText);
  WordState& words = tokenizer.words;
  WordState saved = words;
  AddDelimiter(words, ' ');
  AddDelimiter(words, tokenizer.values.SwitchChar);
  AddDelimiter(words, '/');
  AddDelimiter(words, '-');
  Text text = tail;
  if (!line.empty()) {
    Text first = ExtractWord(words, 1, line);
    if (!first.empty() && UpperCase(first) == UpperCase(dos.GetProgramPath())) {
      size_t start = WordPosition(words, 1, 1, line);
      text = line.substr(start - 1 + first.size());
    }
  }
  words = saved;
  return text;
}

}  // namespace

bool IsDelimiter(const WordState& words, char c) {
  return words.WordDelimiters.find(c) != std::string::npos;
}

void AddDelimiter(WordState& words, char c) {
  if (IsDelimiter(words, c) || words.WordDelimiters.size() >= kMaxDelimiters) return;
  words.WordDelimiters += c;
}

size_t WordCount(const WordState& words, const Text& text) {
  size_t count = 0;
  bool between = true;
  for (char c : text) {
    if (IsDelimiter(words, c)) {
      between = true;
    } else if (between) {
      ++count;
      between = false;
    }
  }
  return count;
}

size_t WordPosition(const WordState& words, size_t start, size_t n, const Text& text) {
  if (text.empty() || n == 0 || start > text.size()) return 0;
  if (start == 0) start = 1;
  size_t count = 0;
  bool between = true;
  for (size_t i = start; i <= text.size(); ++i) {
    if (IsDelimiter(words, text[i - 1])) {
      between = true;
    } else if (between) {
      if (++count == n) return i;
      between = false;
    }
  }
  return 0;
}

Text ExtractWord(const WordState& words, size_t n, const Text& text) {
  size_t begin = WordPosition(words, 1, n, text);
  if (begin == 0) return Text();
  size_t next = WordPosition(words, begin, 2, text);
  size_t last = next != 0 ? next - 1 : text.size();
  while (last > begin && IsDelimiter(words, text[last - 1])) --last;
  return text.substr(begin - 1, last - begin + 1);
}

bool NextToken(const WordState& words, char switch_char, Text& remaining, Text& token, char& marker,
               bool& quoted) {
  token.clear();
  quoted = false;
  bool found = false;
  if (marker != kDataMarker) remaining = TrimLeftSet(remaining, kBlanks);
  while (token.empty() && !remaining.empty()) {
    char first = remaining[0];
    if (first == kQuote) {
      remaining.erase(0, 1);
      quoted = true;
      found = true;
      size_t close = remaining.find(kQuote);
      // An unpaired quote is dropped and what follows is read on; with
      // nothing after it, it stands for an empty quoted text, as "" does.
      if (close == std::string::npos) continue;
      token = Cut(remaining.substr(0, close), kMaxText);
      remaining.erase(0, close + 1);
      if (token.empty()) remaining = TrimLeftSet(remaining, kBlanks);
    } else if (InSwitchSet(words, first)) {
      if (marker == kDataMarker) return false;
      remaining.erase(0, 1);
      size_t length = CommandWordLength(words, remaining);
      if (length == 0) return false;
      token = remaining.substr(0, length);
      remaining.erase(0, length);
      marker = switch_char;
      found = true;
    } else if (IsBlank(first)) {
      // Only after an unpaired quote: data ends here, a token starts later.
      if (marker == kDataMarker) return false;
      remaining = TrimLeftSet(remaining, kBlanks);
    } else {
      size_t length = PlainWordLength(words, remaining);
      token = remaining.substr(0, length);
      remaining.erase(0, length);
      found = true;
    }
  }
  return found;
}

void ParseCommandText(Tokenizer& tokenizer, const Text& text, int depth,
                      const SwitchBindingList& bindings, CommandItemList& items) {
  Expansion(tokenizer, bindings, items).ParseText(text, depth);
}

void ParseCommandLine(Tokenizer& tokenizer, const Text& section, const SwitchBindingList& bindings,
                      CommandItemList& items) {
  platform::Dos& dos = tokenizer.dos;
  LoadMacros(tokenizer.config, tokenizer.words, section);
  Text text = ShellCommandText(tokenizer, Cut(dos.GetCommandTail(), kMaxText));
  text = Cut(dos.GetEnvironment(section + kCommandVariableSuffix) + text, kMaxText);
  tokenizer.words.SwitchSet = Text("-/") + tokenizer.values.SwitchChar;
  ParseCommandText(tokenizer, TrimSet(text, kBlanks), 1, bindings, items);
  tokenizer.config.MacroList.reset();
}

}  // namespace frx
