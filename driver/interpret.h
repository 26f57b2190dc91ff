// Command interpretation: the command text becomes the option state, the
// source list, the name lists and the destination.
#pragma once

#include <string>

#include "dialogue/dialogue.h"
#include "driver/tokenizer.h"
#include "engine/selection.h"
#include "platform/runtime.h"
#include "support/run_values.h"

namespace frx {

// What command interpretation works with: the tokenizer over the command
// text, the dialogue (messages, the run's values it fills, the drive
// table), the selection it fills, and the runtime that lends the
// verification buffer, and where that buffer is kept (verification is on
// while it is held).
struct Interpreter {
  Tokenizer& tokenizer;
  Dialogue& dialogue;
  Selection& selection;
  platform::Runtime& runtime;
  std::unique_ptr<platform::MemoryBlock>& verifyBuffer;
};

// Fills the options and the lists from the command text, prints the
// warnings for contradicting commands, and either returns or ends the
// process (exit code 4) after a command error or without any parameter.
void InterpretCommand(const Interpreter& interpreter);

// The two error forms of a command that cannot be carried out: the banner,
// then "ERROR: message: '/NAME'" (or "'/NAME:DATA'") on standard error, and
// the end of the process with exit code 4 (stored in values).
[[noreturn]] void CommandError(Output& output, RunValues& values, const std::string& message,
                               const CommandItem& item);
[[noreturn]] void CommandDataError(Output& output, RunValues& values, const std::string& message,
                                   const CommandItem& item);

}  // namespace frx
