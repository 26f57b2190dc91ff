// The layer check of tools/include-layers over a small tree of its own:
// each include against the layer order and each test double in a
// production folder is named, with its line; what keeps to the order, and
// test files, pass.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e.h"

namespace frx::e2e {
namespace {

Result CheckLayers(const TempDir& tree) {
  return RunProgram("/bin/bash",
                    {std::string(FRX_SOURCE_DIR) + "/tools/include-layers", tree.path()},
                    {{"PATH", "/usr/bin:/bin"}}, tree.path());
}

TEST(IncludeLayers, NamesEachIncludeAgainstTheOrderAndEachTestDoubleOutsideTheTests) {
  TempDir tree;
  WriteFile(tree / "platform/fat/image.cpp",
            "#include \"platform/fat/image.h\"\n#include <engine/angle.h>\n"
            "  #  include \"engine/passes.h\"\n#include \"nowhere/x.h\"\n");
  WriteFile(tree / "support/fake_clock.h", "#include \"dialogue/ask.h\"\n");
  WriteFile(tree / "driver/run.cpp", "#include \"engine/passes.h\"\n#include \"platform/dos.h\"\n");
  WriteFile(tree / "engine/passes_test.cpp", "#include \"driver/run.h\"\n");
  WriteFile(tree / "display/mock_test.h", "#include \"driver/run.h\"\n");
  WriteFile(tree / "testing/fake_machine.h", "#include \"driver/run.h\"\n");
  const Result found = CheckLayers(tree);
  EXPECT_EQ(found.exitCode, 1) << found.err;
  EXPECT_EQ(found.out,
            "support/fake_clock.h: a test double in a production folder\n"
            "support/fake_clock.h:1 includes dialogue/ask.h (dialogue is above support)\n"
            "platform/fat/image.cpp:3 includes engine/passes.h (engine is above platform)\n");

  TempDir clean;
  WriteFile(clean / "driver/run.cpp", "#include \"engine/passes.h\"\n");
  WriteFile(clean / "engine/passes.h", "#include \"platform/dos.h\"\n");
  const Result silent = CheckLayers(clean);
  EXPECT_EQ(silent.exitCode, 0) << silent.err;
  EXPECT_EQ(silent.out, "");
}

}  // namespace
}  // namespace frx::e2e
