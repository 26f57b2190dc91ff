// End-to-end runs of the status display with the real frx binary: the
// scrolling display in its quiet, helpful and default forms, the memory
// display, and the full-screen layout read through the screen dump and in
// a real terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/tmux_session.h"
#include "tests/e2e.h"
#include "tests/run_text.h"

namespace frx::e2e {
namespace {

namespace fs = std::filesystem;

struct SourceFile {
  std::string name;  // on drive C
  size_t size;
};

// Runs over drives C and D in a temporary directory, with 1 MB of memory
// (983,040 bytes free after the I/O buffer and the reserve).
class DisplayRun : public ::testing::Test {
 protected:
  DisplayRun() {
    for (const char* name : {"c", "d", "home"}) fs::create_directories(dir_ / name);
    env_ = BaseEnvironment(dir_);
    env_["FRX_DRIVE_C"] = (dir_ / "c").string();
    env_["FRX_DRIVE_D"] = (dir_ / "d").string();
    env_["FRX_MEMORY"] = "1M";
  }
  void Put(const std::vector<SourceFile>& files) {
    for (const SourceFile& file : files)
      WriteFile(dir_ / "c" / file.name, std::string(file.size, 'x'));
  }
  Result Frx(const std::vector<std::string>& args) { return RunFrx(args, env_, dir_ / "c"); }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

// The memory display between the banner and the rest of a run's output.
std::string WithMemory(const std::string& memory, const std::string& run) {
  return kBannerText + memory + run.substr(kBannerText.size());
}

const std::string kMemory1M =
    "\nMemory available:   Core\n"
    "                  983040 bytes\n";

// ---------------------------------------------------------------------------
// The scrolling display.

struct ScrollingCase {
  const char* name;
  std::vector<SourceFile> files;
  std::vector<std::string> args;
  std::string err;
};

const std::vector<SourceFile> kFiveFiles = {{"SOURCES/FILENAM1.TXT", 600},
                                            {"SOURCES/FILENAM2.TXT", 600},
                                            {"SOURCES/FILENAM3.TXT", 600},
                                            {"SOURCES/FILENAM4.TXT", 600},
                                            {"SOURCES/FILENAM5.TXT", 600}};
const std::vector<std::string> kFiveSteps = {"OO        ", "OOOO      ", "OOOOOO    ", "OOOOOOOO  ",
                                             "OOOOOOOOOO"};
const std::string kFiveEvaluated = Evaluation({"C:\\SOURCES"}, "D:\\", 5, 3000);
// Four names fit on a line of writing; the fifth would reach column 80.
const std::string kFiveWritten =
    "Writing D:\\FILENAM1.TXT, D:\\FILENAM2.TXT, D:\\FILENAM3.TXT, D:\\FILENAM4.TXT\n"
    "Writing D:\\FILENAM5.TXT";
const std::vector<SourceFile> kTwoFiles = {{"SRC/A.TXT", 4}, {"SRC/B.TXT", 6}};
const std::string kTwoEvaluated = Evaluation({"C:\\SRC"}, "D:\\", 2, 10);

const ScrollingCase kScrollingCases[] = {
    // By default reading shows a bar, erased in place when writing begins,
    // and writing lists the names.
    {"default",
     kFiveFiles,
     {"C:\\SOURCES", "D:\\"},
     kFiveEvaluated + "\n" + BarRun("Reading", kFiveSteps) + kBarErased + kFiveWritten + kDone},
    // Quiet: a bar line per status, each erased in place.
    {"quiet",
     kFiveFiles,
     {"C:\\SOURCES", "D:\\", "/Q"},
     CopyingLines({"C:\\SOURCES"}, "D:\\") + "\n" + BarRun("Reading", kFiveSteps) + kBarErased +
         BarRun("Writing", kFiveSteps) + kBarErased + "Done copying.\n"},
    // Helpful: the memory display, then the names; a name that would reach
    // the 80th column starts a new line with the status word.
    {"helpful",
     kFiveFiles,
     {"C:\\SOURCES", "D:\\", "/H"},
     WithMemory(kMemory1M, kFiveEvaluated) +
         "\nReading C:\\SOURCES\\FILENAM1.TXT, C:\\SOURCES\\FILENAM2.TXT\n"
         "Reading C:\\SOURCES\\FILENAM3.TXT, C:\\SOURCES\\FILENAM4.TXT\n"
         "Reading C:\\SOURCES\\FILENAM5.TXT\n" +
         kFiveWritten + kDone},
    // Quiet and helpful: bars, but reading's progress is shown only without
    // the helpful command.
    {"quiet_and_helpful",
     kFiveFiles,
     {"C:\\SOURCES", "D:\\", "/Q", "/H"},
     CopyingLines({"C:\\SOURCES"}, "D:\\") + "\n" + Bar("Reading") + kBarErased +
         BarRun("Writing", kFiveSteps) + kBarErased + "Done copying.\n"},
    // 29,000 of 30,000 bytes are step 29: nine full cells and "o"; then
    // step 30, ten full cells.
    {"steps_29_and_30",
     {{"SRC/A.DAT", 29000}, {"SRC/B.DAT", 1000}},
     {"C:\\SRC", "D:\\", "/Q"},
     CopyingLines({"C:\\SRC"}, "D:\\") + "\n" + BarRun("Reading", {"OOOOOOOOOo", "OOOOOOOOOO"}) +
         kBarErased + BarRun("Writing", {"OOOOOOOOOo", "OOOOOOOOOO"}) + kBarErased +
         "Done copying.\n"},
    // A move to another drive: the erase phase counts the files on its bar.
    {"move",
     kTwoFiles,
     {"C:\\SRC", "D:\\", "/MV"},
     kTwoEvaluated + "\n" + BarRun("Reading", {"OOOO      ", "OOOOOOOOOO"}) + kBarErased +
         "Writing D:\\A.TXT, D:\\B.TXT\n" + BarRun("Erasing", {"OOOOO     ", "OOOOOOOOOO"}) +
         kBarErased + "Done copying.\n"},
    // Helpful, the erase phase lists the names and writes no bar over them.
    {"move_helpful",
     kTwoFiles,
     {"C:\\SRC", "D:\\", "/MV", "/H"},
     WithMemory(kMemory1M, kTwoEvaluated) +
         "\nReading C:\\SRC\\A.TXT, C:\\SRC\\B.TXT\n"
         "Writing D:\\A.TXT, D:\\B.TXT\n"
         "Erasing C:\\SRC\\A.TXT, C:\\SRC\\B.TXT" +
         kDone},
};

class ScrollingRun : public DisplayRun, public ::testing::WithParamInterface<ScrollingCase> {};

TEST_P(ScrollingRun, ShowsTheStatusAsTheModeAsks) {
  const ScrollingCase& c = GetParam();
  Put(c.files);
  const Result r = Frx(c.args);
  EXPECT_EQ(r.err, Crlf(c.err));
  EXPECT_EQ(r.exitCode, 0);
  for (const SourceFile& file : c.files) {
    const fs::path copy = dir_ / "d" / fs::path(file.name).filename();
    EXPECT_EQ(fs::exists(copy) ? fs::file_size(copy) : 0, file.size) << file.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ScrollingRun, ::testing::ValuesIn(kScrollingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The memory display: the free memory less the 32,768-byte reserve, its
// last digit under the last letter of "Core".

struct MemoryCase {
  const char* name;
  std::string memory;  // FRX_MEMORY; the 32 KB I/O buffer comes out of it
  std::vector<std::string> commands;
  bool quiet;         // the evaluation prints no header and totals
  std::string shown;  // the memory display; empty when there is none
};

const MemoryCase kMemoryCases[] = {
    {"mem", "1M", {"/MEM"}, false, kMemory1M},
    {"helpful",
     "16M",
     {"/H"},
     false,
     "\nMemory available:     Core\n                  16711680 bytes\n"},
    // Three digits keep the last three letters of the word.
    {"three_digits",
     "65636",
     {"/MEM"},
     false,
     "\nMemory available: ore\n                  100 bytes\n"},
    {"below_the_reserve",
     "40K",
     {"/MEM"},
     false,
     "\nMemory available:   Core\n                  -24576 bytes\n"},
    // Quiet takes the display away from helpful, not from MEM.
    {"helpful_and_quiet", "1M", {"/H", "/Q"}, true, ""},
    {"mem_and_quiet", "1M", {"/MEM", "/Q"}, true, kMemory1M},
};

class MemoryDisplayRun : public DisplayRun, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryDisplayRun, LinesTheNumberUpUnderCore) {
  const MemoryCase& c = GetParam();
  env_["FRX_MEMORY"] = c.memory;
  std::vector<std::string> args = {"C:\\NONE", "D:\\"};
  args.insert(args.end(), c.commands.begin(), c.commands.end());
  const Result r = Frx(args);
  const std::string rest =
      c.quiet ? CopyingLines({"C:\\NONE"}, "D:\\") : Evaluation({"C:\\NONE"}, "D:\\", 0, 0);
  EXPECT_EQ(r.err, Crlf(WithMemory(c.shown, rest) + "\nNo files found\n"));
  EXPECT_EQ(r.exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryDisplayRun, ::testing::ValuesIn(kMemoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The full screen: labels at the left, bars in columns 9 to 20, the file
// list from column 22 scrolling within the rows from Reading to Core, the
// closing message on the first message row. Twelve sources of 100 bytes
// each make the list scroll (three reading names or four writing names to a
// line) and, on 25 rows, the console too.

// A full-screen bar as the screen dump shows it: "#" a full cell, "%" a
// half cell, "." an empty one, in its frame.
std::string ScreenBar(const std::string& cells) {
  std::string bar = "\u2502";
  for (char c : cells) bar += c == '#' ? "\u2588" : c == '%' ? "\u258C" : "\u00B7";
  return bar + "\u2502";
}

const std::vector<std::string> kCopyingTwelve = {
    "Copying C:\\SRC\\F01.TXT to D:\\ . . .", "Copying C:\\SRC\\F02.TXT to D:\\ . . .",
    "Copying C:\\SRC\\F03.TXT to D:\\ . . .", "Copying C:\\SRC\\F04.TXT to D:\\ . . .",
    "Copying C:\\SRC\\F05.TXT to D:\\ . . .", "Copying C:\\SRC\\F06.TXT to D:\\ . . .",
    "Copying C:\\SRC\\F07.TXT to D:\\ . . .", "Copying C:\\SRC\\F08.TXT to D:\\ . . .",
    "Copying C:\\SRC\\F09.TXT to D:\\ . . .", "Copying C:\\SRC\\F10.TXT to D:\\ . . .",
    "Copying C:\\SRC\\F11.TXT to D:\\ . . .", "Copying C:\\SRC\\F12.TXT to D:\\ . . ."};

std::vector<std::string> Rows(std::vector<std::string> head, const std::vector<std::string>& tail,
                              size_t rows) {
  head.insert(head.end(), tail.begin(), tail.end());
  head.resize(rows);
  return head;
}

const std::vector<std::string> kEvaluatedTwelve = {
    "", "Evaluating source files:  Total Count            Total Size",
    "                                   12 files            1200 bytes", ""};

// Without a move, on 25 rows: the banner has scrolled away; the last list
// lines are the last of reading and the three of writing. Core shows the
// memory the pieces held as they were written.
const std::vector<std::string> kCopyLayout = {
    "Reading " + ScreenBar("##########") +
        " Reading C:\\SRC\\F10.TXT, C:\\SRC\\F11.TXT, C:\\SRC\\F12.TXT",
    "Writing " + ScreenBar("##########") +
        " Writing D:\\F01.TXT, D:\\F02.TXT, D:\\F03.TXT, D:\\F04.TXT",
    "                     Writing D:\\F05.TXT, D:\\F06.TXT, D:\\F07.TXT, D:\\F08.TXT",
    "Core    " + ScreenBar("#########%") +
        " Writing D:\\F09.TXT, D:\\F10.TXT, D:\\F11.TXT, D:\\F12.TXT",
    "",
    "Done copying."};

// With a move the erase phase's four lines end the list, the last list row
// left blank when the phase ended its line.
const std::vector<std::string> kMoveLayout = {
    "Reading " + ScreenBar("##########") +
        " Erasing C:\\SRC\\F01.TXT, C:\\SRC\\F02.TXT, C:\\SRC\\F03.TXT",
    "Writing " + ScreenBar("##########") +
        " Erasing C:\\SRC\\F04.TXT, C:\\SRC\\F05.TXT, C:\\SRC\\F06.TXT",
    "Erasing " + ScreenBar("##########") +
        " Erasing C:\\SRC\\F07.TXT, C:\\SRC\\F08.TXT, C:\\SRC\\F09.TXT",
    "                     Erasing C:\\SRC\\F10.TXT, C:\\SRC\\F11.TXT, C:\\SRC\\F12.TXT",
    "Core    " + ScreenBar("##########"),
    "",
    "Done copying."};

std::vector<std::string> Screen25(const std::vector<std::string>& layout, bool banner_row) {
  std::vector<std::string> head;
  if (banner_row) head.push_back("");
  head.insert(head.end(), kCopyingTwelve.begin(), kCopyingTwelve.end());
  head.insert(head.end(), kEvaluatedTwelve.begin(), kEvaluatedTwelve.end());
  return Rows(head, layout, 25);
}

std::vector<std::string> Screen50(const std::vector<std::string>& layout) {
  std::vector<std::string> head = {"Ferry Transfer Utility  Version 2.00-DPMI",
                                   "Use FRX /? for help and see documentation for disclaimers",
                                   "",
                                   "Memory available:   Core",
                                   "                  983040 bytes",
                                   ""};
  head.insert(head.end(), kCopyingTwelve.begin(), kCopyingTwelve.end());
  head.insert(head.end(), kEvaluatedTwelve.begin(), kEvaluatedTwelve.end());
  return Rows(head, layout, 50);
}

struct ScreenCase {
  const char* name;
  std::string screen;  // FRX_SCREEN
  bool move;
  std::vector<std::string> rows;
};

const ScreenCase kScreenCases[] = {
    // The first row is the blank line after the banner's last.
    {"copy_25_rows", "80x25", false, Screen25(kCopyLayout, true)},
    {"move_25_rows", "80x25", true, Screen25(kMoveLayout, false)},
    {"move_50_rows", "80x50", true, Screen50(kMoveLayout)},
};

std::string Numbered(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%02d.TXT", i);
  return name;
}

// F01.TXT to F12.TXT of the twenty files in C:\SRC, each a source.
std::vector<std::string> TwelveSources() {
  std::vector<std::string> sources;
  for (int i = 1; i <= 12; ++i) sources.push_back("C:\\SRC\\" + Numbered(i));
  return sources;
}

void PutTwenty(const fs::path& c) {
  for (int i = 1; i <= 20; ++i) WriteFile(c / "SRC" / Numbered(i), std::string(100, 'x'));
}

class FullScreenRun : public DisplayRun, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(FullScreenRun, ShowsTheLayoutInTheScreenDump) {
  const ScreenCase& c = GetParam();
  PutTwenty(dir_ / "c");
  env_["FRX_SCREEN"] = c.screen;
  env_["FRX_SCREEN_DUMP"] = (dir_ / "screen.txt").string();
  std::vector<std::string> args = TwelveSources();
  args.insert(args.end(), {"D:\\", "/FS"});
  if (c.move) args.push_back("/MV");
  const Result r = Frx(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testing::TextLines(ReadFile(dir_ / "screen.txt")), c.rows);
  EXPECT_EQ(fs::exists(dir_ / "c" / "SRC" / "F01.TXT"), !c.move);
  EXPECT_TRUE(fs::exists(dir_ / "d" / "F12.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Screens, FullScreenRun, ::testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same run on a real 80 by 25 terminal: the pane shows the layout, and
// the terminal is back in line mode with echo afterwards.
TEST_F(DisplayRun, FullScreenOnARealTerminalShowsTheLayoutAndGivesTheTerminalBack) {
  if (!testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  PutTwenty(dir_ / "c");
  std::string command = "cd \"" + (dir_ / "c").string() + "\" && env";
  for (const auto& [name, value] : env_) command += " " + name + "=\"" + value + "\"";
  command += " " FRX_BINARY;
  for (const std::string& source : TwelveSources()) command += " \"" + source + "\"";
  const std::string done = (dir_ / "done").string();
  command += " \"D:\\\\\" /FS; stty -a > \"" + (dir_ / "stty").string() + "\"; touch \"" + done +
             "\"; sleep 600";
  testing::TmuxSession session("frx-display-" + std::to_string(getpid()));
  if (!session.Start(command)) GTEST_SKIP() << "no tmux server could start";
  ASSERT_TRUE(testing::WaitForFile(done)) << session.Pane();
  EXPECT_EQ(testing::TextLines(session.Pane()), Screen25(kCopyLayout, true));
  const std::string modes = ReadFile(dir_ / "stty");
  for (const char* mode : {"icanon", "echo", "icrnl"})
    EXPECT_TRUE(testing::HasWord(modes, mode)) << mode << " not restored:\n" << modes;
}

}  // namespace
}  // namespace frx::e2e
