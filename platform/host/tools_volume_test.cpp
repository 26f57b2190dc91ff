/*
 * Checks the tools drive through the Volume interface against real files in a temporary directory,
 * and the running of its programs through real child processes. The drive tests compare what the
 * drive answers with what lies in the host directory behind it. The run tests write a shell script
 * under the host program's name, mark it executable and judge the run by its exit code and by what
 * the script leaves behind. The signal test also changes handlers of the whole test process, so it
 * has to put them back before it ends.
 */
#include "platform/host/tools_volume.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/temp_dir.h"

namespace frx::platform {
namespace {

namespace fs = std::filesystem;

// The members are initialised in this order, each from the one before it. home_ lies two levels
// down and is not made here, so a test starts without it unless it creates it.
class ToolsVolumeTest : public ::testing::Test {
 protected:
  testing::TempDir temp_;
  const std::string dir_ = temp_.path();
  const std::string home_ = dir_ + "/config/frx";
};

TEST_F(ToolsVolumeTest, ProgramsAreReadOnlyAndShadowHostFiles) {
  fs::create_directories(home_);
  // A host file under a built-in program's name: the listing must show that name once, and the
  // file must survive every refused call below.
  std::ofstream(home_ + "/FORMAT.COM") << "host file";
  std::ofstream(home_ + "/NOTES.TXT") << "notes";
  auto volume = MakeToolsVolume(home_);

  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume->List({}, entries), 0);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // Sorted because List promises no order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FORMAT.COM", "FRX.EXE", "NOTES.TXT"}));

  for (const char* name : {"FORMAT.COM", "FRX.EXE"}) {
    DirEntryInfo entry;
    ASSERT_EQ(volume->Stat({name}, entry), 0);
    EXPECT_EQ(entry.attributes, attr::kReadOnly);
    std::unique_ptr<VolumeFile> file;
    EXPECT_EQ(volume->Open({name}, open_mode::kReadWrite, file), dos_error::kAccessDenied);
    EXPECT_EQ(volume->Create({name}, 0, file), dos_error::kAccessDenied);
    EXPECT_EQ(volume->Remove({name}), dos_error::kAccessDenied);
    // NOTES.TXT exists, so the refusal comes from the target name and not from a missing source.
    EXPECT_EQ(volume->Rename({"NOTES.TXT"}, {name}), dos_error::kAccessDenied);
    EXPECT_EQ(volume->SetAttributes({name}, 0), dos_error::kAccessDenied);
    EXPECT_EQ(volume->HostPath({name}), "");
    ASSERT_EQ(volume->Open({name}, open_mode::kRead, file), 0);
    // Ten bytes more than the entry's size, so a program longer than its listed size would show in
    // got.
    std::vector<uint8_t> bytes(entry.size + 10);
    uint32_t got = 0;
    EXPECT_EQ(file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), got), 0);
    EXPECT_EQ(got, entry.size);
    EXPECT_EQ(file->Close(), 0);
  }
  std::ifstream kept(home_ + "/FORMAT.COM");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "host file");
  EXPECT_FALSE(volume->DefaultRemovable());
}

TEST_F(ToolsVolumeTest, DirectoryIsMadeOnlyWhenWrittenTo) {
  auto volume = MakeToolsVolume(home_);
  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume->List({}, entries), 0);
  EXPECT_EQ(entries.size(), 2u);
  std::unique_ptr<VolumeFile> file;
  EXPECT_EQ(volume->Open({"KELPWARE.INI"}, open_mode::kRead, file), dos_error::kFileNotFound);
  // Neither the listing nor the failed open may have made the directory.
  EXPECT_FALSE(fs::exists(home_));

  ASSERT_EQ(volume->Create({"KELPWARE.INI"}, 0, file), 0);
  uint32_t written = 0;
  EXPECT_EQ(file->Write(reinterpret_cast<const uint8_t*>("[FERRY]\r\n"), 9, written), 0);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(fs::file_size(home_ + "/KELPWARE.INI"), 9u);
  EXPECT_EQ(volume->HostPath({"KELPWARE.INI"}), home_ + "/KELPWARE.INI");
}

TEST(DosEnvironment, HostEnvironmentWithTheDosPath) {
  EXPECT_EQ(DosEnvironment({{"PATH", "/usr/bin"}, {"TEMP", "C:\\TMP"}}, "Z:\\"),
            (std::map<std::string, std::string>{{"PATH", "Z:\\"}, {"TEMP", "C:\\TMP"}}));
}

TEST(RunToolProgram, RunsTheHostProgramWithLiteralArguments) {
  testing::TempDir temp;
  const std::string dir = temp.path();
  const std::string program = dir + "/" + kFormatHostProgram;
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is run. It writes one bracketed line for each argument, which makes the splitting visible.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"" << dir
                         << "/args\"\nexit 3\n";
  fs::permissions(program, fs::perms::owner_all);

  uint16_t exit_code = 0;
  EXPECT_EQ(
      RunToolProgram('Z', "Z:\\FORMAT.COM", " A: /V:\"MY DISK\" $(touch x);ls", dir, exit_code), 0);
  EXPECT_EQ(exit_code, 3);
  std::ifstream args(dir + "/args");
  std::string text((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
  // The quoted blank stays inside one argument, while $(touch x);ls is merely split at its blank
  // into two: no shell has expanded it.
  EXPECT_EQ(text, "[A:]\n[/V:MY DISK]\n[$(touch]\n[x);ls]\n");

  EXPECT_EQ(RunToolProgram('Z', "Z:\\FRX.EXE", "", dir, exit_code), dos_error::kFileNotFound);
  // The program's name is right, but its drive letter is not the tools letter Z.
  EXPECT_EQ(RunToolProgram('Z', "C:\\FORMAT.COM", "", dir, exit_code), dos_error::kFileNotFound);
  EXPECT_EQ(RunToolProgram('Z', "Z:\\FORMAT.COM", "", dir + "/none", exit_code),
            dos_error::kFileNotFound);
}

// Signals this test process takes while a program runs.
volatile sig_atomic_t signals_taken = 0;

// Ctrl-C or Ctrl-\\ while the program runs reaches the program, not this
// process, which gets its own handling back afterwards.
TEST(RunToolProgram, KeyboardSignalsGoToTheProgramWhileItRuns) {
  testing::TempDir temp;
  const std::string dir = temp.path();
  const std::string program = dir + "/" + kFormatHostProgram;
  struct sigaction counting {};
  counting.sa_handler = [](int) { signals_taken = signals_taken + 1; };
  sigemptyset(&counting.sa_mask);
  struct sigaction before_int {
  }, before_quit{};
  ASSERT_EQ(sigaction(SIGINT, &counting, &before_int), 0);
  ASSERT_EQ(sigaction(SIGQUIT, &counting, &before_quit), 0);

  // The signals sent to the parent are lost on it; the child's own one
  // ends the child.
  std::ofstream(program) << "#!/bin/sh\nkill -INT $PPID\nkill -QUIT $PPID\n"
                            "[ \"$1\" = self ] && kill -INT $$\nexit 3\n";
  fs::permissions(program, fs::perms::owner_all);
  uint16_t exit_code = 0;
  EXPECT_EQ(RunToolProgram('Z', "Z:\\FORMAT.COM", " A:", dir, exit_code), 0);
  EXPECT_EQ(exit_code, 3);
  EXPECT_EQ(RunToolProgram('Z', "Z:\\FORMAT.COM", " self", dir, exit_code), 0);
  // With "self" the script kills itself before reaching exit 3, so the code is 128 plus the
  // signal's number.
  EXPECT_EQ(exit_code, 128 + SIGINT);
  // Each of the two runs sent this process both signals, and none of the four may be counted.
  EXPECT_EQ(signals_taken, 0);

  // raise returns only after the handler has run, so the count can be read at once.
  raise(SIGINT);  // the test's own handling is back
  EXPECT_EQ(signals_taken, 1);
  sigaction(SIGINT, &before_int, nullptr);
  sigaction(SIGQUIT, &before_quit, nullptr);
}

}  // namespace
}  // namespace frx::platform
