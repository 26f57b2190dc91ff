// Whole runs of the program with an arbitrary image in drive A: a tree
// copied off it with empty directories, then files copied onto it with
// verification and moved within it. Every question is answered Y.
//
// Input: the image (see fuzz/fuzz_image.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/program.h"
#include "driver/run.h"
#include "fuzz/fuzz_image.h"
#include "testing/fake_machine.h"

namespace {

constexpr size_t kAnswers = 32;
const char* const kTails[] = {
    " A:\\ C:\\OUT /S /E",
    " C:\\SRC A:\\NEW /S /V",
    " A:\\*.* A:\\MOVED /MV",
};

// One run with the command tail on a machine whose A: is the image.
void RunWith(const frx::fuzz::ImageFile& image, const std::string& tail) {
  frx::testing::FakeSetup setup;
  setup.commandTail = tail;
  frx::testing::FakeMachine fake(setup);
  fake.Keys(std::string(kAnswers, 'Y'));
  fake.dos.Mount('A', frx::platform::MakeFatImageVolume(image.Path()), true);
  fake.MakeDir("C:\\SRC");
  fake.MakeDir("C:\\SRC\\SUB");
  fake.WriteFile("C:\\SRC\\ONE.TXT", "one");
  fake.WriteFile("C:\\SRC\\SUB\\TWO.DAT", std::string(5000, 'x'));
  frx::Run run(fake.machine);
  frx::RunProgram(run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  frx::fuzz::ImageFile image;
  if (!image.Fill(data, size)) return 0;
  for (const char* tail : kTails) RunWith(image, tail);
  return 0;
}
