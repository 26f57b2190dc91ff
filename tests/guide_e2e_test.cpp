// The user's guide of README.md, run as a user types it: each shell block
// of the guide in turn, by bash, in one directory laid out as a clone of
// the repository is (./frx starts the program, build/ holds the format
// program), with the keys the guide's text says to press. The blocks run
// are the README's own, and must be exactly the ones listed here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fat_test_support.h"
#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fat = frx::testing;
namespace fs = std::filesystem;

// Compared with a whole line, so the guide's section starts only at this exact text. A line
// starting with "### " doesn't start with "## ", so subheadings leave the section open.
const std::string kGuideHeading = "## A user's guide";
const std::string kInsertDiskette = "press ENTER when ready...";
const std::string kAnother = "Do you wish to copy to another destination (Y/N)? ";

// The shell blocks (```sh) of the guide section of README.md, in order.
std::vector<std::string> GuideBlocks() {
  // If the file can't be opened, the loop ends at once and the empty list fails the comparison
  // with the examples.
  std::ifstream in(std::string(FRX_SOURCE_DIR) + "/README.md");
  std::vector<std::string> blocks;
  bool in_guide = false;
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    // Headings are looked for only outside a block, so a shell comment starting with "## " inside
    // an example doesn't end the guide. Any other second-level heading sets the flag back to
    // false.
    if (!in_block && line.rfind("## ", 0) == 0) in_guide = line == kGuideHeading;
    if (!in_guide) continue;
    // Only a fence that reads exactly "```sh" opens a block. The lines of other fences in the
    // guide match no branch and are passed over.
    if (!in_block && line == "```sh") {
      in_block = true;
      blocks.emplace_back();
    } else if (in_block && line == "```") {
      in_block = false;
    } else if (in_block) {
      // getline drops the line end. It is put back because the blocks in Examples() end each line
      // with "\n" and are compared byte for byte.
      blocks.back() += line + "\n";
    }
  }
  return blocks;
}

// One example: its block as the README shows it, what the user types (and
// does) while it runs, and what it leaves.
struct Example {
  std::string block;
  std::vector<Turn> turns;
  // Called only after the block has exited with 0. The lambdas capture the fixture by reference,
  // so an Example must not outlive the Guide that made it.
  std::function<void(const Result&)> check;
};

class Guide : public ::testing::Test {
 protected:
  Guide() {
    // The clone: ./frx runs the program (tests/frx_script_test.cpp covers
    // how the real one builds it first), build/ is the build.
    WriteFile(dir_ / "frx", std::string("#!/bin/sh\nexec '") + FRX_BINARY + "' \"$@\"\n");
    // bash starts ./frx as a program, which needs the execute permission.
    fs::permissions(dir_ / "frx", fs::perms::owner_all);
    fs::create_directory_symlink(FRX_BUILD_DIR, dir_ / "build");
    env_ = BaseEnvironment(dir_);
    const char* path = std::getenv("PATH");
    // The caller's folders come first and the system tool folders are added behind them, so the
    // blocks also find tools that an ordinary user's PATH may leave out.
    env_["PATH"] =
        std::string(path != nullptr ? path : "/usr/bin:/bin") + ":" + fat::kSystemToolFolders;
  }

  // Runs a block by bash, after the exports of the blocks before it (the
  // guide's one shell), stopping at its first failing command.
  Result Shell(const std::string& block, const std::vector<Turn>& turns) {
    // Each block gets a new bash, which would know nothing of earlier exports, so their text is
    // put in front of it. $PWD in them is expanded again, to the same value, since each run starts
    // in dir_. With -e the exit code is that of the first failing command, not of the last one.
    const Result result =
        RunConversation("/bin/bash", {"-e", "-c", exports_ + block}, env_, dir_.path(), turns);
    std::istringstream lines(block);
    // Collected after the run, so a block's own exports aren't run twice. Only lines that begin
    // with "export " are kept. A setting in front of a command, such as
    // FRX_DRIVE_A='disks/PHOTO%02d.IMG', ends with that command, and A: is a.img again in the next
    // block.
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("export ", 0) == 0) exports_ += line + "\n";
    return result;
  }

  std::string Host(const std::string& path) const { return ReadFile(dir_ / path); }
  std::string Image(const std::string& image, const std::string& name) {
    std::string out;
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // On failure the tool's output is returned and shown.
    EXPECT_EQ(fat::Shell("mtype -i " + fat::Quote((dir_ / image).string()) + " ::" + name, &out), 0)
        << out;
    return out;
  }
  void ExpectClean(const std::string& image) { fat::ExpectClean((dir_ / image).string()); }
  fs::file_time_type Time(const std::string& path) const {
    return fs::last_write_time(dir_ / path);
  }

  std::vector<Example> Examples();

  TempDir dir_;
  std::map<std::string, std::string> env_;
  // Grows with each block run by Shell(), so the blocks must go through one fixture in the
  // README's order.
  std::string exports_;
};

// Building the list runs nothing, so the README comparison can use it without starting the
// program. The order matters: later examples read, update or move what earlier ones left in work,
// backup and a.img.
std::vector<Example> Guide::Examples() {
  return {
      {"mkdir -p work/docs work/letters work/photos/2023 work/photos/empty backup\n"
       "echo 'Meeting at noon' > work/docs/notes.txt\n"
       "echo 'Hello' > work/docs/readme.txt\n"
       "touch -d '2024-01-02 09:00' work/docs/*.txt\n"
       "echo 'Dear Ann' > work/letters/ann.txt\n"
       "echo 'Dear Bob' > work/letters/bob.txt\n"
       "head -c 200000 /dev/urandom > work/photos/2023/beach.jpg\n"
       "head -c 150000 /dev/urandom > work/photos/2023/hills.jpg\n"
       "head -c 120000 /dev/urandom > work/photos/city.jpg\n"
       "export FRX_DRIVE_C=$PWD/work FRX_DRIVE_D=$PWD/backup FRX_DRIVE_A=$PWD/a.img\n",
       {},
       [&](const Result&) { EXPECT_EQ(Host("work/photos/city.jpg").size(), 120000u); }},

      {"./frx 'C:\\DOCS\\*.TXT' 'D:\\'\n",
       {},
       [&](const Result& r) {
         // "Meeting at noon" with its line end is 16 bytes and "Hello" is 6, together 22.
         EXPECT_NE(r.err.find(Crlf("2 files              22 bytes\n")), std::string::npos);
         EXPECT_NE(r.err.find(Crlf("Writing D:\\NOTES.TXT, D:\\README.TXT\nDone copying.\n")),
                   std::string::npos);
         EXPECT_EQ(Host("backup/NOTES.TXT"), "Meeting at noon\n");
         EXPECT_EQ(Host("backup/README.TXT"), "Hello\n");
         // The copy must carry the source's time, here 2024-01-02 09:00 from touch. The /UP
         // example further down relies on it to tell newer files from unchanged ones.
         EXPECT_EQ(Time("backup/NOTES.TXT"), Time("work/docs/notes.txt"));
       }},

      {"build/frx-format A: /F:1440\n",
       {{kInsertDiskette, nullptr, "\n", true}},
       [&](const Result& r) {
         EXPECT_NE(r.out.find("Format complete."), std::string::npos) << r.out;
         // 1440 KB of 1024 bytes each.
         EXPECT_EQ(fs::file_size(dir_ / "a.img"), 1474560u);
         ExpectClean("a.img");
       }},

      {"./frx 'C:\\DOCS\\*.TXT' 'A:\\' /V\n",
       {},
       [&](const Result& r) {
         EXPECT_NE(r.err.find(Crlf("Writing A:\\NOTES.TXT, A:\\README.TXT\nDone copying.\n")),
                   std::string::npos);
         EXPECT_EQ(Image("a.img", "NOTES.TXT"), "Meeting at noon\n");
         ExpectClean("a.img");
       }},

      {"./frx 'C:\\PHOTOS' 'D:\\PHOTOS' /S /E\n",
       {{"Create directory (Y/N)? ", nullptr, "Y"}},
       [&](const Result&) {
         EXPECT_EQ(Host("backup/PHOTOS/2023/BEACH.JPG"), Host("work/photos/2023/beach.jpg"));
         EXPECT_EQ(Host("backup/PHOTOS/2023/HILLS.JPG"), Host("work/photos/2023/hills.jpg"));
         EXPECT_EQ(Host("backup/PHOTOS/CITY.JPG"), Host("work/photos/city.jpg"));
         EXPECT_TRUE(fs::is_directory(dir_ / "backup/PHOTOS/EMPTY"));
       }},

      {"mkdir -p disks\n"
       "export FRX_SERIES_SIZE=360 FRX_SERIES_LIST=disks/photos.m3u\n"
       "FRX_DRIVE_A='disks/PHOTO%02d.IMG' FRX_SERIES_AUTO=1 ./frx 'C:\\PHOTOS' 'A:\\' /S /F\n",
       {},
       [&](const Result& r) {
         // No turns are scripted for this block, so the Y after the prompt is the program's own
         // answer under FRX_SERIES_AUTO=1.
         EXPECT_NE(r.err.find(Crlf("is a new disk available (?/Y/N/F/D)? Y\b\n")),
                   std::string::npos)
             << r.err;
         // A 360 KB disk has 368,640 bytes. BEACH and HILLS make 350,000, the fullest pair that
         // fits; adding CITY would make 470,000, so it goes onto the second disk.
         EXPECT_NE(r.err.find(Crlf("Diskette images written in drive A:\n"
                                   "  disks/PHOTO01.IMG  (no label)      2 files    350,000 bytes\n"
                                   "  disks/PHOTO02.IMG  (no label)      1 file     120,000 bytes\n"
                                   "Disk list disks/photos.m3u\n")),
                   std::string::npos)
             << r.err;
         EXPECT_EQ(Image("disks/PHOTO01.IMG", "2023/BEACH.JPG"),
                   Host("work/photos/2023/beach.jpg"));
         EXPECT_EQ(Image("disks/PHOTO01.IMG", "2023/HILLS.JPG"),
                   Host("work/photos/2023/hills.jpg"));
         EXPECT_EQ(Image("disks/PHOTO02.IMG", "CITY.JPG"), Host("work/photos/city.jpg"));
         // The list stands in the same folder as the images, and names them without that folder.
         EXPECT_EQ(Host("disks/photos.m3u"), "PHOTO01.IMG\nPHOTO02.IMG\n");
         ExpectClean("disks/PHOTO01.IMG");
         ExpectClean("disks/PHOTO02.IMG");
       }},

      {"./frx 'C:\\DOCS\\*.TXT' 'A:\\DOCS' /MD /AMD\n",
       {{kAnother, nullptr, "Y"},
        {"Enter a new destination:", nullptr, "D:\\DOCS\n"},
        {kAnother, nullptr, "N"}},
       [&](const Result&) {
         EXPECT_EQ(Image("a.img", "DOCS/NOTES.TXT"), "Meeting at noon\n");
         EXPECT_EQ(Host("backup/DOCS/NOTES.TXT"), "Meeting at noon\n");
         EXPECT_EQ(Host("backup/DOCS/README.TXT"), "Hello\n");
         ExpectClean("a.img");
       }},

      {"./frx 'C:\\LETTERS\\*.*' 'D:\\LETTERS' /MV /AMD\n",
       {},
       [&](const Result&) {
         EXPECT_EQ(Host("backup/LETTERS/ANN.TXT"), "Dear Ann\n");
         EXPECT_EQ(Host("backup/LETTERS/BOB.TXT"), "Dear Bob\n");
         // The files must be gone after the move, but the folder itself must stay: is_empty throws
         // if the path doesn't exist.
         EXPECT_TRUE(fs::is_empty(dir_ / "work/letters"));
       }},

      {"echo 'Meeting at one' > work/docs/notes.txt\n"
       "./frx 'C:\\DOCS\\*.TXT' 'D:\\' /UP\n",
       {},
       [&](const Result& r) {
         // notes.txt was just rewritten, so it is newer than the 2024 copy in backup and is
         // written again. readme.txt has the same time as its copy and is skipped.
         EXPECT_NE(r.err.find("Writing D:\\NOTES.TXT"), std::string::npos) << r.err;
         EXPECT_NE(r.err.find("Skipped D:\\README.TXT"), std::string::npos) << r.err;
         EXPECT_EQ(Host("backup/NOTES.TXT"), "Meeting at one\n");
       }},

      {"./frx 'C:\\PHOTOS' 'D:\\SHOW' /S /FS /AMD\n",
       {},
       [&](const Result&) {
         // The dump is there only because the test sets FRX_SCREEN_DUMP before it runs the blocks.
         const std::string screen = Host("screen.txt");
         for (const char* row : {"Reading │██████████│", "Writing │██████████│", "Core    │",
                                 "Writing D:\\SHOW\\CITY.JPG", "Done copying."})
           EXPECT_NE(screen.find(row), std::string::npos) << row << "\n" << screen;
         EXPECT_EQ(Host("backup/SHOW/CITY.JPG"), Host("work/photos/city.jpg"));
       }},
  };
}

TEST_F(Guide, TheReadmeShowsExactlyTheExamplesRunHere) {
  std::vector<std::string> expected;
  for (const Example& example : Examples()) expected.push_back(example.block);
  EXPECT_EQ(GuideBlocks(), expected);
}

// Each example in turn, on what the ones before it left; the full-screen
// display, which draws on a terminal, is looked at in the screen dump.
TEST_F(Guide, EveryExampleRunsAsTyped) {
  env_["FRX_SCREEN_DUMP"] = (dir_ / "screen.txt").string();
  for (const Example& example : Examples()) {
    const Result result = Shell(example.block, example.turns);
    // ASSERT ends the test here, since the next example would start from files this one failed to
    // make.
    ASSERT_EQ(result.exitCode, 0) << example.block << result.err << result.out;
    example.check(result);
    // The checks use EXPECT, which carries on after a failure. This stops the series before a
    // later example fails merely as a consequence, and shows the output of the one at fault.
    if (HasFailure()) FAIL() << example.block << result.err << result.out;
  }
}

}  // namespace
}  // namespace frx::e2e
