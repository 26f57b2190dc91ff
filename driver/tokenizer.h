// The command tokenizer: word utilities, tokens, command items, bindings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/runtime.h"
#include "support/run_values.h"
#include "support/text.h"

namespace frx {

struct ConfigState;

constexpr size_t kMaxDelimiters = 64;
// Macros and response files nested deeper than this are ignored.
constexpr int kMaxNesting = 8;
// The work one command text's expansion may take: every token counts one,
// every response-file line one and one more per 256 bytes it spans.
constexpr uint32_t kMaxExpansionWork = 65536;

// The delimiter characters of the word utilities and the characters that
// introduce a command.
struct WordState {
  std::string WordDelimiters = " \t";
  std::string SwitchSet = "-/";
};

// What the tokenizer works with: DOS (response files, the environment, the
// command tail), the interrupts (the resident shell's queries), the word
// state, the configuration with its macros, and the run's switch character.
struct Tokenizer {
  platform::Dos& dos;
  platform::Interrupts& interrupts;
  WordState& words;
  ConfigState& config;
  const RunValues& values;
};

// One token of the command text.
struct CommandItem {
  Text Name;               // parameter text, or the command word (upper case)
  bool Quoted = false;     // the parameter was written in double quotes
  bool IsCommand = false;  // introduced by a character of SwitchSet
  Text Data;               // data after ":" or "=" (or a macro's text); empty: none
  bool Enabled = true;     // false when the command word ended in "-"
};
using CommandItemList = std::vector<CommandItem>;

// A simple on/off command tied to one boolean option.
struct SwitchBinding {
  Text Name;               // the command word, upper case
  bool* Target = nullptr;  // the option the command sets
};
using SwitchBindingList = std::vector<SwitchBinding>;

// Thrown when the expansion of one command text takes more than
// kMaxExpansionWork.
struct ExpansionOverflow {
  Text culprit;  // the outermost macro ("/NAME") or response file ("@FILE") under way
};

// --- word utilities (positions count from 1) ---
// True when c is one of the delimiters.
bool IsDelimiter(const WordState& words, char c);
// Appends c unless it is already a delimiter (at most 64 delimiters).
void AddDelimiter(WordState& words, char c);
// The number of maximal runs of non-delimiter characters.
size_t WordCount(const WordState& words, const Text& text);
// Position of the n-th word counted from start (a word that start falls
// inside counts as the first); 0 when there is none.
size_t WordPosition(const WordState& words, size_t start, size_t n, const Text& text);
// The n-th word without delimiters; empty when there is none.
Text ExtractWord(const WordState& words, size_t n, const Text& text);

// --- parsing ---
// Marker values of NextToken: an ordinary call, and a call for command data.
constexpr char kPlainMarker = ' ';
constexpr char kDataMarker = ':';

// Takes the next token off the front of remaining; a command is introduced
// by a character of words.SwitchSet. marker is kPlainMarker or kDataMarker
// on entry; after a command word it is switch_char. quoted tells whether
// the token came from double quotes. Answers whether a token was found.
bool NextToken(const WordState& words, char switch_char, Text& remaining, Text& token, char& marker,
               bool& quoted);

// Parses one command text at a nesting depth: applies bindings at once,
// expands macros (config.MacroList) and "@" response files, appends
// every other token to items. Throws ExpansionOverflow when the expansion
// takes more than kMaxExpansionWork.
void ParseCommandText(Tokenizer& tokenizer, const Text& text, int depth,
                      const SwitchBindingList& bindings, CommandItemList& items);

// Assembles the command text (FERRYCMD for section FERRY, then the command
// tail or the resident shell's CMDLINE), loads the section's macros, parses
// the text at depth 1 and disposes of the macros.
void ParseCommandLine(Tokenizer& tokenizer, const Text& section, const SwitchBindingList& bindings,
                      CommandItemList& items);

}  // namespace frx
