// End-to-end runs of the frx binary: banner, the fixed sequence, exit codes
// and the configuration file's place.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e.h"

namespace frx::e2e {
namespace {

// The line ends are already CR LF here, so tests append Crlf(...) to it and never pass it through
// Crlf again, which would put a second CR before each LF.
const std::string kBanner = Crlf(
    "Ferry Transfer Utility  Version 2.00-DPMI\n"
    "Use FRX /? for help and see documentation for disclaimers\n");

// Every test gets its own fixture, hence a fresh temporary directory and environment; a test
// changes env_ or writes files first and then calls Frx, which hands env_ to the program as its
// whole environment.
class DriverRun : public ::testing::Test {
 protected:
  DriverRun() {
    // The drive's directory has to exist before a run, because Frx also makes it the working
    // directory.
    std::filesystem::create_directories(dir_ / "c");
    env_ = BaseEnvironment(dir_);
    env_["FRX_DRIVE_C"] = (dir_ / "c").string();
  }
  // Input is written at once and standard input then closed; with no input the program meets end
  // of file straight away.
  Result Frx(const std::vector<std::string>& args, const std::string& input = "") {
    return RunFrx(args, env_, dir_ / "c", input);
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(DriverRun, OneParameterRunsThePhasesAndReportsThatNothingWasFound) {
  const Result r = Frx({"*.TXT"});
  // The comparison is byte for byte, so the slash with its backspace and the four blanks after
  // "Total Size" count too.
  EXPECT_EQ(r.err,
            kBanner + Crlf("\nCopying *.TXT to C:\\ . . .\n"
                           "\nEvaluating source files:/\b  Total Count            Total Size    \n"
                           "                                    0 files               0 bytes\n"
                           "\nNo files found\n"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(DriverRun, NoParameterIsTooFew) {
  const Result r = Frx({});
  EXPECT_EQ(r.err, kBanner + Crlf("\nERROR: Too few parameters\n"));
  EXPECT_EQ(r.exitCode, 4);
}

TEST_F(DriverRun, QuestionMarkShowsHelpOnStandardOutputWithoutTouchingTheConfiguration) {
  const Result r = Frx({"?"}, "xy");
  EXPECT_EQ(r.out.substr(0, kBanner.size()), kBanner);
  // The banner must move to standard output with the help, not appear on both streams.
  EXPECT_EQ(r.err.find("Ferry"), std::string::npos);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home" / "KELPWARE.INI"));
}

TEST_F(DriverRun, ConfigurationFileGoesToTheToolsDriveNotTheWorkingDirectory) {
  Frx({"*.TXT"});
  EXPECT_TRUE(std::filesystem::exists(dir_ / "home" / "KELPWARE.INI"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "c" / "KELPWARE.INI"));
}

TEST_F(DriverRun, BannerFollowsSwitchCharacterAndCountry) {
  env_["FRX_SWITCHCHAR"] = "-";
  env_["FRX_COUNTRY"] = "49";
  const Result r = Frx({});
  // The cut falls before the CR LF that ends the banner's second line, so the expected text has no
  // final line end. If no error follows, find gives npos, the whole output is compared and the
  // test fails.
  EXPECT_EQ(r.err.substr(0, r.err.find("\r\n\r\nERROR")),
            Crlf("Ferry Transfer Utility  Version 2,00-DPMI\n"
                 "Use FRX -? for help and see documentation for disclaimers"));
  EXPECT_EQ(r.exitCode, 4);
}

TEST_F(DriverRun, HelpCommandIsInterpretedInOrderAfterEarlierItems) {
  // The bad size stands first, so its error ends the run before the help command is reached.
  const Result sw = Frx({"/SW:1", "/?"});
  EXPECT_EQ(sw.err, kBanner + Crlf("\nERROR: Invalid size: '/SW:1'\n"));
  EXPECT_EQ(sw.exitCode, 4);
  const Result help = Frx({"/?"}, "xy");
  EXPECT_EQ(help.out.substr(0, kBanner.size()), kBanner);
  EXPECT_EQ(help.exitCode, 4);
}

TEST_F(DriverRun, UnusableSettingStopsWithAMessage) {
  env_["FRX_DOSVER"] = "banana";
  const Result r = Frx({"*.TXT"});
  // The message is the entire error output: the setting is rejected before the banner is written.
  EXPECT_EQ(r.err, "FRX: FRX_DOSVER: 'banana' is not a DOS version (such as 3.30 or 6.22)\r\n");
  EXPECT_EQ(r.exitCode, 4);
}

TEST_F(DriverRun, AnUnmappedLetterIsAnInvalidDriveBeforeAnythingIsRead) {
  WriteFile(dir_ / "c" / "A.TXT", "a");
  const struct {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      {{"A.TXT", "Q:\\"}, "Q:\\"},
      {{"A.TXT", "Q:\\SUB\\"}, "Q:\\SUB\\"},
      {{"R:\\A.TXT", "C:\\OUT"}, "R:\\A.TXT"},
  };
  for (const auto& c : cases) {
    const Result r = Frx(c.args);
    EXPECT_EQ(r.err, kBanner + Crlf("\n\aFatal Error: Invalid drive number (" + c.named + ")\n"))
        << c.named;
    EXPECT_EQ(r.exitCode, 4);
  }
  // The third case names a valid target on C, so a missing OUT shows that the bad source drive
  // stopped the run before the target was created.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "c" / "OUT"));
}

TEST_F(DriverRun, DriveMapGivesTheLettersAndCStaysTheCurrentDirectory) {
  WriteFile(dir_ / "c" / "A.TXT", "a");
  std::filesystem::create_directories(dir_ / "backup");
  WriteFile(dir_ / "home" / "drives", "# letters for my disks\nd: ../backup\n");
  // Without this variable C has to come from the working directory, which Frx sets to the
  // directory holding A.TXT.
  env_.erase("FRX_DRIVE_C");
  const Result r = Frx({"A.TXT", "D:\\"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "backup" / "A.TXT"), "a");
}

TEST_F(DriverRun, AnUnwritableScreenDumpIsReportedOnce) {
  const std::string dump = (dir_ / "no such dir" / "screen.txt").string();
  env_["FRX_SCREEN_DUMP"] = dump;
  const Result r = Frx({"*.TXT"});
  const std::string report = "Cannot write the screen dump " + dump + "\r\n";
  // A shorter output would make the subtraction below wrap around, so the test stops here.
  ASSERT_GE(r.err.size(), report.size());
  EXPECT_EQ(r.err.substr(r.err.size() - report.size()), report);
  // The first occurrence must also be the one at the very end, which rules out a second report.
  EXPECT_EQ(r.err.find(report), r.err.size() - report.size()) << r.err;
}

TEST_F(DriverRun, ACommandLineDosCannotPassStopsWithAMessage) {
  const Result r = Frx({std::string(299, 'x')});
  // The count in the message is one more than the argument's length: 299 characters are reported
  // as 300.
  EXPECT_EQ(r.err,
            "FRX: the command line is 300 characters long; DOS passes at most 255 (put commands "
            "in a response file: @FILE)\r\n");
  EXPECT_EQ(r.exitCode, 4);
}

TEST_F(DriverRun, MacrosFromTheConfigurationAndFerrycmdAreParsed) {
  WriteFile(dir_ / "home" / "KELPWARE.INI",
            "[Ferry]\r\nCmdMacro=TINY /SW:100\r\nCmdMacro=NOWHERE /Q\r\n");
  const Result macro = Frx({"A", "/TINY"});
  // The error names /SW:100, the macro's text, which proves that /TINY was expanded.
  EXPECT_EQ(macro.err, kBanner + Crlf("\nERROR: Invalid size: '/SW:100'\n"));

  // The asterisk bypasses the macro of the same name, and the error shows the command without it.
  const Result builtIn = Frx({"A", "/*TINY"});
  EXPECT_EQ(builtIn.err, kBanner + Crlf("\nERROR: Unknown command: '/TINY'\n"));

  env_["FERRYCMD"] = "/XYZ";
  const Result ferrycmd = Frx({"A"});
  EXPECT_EQ(ferrycmd.err, kBanner + Crlf("\nERROR: Unknown command: '/XYZ'\n"));
  EXPECT_EQ(ferrycmd.exitCode, 4);
}

TEST_F(DriverRun, ResponseFileLinesAreCommandText) {
  // Were the semicolon line read as commands, the error would name /NOTME; the blank line and the
  // indentation must not matter either.
  WriteFile(dir_ / "c" / "LIST.RSP", "; /NOTME\r\n\r\n  A  \r\n\t/XYZ\r\n");
  const Result r = Frx({"@LIST.RSP"});
  EXPECT_EQ(r.err, kBanner + Crlf("\nERROR: Unknown command: '/XYZ'\n"));
  EXPECT_EQ(r.exitCode, 4);
}

TEST_F(DriverRun, ExpansionThatExplodesEndsWithAMessage) {
  std::string ini = "[FERRY]\r\nCmdMacro=A";
  // The macro names itself 16 times, so full expansion would give 16, 256, then 4096 commands and
  // never finish; RF does the same with five references to itself.
  for (int i = 0; i < 16; ++i) ini += " /A";
  WriteFile(dir_ / "home" / "KELPWARE.INI", ini + "\r\n");
  WriteFile(dir_ / "c" / "RF", "@RF @RF @RF @RF @RF\r\n");
  struct Case {
    const char* ferrycmd;
    std::vector<std::string> args;
    const char* culprit;
  };
  const Case cases[] = {
      {"", {"X", "/A"}, "/A"},
      {"/A", {"X"}, "/A"},
      {"", {"X", "@RF"}, "@RF"},
  };
  for (const Case& c : cases) {
    // Set on each pass, even to nothing, so that the second case's /A does not carry over into the
    // third.
    env_["FERRYCMD"] = c.ferrycmd;
    const Result r = Frx(c.args);
    EXPECT_EQ(r.err,
              kBanner + Crlf("\nERROR: Expansion too large: '" + std::string(c.culprit) + "'\n"));
    EXPECT_EQ(r.exitCode, 4);
  }
}

TEST_F(DriverRun, FullScreenLabelsStandAtTheirRowsOfTheScreen) {
  env_["FRX_SCREEN"] = "80x25";
  env_["FRX_SCREEN_DUMP"] = (dir_ / "screen.txt").string();
  std::filesystem::create_directories(dir_ / "d");
  env_["FRX_DRIVE_D"] = (dir_ / "d").string();
  WriteFile(dir_ / "c" / "A", "hi\n");
  const Result r = Frx({"A", "D:\\", "/FS", "/MV"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> rows;
  std::istringstream dump(ReadFile(dir_ / "screen.txt"));
  for (std::string row; std::getline(dump, row);) rows.push_back(row);
  // The iterators below reach row 18, so a shorter dump has to stop the test here.
  ASSERT_EQ(rows.size(), 25u);
  // Banner, the memory display that FS brings, the evaluation, then the
  // labels with their bars and the file list beside them; the closing
  // message stands on the first message row, two rows below Core.
  const std::vector<std::string> expected = {
      "Reading \u2502\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2502 Reading "
      "C:\\A",
      "Writing \u2502\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2502 Writing "
      "D:\\A",
      "Erasing \u2502\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2502 Erasing "
      "C:\\A",
      "",
      "Core    \u2502\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2502",
      "",
      "Done copying."};
  // Counted from 0, the labels start at row 11: two banner rows, a blank, two memory rows, a
  // blank, the copying line, a blank, two evaluation rows and a blank come first.
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 11, rows.begin() + 18), expected);
}

}  // namespace
}  // namespace frx::e2e
