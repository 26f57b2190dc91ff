// The command tokenizer: word utilities, tokens, command items, bindings.
#pragma once

#include <string>

namespace frx {

struct Run;

// The delimiter characters of the word utilities and the characters that
// introduce a command.
struct WordState {
  std::string WordDelimiters = " \t";
  std::string SwitchSet = "-/";
};

}  // namespace frx
