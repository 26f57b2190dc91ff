// Command interpretation: the command text becomes the option state, the
// source list, the name lists and the destination.
#pragma once

#include <string>

namespace frx {

struct Run;
struct CommandItem;

// Fills run.options and the lists from the command text, prints the
// warnings for contradicting commands, and either returns or ends the
// process (exit code 4) after a command error or without any parameter.
void InterpretCommand(Run& run);

// The two error forms of a command that cannot be carried out: the banner,
// then "ERROR: message: '/NAME'" (or "'/NAME:DATA'") on standard error, and
// the end of the process with exit code 4.
[[noreturn]] void CommandError(Run& run, const std::string& message, const CommandItem& item);
[[noreturn]] void CommandDataError(Run& run, const std::string& message, const CommandItem& item);

}  // namespace frx
