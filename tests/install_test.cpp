// cmake --install over the test's own build: the program and its tools land
// together in the prefix's bin directory, and the installed program runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fs = std::filesystem;

TEST(InstallTest, PutsTheProgramAndItsToolsIntoThePrefix) {
  TempDir dir;
  const char* path = std::getenv("PATH");
  const Result installed = RunProgram(
      "/usr/bin/env", {"cmake", "--install", FRX_BUILD_DIR, "--prefix", (dir / "prefix").string()},
      {{"PATH", path != nullptr ? path : "/usr/bin:/bin"}}, dir.path());
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  for (const char* program : {"frx", "frx-format"}) {
    const fs::path file = dir / "prefix" / "bin" / program;
    EXPECT_EQ(access(file.c_str(), X_OK), 0) << file;
  }
  const Result run = RunProgram((dir / "prefix" / "bin" / "frx").string(), {"?"},
                                BaseEnvironment(dir), dir.path());
  EXPECT_EQ(run.out.substr(0, 22), "Ferry Transfer Utility");
  EXPECT_EQ(run.exitCode, 4);
}

}  // namespace
}  // namespace frx::e2e
