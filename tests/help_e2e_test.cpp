// End-to-end runs of the help screen: the exact text on standard output,
// the two pauses on standard error answered by scripted keys, exit code 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e.h"

namespace frx::e2e {
namespace {

// The help as it reads with the usual switch character and the list
// separator of country 1.
const char kHelp[] =
    "Ferry Transfer Utility  Version 2.00-DPMI\n"
    "Use FRX /? for help and see documentation for disclaimers\n"
    "\n"
    "FERRY [commands] source [source] ... [source] [dest] [commands]\n"
    "\n"
    "File selection commands\n"
    "  /A        Copies files with the archive attribute set, doesn't change the\n"
    "            attribute (update)  (XCOPY)\n"
    "  /M        Copies files with the archive attribute set, turns off the archive\n"
    "            attribute (backup)  (XCOPY)\n"
    "  /X:attr   Excludes files with attributes set as described\n"
    "  /I:attr   Includes files with attributes set or not as described\n"
    "  /XF:list  List of wildcards to exclude (e.g., *.EXE;*.COM)\n"
    "  /IF:list  List of wildcards to include after exclude\n"
    "  /D:date   Copies files changed on or after the specified date  (XCOPY)\n"
    "  /B:date   Copies files changed on or before the specified date\n"
    "\n"
    "Destination optimization commands\n"
    "  /F  Fill destination with best combination of source files (automatically\n"
    "      combines /L on enable, disable won't)\n"
    "  /L  List files that weren't copied\n"
    "\n"
    "Directory structure commands\n"
    "  /S     Copies directories and subdirectories if not empty  (XCOPY)\n"
    "  /E     Copy empty subdirectories also (use with /S)  (XCOPY)\n"
    "  /C     Copy volume label also (use with /S)\n"
    "  /FORM  Prompts you to run a format program for the destination\n"
    "  /DC    Combines /S, /E, /C, /W, /SW, and /FORM (like DISKCOPY)\n"
    "\n"
    "Automation commands\n"
    "  /O    Full destination overwrite (combines /OV and /AMD)\n"
    "  /U    Full destination update (combines /UP and /AMD)\n"
    "  /OV   Overwrite destination files always\n"
    "  /UP   Update destination files always (overwrite if newer else skip)\n"
    "  /AMD  Always make destination directory\n"
    "  /NMD  Never make destination directory\n"
    "\n"
    "Display commands\n"
    "  /H    Helpful display (extra information)\n"
    "  /Q    Quiet mode (sparse display, has priority over /H)\n"
    "  /MEM  Always show memory available (like /H)\n"
    "  /FS   Engage full-screen direct-write display mode (engages /H)\n"
    "\n"
    "Prompting commands\n"
    "  /P  Prompts you before reading or erasing each source file  (XCOPY)\n"
    "  /W  Prompts you to press a key before copying  (XCOPY)\n"
    "\n"
    "Miscellaenous commands\n"
    "  /MV         Moves files as fast as possible\n"
    "  /SW[:size]  Sets up virtual memory swap file in directory specified by\n"
    "              TEMP environment variable. Size defaults to 4096 (4 megabytes)\n"
    "  /V          Verifies each new file  (XCOPY)\n"
    "  /MD         Write files to multiple destinations\n"
    "  /WIN        Pretend to be Windows to salvage more memory\n";

// One pause: the prompt, then blanks over it between two carriage returns.

std::string Replaced(std::string text, char from, char to) {
  // The text is taken by value, so the caller's string keeps its characters. Every occurrence is
  // changed.
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

class HelpRun : public ::testing::Test {
 protected:
  HelpRun() {
    std::filesystem::create_directories(dir_ / "c");
    env_ = BaseEnvironment(dir_);
    // The folder behind drive C: is also the one Frx() starts the program in, so a bare name such
    // as HELP.RSP is found there.
    env_["FRX_DRIVE_C"] = (dir_ / "c").string();
    // The help command stands on the second line, behind an ordinary parameter, so the response
    // file must be read past its first entry for the help to appear.
    WriteFile(dir_ / "c" / "HELP.RSP", "*.TXT\r\n/?\r\n");
  }
  // The input is the whole of what the program can read as keys; an empty string gives it none.
  Result Frx(const std::vector<std::string>& args, const std::string& input) {
    return RunFrx(args, env_, dir_ / "c", input);
  }

  TempDir dir_;
  // Shared by all cases of a test, so what one case adds must be taken out again before the next.
  std::map<std::string, std::string> env_;
};

// The texts country 31 writes otherwise: its decimal separator in the
// version, its list separator in two lines.
const std::pair<std::string, std::string> kCountry31Texts[] = {
    {"2.00", "2,00"},
    {"/S, /E, /C, /W, /SW, and", "/S; /E; /C; /W; /SW; and"},
    {"display, has", "display; has"},
};

// One way to ask for the help: the arguments and extra environment variables that do it, and the
// two things that may differ in the text expected, the switch character and the country's
// separators. The label names the case in a failure message.
struct HelpCase {
  const char* label;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  char switchChar;
  bool country31;
};

// The first five cases reach the help by different routes and expect identical text; the last
// three change the text. With "-" as the switch character the command itself must be typed as -?,
// not /?.
const HelpCase kHelpCases[] = {
    {"the first parameter ?", {"?"}, {}, '/', false},
    {"the command /?", {"/?"}, {}, '/', false},
    {"the command after a parameter", {"*.TXT", "/?"}, {}, '/', false},
    {"the command from FERRYCMD", {"*.TXT"}, {{"FERRYCMD", "/?"}}, '/', false},
    {"the command from a response file", {"@HELP.RSP"}, {}, '/', false},
    {"switch character -", {"?"}, {{"FRX_SWITCHCHAR", "-"}}, '-', false},
    {"switch character - with the command -?", {"-?"}, {{"FRX_SWITCHCHAR", "-"}}, '-', false},
    {"the list separator of country 31", {"?"}, {{"FRX_COUNTRY", "31"}}, '/', true},
};

TEST_F(HelpRun, PrintsTheThreePagesWithTheSwitchCharacterAndEndsWith4) {
  for (const HelpCase& c : kHelpCases) {
    // The case's variables are added for one run and then erased by name, not set back to an
    // earlier value. A case that named FRX_DRIVE_C would therefore leave the cases after it
    // without that drive.
    for (const auto& [name, value] : c.env) env_[name] = value;
    // Two keys are offered, though none should be needed: standard error must stay empty.
    const Result r = Frx(c.args, "xy");
    for (const auto& [name, value] : c.env) env_.erase(name);
    std::string expected = kHelp;
    if (c.country31) {
      // Each pair changes the first match only. A text that isn't in kHelp would make find return
      // npos and replace throw std::out_of_range, so an edit to those help lines needs the same
      // edit in the pairs.
      for (const auto& [from, to] : kCountry31Texts)
        expected.replace(expected.find(from), from.size(), to);
    }
    // Must come after the country's texts: the pair "/S, /E, /C, /W, /SW, and" is looked up with
    // its slashes, and would no longer be found once they had become "-". Every slash is changed,
    // so the help text can't hold one that should stay.
    expected = Replaced(expected, '/', c.switchChar);
    EXPECT_EQ(r.out, Crlf(expected)) << c.label;
    EXPECT_EQ(r.err, "") << c.label;  // no pauses: the output is no terminal
    // Asking for help ends with 4, not 0, whichever way it was asked for.
    EXPECT_EQ(r.exitCode, 4) << c.label;
  }
}

// Written to a file or a pipe, the help is whole without any input: it
// waits for no key it cannot show.
TEST_F(HelpRun, ToAFileOrAPipeTheHelpIsWrittenWholeWithoutInput) {
  // With no input at all, a wait for a key could only meet the end of input. The text must still
  // come out complete, and no prompt may appear.
  const Result r = Frx({"?"}, "");
  EXPECT_EQ(r.out, Crlf(kHelp));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 4);
}

}  // namespace
}  // namespace frx::e2e
