// The options every host program of the project answers as Linux programs
// do: --help and --version, each only as the sole argument (anything else
// is the program's own command text, DOS commands included).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace frx::platform {

// The version of the programs, as --version prints it.
constexpr const char* kHostVersion = "2.00";

enum class HostProgram { kFrx, kFormat, kDlz };

// The text to print on standard output (then end with exit code 0) when the
// arguments are exactly "--help" or "--version"; nullopt otherwise.
std::optional<std::string> HostOptionText(HostProgram program,
                                          const std::vector<std::string>& arguments);

// Prints that text when the arguments ask for it and answers the exit code
// (0, or 1 when standard output cannot take it); nullopt for any other
// arguments.
std::optional<int> AnswerHostOption(HostProgram program, const std::vector<std::string>& arguments);

}  // namespace frx::platform
