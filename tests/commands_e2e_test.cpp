// End-to-end runs of command lines: the exact error lines, warnings and
// exit codes a user sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e.h"

namespace frx::e2e {
namespace {

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> settings;  // added to the environment
  std::string err;                              // "\n" stands for CR LF
  int exitCode;
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, GivesItsExactOutputAndExitCode) {
  const CommandCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directories(dir / "c" / "tmp");
  std::filesystem::create_directories(dir / "floppy");
  auto env = BaseEnvironment(dir);
  env["FRX_DRIVE_C"] = (dir / "c").string();
  env["FRX_DRIVE_A"] = (dir / "floppy").string();
  env["FRX_REMOVABLE"] = "A";
  for (const auto& [key, value] : c.settings) env[key] = value;
  const Result r = RunFrx(c.args, env, dir / "c");
  EXPECT_EQ(r.err, Crlf(c.err)) << c.name;
  EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
}

// The banner as written in these cases, with "\n" for CR LF.
const std::string kBannerText =
    "Ferry Transfer Utility  Version 2.00-DPMI\n"
    "Use FRX /? for help and see documentation for disclaimers\n";

std::string Error(const std::string& line) { return kBannerText + "\nERROR: " + line + "\n"; }
// A run that goes through to evaluation and finds nothing to copy.
std::string NoFiles(const std::vector<std::string>& sources, const std::string& before = "") {
  std::string text = before + kBannerText + "\n";
  for (const std::string& source : sources) text += "Copying " + source + " to C:\\ . . .\n";
  return text +
         "\nEvaluating source files:/\b  Total Count            Total Size    \n"
         "                                    0 files               0 bytes\n"
         "\nNo files found\n";
}

const CommandCase kCases[] = {
    {"unknown", {"A", "/ZZ"}, {}, Error("Unknown command: '/ZZ'"), 4},
    {"dash_ends_a_name", {"A-B.TXT"}, {}, Error("Unknown command: '/B.TXT'"), 4},
    {"suffix_takes_no_data", {"A", "/D+:1.5.94"}, {}, Error("No date provided: '/D'"), 4},
    {"cannot_disable", {"A", "/A-"}, {}, Error("Cannot disable command: '/A'"), 4},
    {"cannot_disable_lower", {"A", "/dc-"}, {}, Error("Cannot disable command: '/DC'"), 4},
    {"size_low", {"A", "/SW:127"}, {}, Error("Invalid size: '/SW:127'"), 4},
    {"size_high", {"A", "/SW:16385"}, {}, Error("Invalid size: '/SW:16385'"), 4},
    {"number", {"A", "/SW:ABC"}, {}, Error("Invalid number: '/SW:ABC'"), 4},
    {"no_date", {"A", "/D"}, {}, Error("No date provided: '/D'"), 4},
    {"bad_date", {"A", "/D:123.5.94"}, {}, Error("Invalid date: '/D:123.5.94'"), 4},
    {"no_attributes", {"A", "/X"}, {}, Error("No attribute selector provided: '/X'"), 4},
    {"bad_attributes", {"A", "/X:Q"}, {}, Error("Invalid attribute selector provided: '/X:Q'"), 4},
    {"no_filespecs", {"A", "/IF"}, {}, Error("No filespec list provided: '/IF'"), 4},
    {"no_format_program",
     {"A", "/FORM-"},
     {{"FRX_PATH", "C:\\TMP"}},
     Error("Suitable FORMAT program not found: '/FORM'"),
     4},
    // The built-in tools drive is on the default PATH.
    {"format_program_found_by_default", {"A", "/FORM"}, {}, NoFiles({"A"}), 1},
    {"verify_memory", {"A", "/V"}, {{"FRX_MEMORY", "16K"}}, Error("Insufficient memory: '/V'"), 4},
    {"temp_missing",
     {"A", "/SW"},
     {{"TEMP", "C:\\NOPE"}},
     Error("Invalid swap path--invalid TEMP variable/no swap drive available: '/SW'"),
     4},
    {"temp_missing_dc",
     {"A", "/DC"},
     {{"TEMP", "C:\\NOPE"}},
     Error("Invalid swap path--invalid TEMP variable/no swap drive available: '/DC'"),
     4},
    {"temp_removable",
     {"A", "/SW:256"},
     {{"TEMP", "A:\\"}},
     Error("Swap drive cannot be removeable: '/SW'"),
     4},
    {"swap_dos2_strict",
     {"A", "/SW"},
     {{"FRX_DOSVER", "2.11"}},
     Error("Command requires DOS 3.x or higher: '/SW'"),
     4},
    // Disk changes wait for a key before reading; here input has ended.
    {"swap_dos2_lenient",
     {"A", "/DC"},
     {{"FRX_DOSVER", "2.11"}},
     kBannerText + "\nCopying A to C:\\ . . .\n\n\aHave all sources ready and press any key to "
                   "begin reading files\nInput ended while a question was waiting; stopping.\n",
     4},
    {"swap_accepted", {"A", "/SW:128"}, {{"TEMP", "C:\\TMP"}}, NoFiles({"A"}), 1},
    {"too_few", {"/S"}, {}, kBannerText + "\nERROR: Too few parameters\n", 4},
    // An unpaired quote with nothing after it is an empty parameter, as "" is.
    {"lone_quote_is_a_parameter", {"/S", "\""}, {}, NoFiles({}), 1},
    {"warning_implied_s",
     {"A", "/E"},
     {},
     // S is implied: the empty source directory is recorded, so there is
     // a directory to make and the run goes to its end.
     "WARNING: /E and/or /C used without implied /S\n\n" + kBannerText +
         "\nCopying A to C:\\ . . .\n"
         "\nEvaluating source files:/\b  Total Count            Total Size    \n"
         "                                    0 files               0 bytes\n"
         "\nDone copying.\n",
     0},
    {"warnings_in_order",
     {"A", "B", "C:\\", "/C", "/F", "/MD"},
     {},
     // Fill lists what it missed, which ends the line once more.
     NoFiles({"A", "B"},
             "WARNING: /E and/or /C used without implied /S\n\n"
             "WARNING: /MD is ignored with /F\n\n"
             "WARNING: /C is ignored with multiple sources\n\n") +
         "\n",
     1},
};

INSTANTIATE_TEST_SUITE_P(Errors, CommandLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SwapFile, IsGoneAfterTheRunAndNeverReplacesAnExistingFile) {
  TempDir dir;
  std::filesystem::create_directories(dir / "c" / "tmp");
  WriteFile(dir / "c" / "tmp" / "FERRY.SWP", "keep me");
  auto env = BaseEnvironment(dir);
  env["FRX_DRIVE_C"] = (dir / "c").string();
  env["TEMP"] = "C:\\TMP";
  const Result r = RunFrx({"A", "/SW:256"}, env, dir / "c");
  EXPECT_EQ(r.exitCode, 1) << r.err;  // nothing to copy
  EXPECT_EQ(ReadFile(dir / "c" / "tmp" / "FERRY.SWP"), "keep me");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "c" / "tmp"))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"FERRY.SWP"});
}

}  // namespace
}  // namespace frx::e2e
