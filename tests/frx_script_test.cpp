// The ./frx starter over a copy of the source tree, with a stand-in for the
// build tool that records its calls and "builds" by linking the real
// program: the build tool runs only when the build is missing or a source
// changed after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fs = std::filesystem;

const char kFakeCmake[] =
    "#!/bin/sh\n"
    "echo \"$*\" >>\"$CMAKE_CALLS\"\n"
    "case \"$1\" in\n"
    "  -S) touch \"$4/CMakeCache.txt\" ;;\n"
    "  --build) ln -sf \"$REAL_FRX\" \"$2/frx\" ;;\n"
    "esac\n";

class FrxScript : public ::testing::Test {
 protected:
  FrxScript() {
    WriteFile(dir_ / "bin" / "cmake", kFakeCmake);
    fs::permissions(dir_ / "bin" / "cmake", fs::perms::owner_all);
    MakeTree();
    env_ = BaseEnvironment(dir_);
    env_["PATH"] = (dir_ / "bin").string() + ":/usr/bin:/bin";
    env_["FRX_BUILD"] = (dir_ / "build").string();
    env_["CMAKE_CALLS"] = (dir_ / "calls").string();
    env_["REAL_FRX"] = FRX_BINARY;
  }
  fs::path root() const { return dir_ / "root"; }
  // A fresh copy of the tree with no build, its files all older than now.
  void MakeTree() {
    fs::remove_all(root());
    fs::remove_all(dir_ / "build");
    fs::create_directories(root());
    fs::copy_file(fs::path(FRX_SOURCE_DIR) / "frx", root() / "frx");
    WriteFile(root() / "CMakeLists.txt", "project(frx)\n");
    WriteFile(root() / "driver" / "main.cpp", "int main() {}\n");
    WriteFile(root() / "driver" / "notes.txt", "not a source\n");
    WriteFile(root() / "support" / "only.h", "#pragma once\n");
    WriteFile(root() / "driver" / "main_test.cpp", "int test;\n");
    WriteFile(root() / "tests" / "e2e.h", "#pragma once\n");
    WriteFile(root() / "fuzz" / "CMakeLists.txt", "add_executable(fuzz fuzz.cpp)\n");
    for (const fs::path& p : fs::recursive_directory_iterator(root())) {
      fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
  }
  // Runs ./frx ? and answers how many times it called the build tool.
  int BuildToolCalls() {
    const std::string before = ReadFile(dir_ / "calls");
    const Result r = RunProgram((root() / "frx").string(), {"?"}, env_, dir_.path());
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.out.substr(0, 22), "Ferry Transfer Utility");
    const std::string calls = ReadFile(dir_ / "calls").substr(before.size());
    return static_cast<int>(std::count(calls.begin(), calls.end(), '\n'));
  }
  // Gives a path a modification time after every build so far.
  static void Touch(const fs::path& p) {
    fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::hours(1));
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(FrxScript, ACurrentBuildStartsTheProgramWithoutTheBuildTool) {
  EXPECT_EQ(BuildToolCalls(), 2);  // configure, then build
  EXPECT_EQ(BuildToolCalls(), 0);
  // Nor any other program: the check is the shell's own.
  env_["PATH"] = (dir_ / "bin").string();
  EXPECT_EQ(BuildToolCalls(), 0);
}

TEST_F(FrxScript, AChangedSourceOrSourceFolderBuildsAgain) {
  struct Case {
    const char* change;
    std::function<void(const fs::path&)> apply;
    int calls;
  };
  const Case cases[] = {
      {"a source edited", [](const fs::path& r) { Touch(r / "driver" / "main.cpp"); }, 1},
      {"CMakeLists.txt edited", [](const fs::path& r) { Touch(r / "CMakeLists.txt"); }, 1},
      {"a new folder with a header",
       [](const fs::path& r) {
         WriteFile(r / "platform" / "fake.h", "#pragma once\n");
         Touch(r / "platform" / "fake.h");
       },
       1},
      {"a file removed from a source folder",
       [](const fs::path& r) {
         fs::remove(r / "driver" / "notes.txt");
         Touch(r / "driver");
       },
       1},
      {"a source renamed",
       [](const fs::path& r) { fs::rename(r / "driver" / "main.cpp", r / "driver" / "start.cpp"); },
       1},
      {"a source with an old time added",
       [](const fs::path& r) {
         WriteFile(r / "driver" / "old.cpp", "int old;\n");
         fs::last_write_time(r / "driver" / "old.cpp",
                             fs::file_time_type::clock::now() - std::chrono::hours(2));
       },
       1},
      {"the only source of a folder removed",
       [](const fs::path& r) { fs::remove(r / "support" / "only.h"); }, 1},
      {"a file that is no source", [](const fs::path& r) { Touch(r / "driver" / "notes.txt"); }, 0},
      // The programs are never built from the tests' sources.
      {"a test edited", [](const fs::path& r) { Touch(r / "driver" / "main_test.cpp"); }, 0},
      {"a header of the tests edited", [](const fs::path& r) { Touch(r / "tests" / "e2e.h"); }, 0},
      {"a CMake file of the tests edited",
       [](const fs::path& r) { Touch(r / "fuzz" / "CMakeLists.txt"); }, 1},
      {"the build's program removed",
       [this](const fs::path&) { fs::remove(dir_ / "build" / "frx"); }, 1},
      // As a full disk may leave it.
      {"the build's check cut short",
       [this](const fs::path&) {
         const fs::path check = dir_ / "build" / "frx-programs.check";
         fs::resize_file(check, fs::file_size(check) / 2);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    MakeTree();
    EXPECT_EQ(BuildToolCalls(), 2);
    c.apply(root());
    EXPECT_EQ(BuildToolCalls(), c.calls);
  }
}

// The check the build writes is read back as shell: a path is data there,
// whatever quotes or substitutions its name holds.
TEST_F(FrxScript, APathThatLooksLikeShellIsOnlyAPath) {
  const fs::path odd = root() / "it's $(touch pwned) `touch pwned`";
  WriteFile(odd / "odd.cpp", "int odd;\n");
  EXPECT_EQ(BuildToolCalls(), 2);
  EXPECT_EQ(BuildToolCalls(), 0);
  Touch(odd / "odd.cpp");
  EXPECT_EQ(BuildToolCalls(), 1);
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(root() / "pwned"));
}

// With the start helper in the build (a tree with tools/start_main.cpp),
// the helper compares the times, and runs the program, or the script again
// to build first. The program here is a stand-in that shows its arguments
// and whether the helper's word to the script reached it.
class FrxStartHelper : public FrxScript {
 protected:
  FrxStartHelper() {
    WriteFile(dir_ / "bin" / "cmake",
              std::string(kFakeCmake) +
                  "[ \"$1\" = --build ] && ln -sf \"$REAL_START\" \"$2/frx-start\"\n"
                  "exit 0\n");
    WriteFile(dir_ / "bin" / "program",
              "#!/bin/sh\nprintf '[%s]' \"$@\"; echo \" ${FRX_START_STALE-unset}\"; exit 7\n");
    fs::permissions(dir_ / "bin" / "program", fs::perms::owner_all);
    env_["REAL_FRX"] = (dir_ / "bin" / "program").string();
    env_["REAL_START"] = FRX_BUILD_DIR "/frx-start";
    AddHelperSource();
  }
  void AddHelperSource() {
    WriteFile(root() / "tools" / "start_main.cpp", "int main() {}\n");
    fs::last_write_time(root() / "tools" / "start_main.cpp",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::last_write_time(root() / "tools", fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  // Runs ./frx with arguments that need quoting; answers how many times it
  // called the build tool.
  int BuildToolCalls() {
    const std::string before = ReadFile(dir_ / "calls");
    const Result r =
        RunProgram((root() / "frx").string(), {"a b", "it's", "", "$(x)"}, env_, dir_.path());
    EXPECT_EQ(r.out, "[a b][it's][][$(x)] unset\n") << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 7);
    const std::string calls = ReadFile(dir_ / "calls").substr(before.size());
    return static_cast<int>(std::count(calls.begin(), calls.end(), '\n'));
  }
};

TEST_F(FrxStartHelper, TheHelperRunsTheProgramOrTheScriptToBuildFirst) {
  struct Case {
    const char* change;
    std::function<void(const fs::path&, const fs::path&)> apply;
    int calls;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}, 0},
      {"a source edited",
       [](const fs::path& r, const fs::path&) { Touch(r / "driver" / "main.cpp"); }, 1},
      {"a source renamed",
       [](const fs::path& r, const fs::path&) {
         fs::rename(r / "driver" / "main.cpp", r / "driver" / "start.cpp");
       },
       1},
      {"a source with an old time added",
       [](const fs::path& r, const fs::path&) {
         WriteFile(r / "driver" / "old.cpp", "int old;\n");
         fs::last_write_time(r / "driver" / "old.cpp",
                             fs::file_time_type::clock::now() - std::chrono::hours(2));
       },
       1},
      {"the only source of a folder removed",
       [](const fs::path& r, const fs::path&) { fs::remove(r / "support" / "only.h"); }, 1},
      {"the helper's own source edited",
       [](const fs::path& r, const fs::path&) { Touch(r / "tools" / "start_main.cpp"); }, 1},
      {"a test edited",
       [](const fs::path& r, const fs::path&) { Touch(r / "driver" / "main_test.cpp"); }, 0},
      {"the build's program removed",
       [](const fs::path&, const fs::path& b) { fs::remove(b / "frx"); }, 1},
      {"the helper removed",
       [](const fs::path&, const fs::path& b) { fs::remove(b / "frx-start"); }, 1},
      {"the build reconfigured",
       [](const fs::path&, const fs::path& b) { Touch(b / "CMakeCache.txt"); }, 1},
      // As a full disk may leave it, even at the end of an entry.
      {"the list cut short",
       [](const fs::path&, const fs::path& b) {
         const fs::path list = b / "frx-programs.list";
         const std::string text = ReadFile(list);
         fs::resize_file(list, text.rfind('\0', text.size() - 2) + 1);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    MakeTree();
    AddHelperSource();
    EXPECT_EQ(BuildToolCalls(), 2);
    EXPECT_EQ(BuildToolCalls(), 0);
    c.apply(root(), dir_ / "build");
    EXPECT_EQ(BuildToolCalls(), c.calls);
  }
}

}  // namespace
}  // namespace frx::e2e
