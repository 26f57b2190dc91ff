// cmake --install over the test's own build: the program and the tools a
// user runs land together in the prefix's bin directory, stripped, with
// their manual pages, and the installed program runs its format program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fs = std::filesystem;

const char* const kUserPrograms[] = {"frx", "frx-format", "frx-dlz"};

std::string HostPath() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/bin:/bin";
}

std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Result installed = RunProgram(
        "/usr/bin/env", {"cmake", "--install", FRX_BUILD_DIR, "--prefix", prefix_.string()},
        {{"PATH", HostPath()}}, dir_.path());
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  }

  TempDir dir_;
  const fs::path prefix_ = dir_ / "prefix";
};

TEST_F(InstallTest, InstallsOnlyTheUserProgramsStrippedWithTheirManualPages) {
  EXPECT_EQ(NamesIn(prefix_ / "bin"), (std::set<std::string>{"frx", "frx-dlz", "frx-format"}));
  EXPECT_EQ(NamesIn(prefix_ / "share" / "man" / "man1"),
            (std::set<std::string>{"frx.1", "frx-dlz.1", "frx-format.1"}));
  for (const char* program : kUserPrograms) {
    const fs::path file = prefix_ / "bin" / program;
    EXPECT_EQ(access(file.c_str(), X_OK), 0) << file;
    const Result symbols = RunProgram("/usr/bin/env", {"nm", file.string()},
                                      {{"PATH", HostPath()}, {"LANG", "C"}}, dir_.path());
    EXPECT_NE(symbols.err.find("no symbols"), std::string::npos) << program << symbols.err;
    const Result version =
        RunProgram(file.string(), {"--version"}, BaseEnvironment(dir_), dir_.path());
    EXPECT_EQ(version.out, std::string(program) + " 2.00\n");
    EXPECT_EQ(version.exitCode, 0);
    const Result help = RunProgram(file.string(), {"--help"}, BaseEnvironment(dir_), dir_.path());
    EXPECT_EQ(help.out.rfind("Usage: " + std::string(program) + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.exitCode, 0);
  }
}

// A: from the drive map, full after the first file: the installed program
// runs the installed format program from the disk-full dialogue, which
// finds the drive in the same map, and the copy goes on onto the new disk.
TEST_F(InstallTest, TheInstalledProgramFormatsADriveOfTheDriveMapFromTheDialogue) {
  WriteFile(dir_ / "home" / "drives", "a: disks/a.img\n");
  fs::create_directories(dir_ / "home" / "disks");
  const fs::path image = dir_ / "home" / "disks" / "a.img";
  const Result made = RunProgram((prefix_ / "bin" / "frx-format").string(), {"A:", "/F:360"},
                                 BaseEnvironment(dir_), dir_.path(), "\n");
  ASSERT_EQ(made.exitCode, 0) << made.out;
  WriteFile(dir_ / "src" / "ONE.DAT", std::string(250000, '1'));
  WriteFile(dir_ / "src" / "TWO.DAT", std::string(250000, '2'));
  const Result r = RunConversation(
      (prefix_ / "bin" / "frx").string(), {"SRC\\*.*", "A:\\"}, BaseEnvironment(dir_), dir_.path(),
      {{"is a new disk available (?/Y/N/F/D)? ", nullptr, "F"},
       {"enter \"YES\": ", nullptr, "yes\n"},
       {"Format it all the same (Y/N)? ", nullptr, "Y"},
       {"Z:\\FORMAT.COM ", nullptr, "A: /F:360\n"},
       {"press ENTER when ready...", [&] { fs::rename(image, dir_ / "full.img"); }, "\n", true},
       {"enter \"YES\": ", nullptr, "\n"}});
  EXPECT_NE(r.out.find("Format complete."), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(Crlf("Writing A:\\TWO.DAT\nDone copying.\n")), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err.find("Missed"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(image), 368640u);
}

}  // namespace
}  // namespace frx::e2e
