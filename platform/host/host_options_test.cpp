/*
 * Checks when the option texts are given and what they say, through HostOptionText alone, so
 * nothing is printed.
 */
#include "platform/host/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frx::platform {
namespace {

TEST(HostOptionText, OnlyAsTheSoleArgument) {
  const struct {
    std::vector<std::string> args;
    bool answered;
  } cases[] = {
      {{"--help"}, true},
      {{"--version"}, true},
      {{"--help", "A:"}, false},  // DOS command text
      {{"*.TXT", "--version"}, false},
      {{"--HELP"}, false},
      {{"-h"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    // Whether the arguments are answered must not depend on the program that asks, so each case
    // runs for every enumerator.
    for (HostProgram program : {HostProgram::kFrx, HostProgram::kFormat, HostProgram::kDlz}) {
      EXPECT_EQ(HostOptionText(program, c.args).has_value(), c.answered)
          << (c.args.empty() ? "" : c.args[0]);
    }
  }
}

TEST(HostOptionText, TheProgramsOwnTexts) {
  EXPECT_EQ(*HostOptionText(HostProgram::kFormat, {"--version"}), "frx-format 2.00\n");
  const std::string help = *HostOptionText(HostProgram::kFrx, {"--help"});
  // rfind with position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(help.rfind("Usage: frx [commands] source", 0), 0u);
  // Samples from separate sections of the long literal, down to its last line, which show that the
  // pieces were joined whole.
  for (const char* part :
       {"FRX_DRIVE_A..Z", "~/.config/frx/drives", "./check", "FRX /? for the commands.\n"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace frx::platform
