// The erase phase of a move takes only the file that was read: a diskette
// put in the source drive in its place, holding files of the same names,
// sizes and dates, keeps them.
#include <gtest/gtest.h>

#include <string>

#include "driver/program.h"
#include "driver/run.h"
#include "testing/fake_machine.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

using testing::FakeMachine;
using testing::FakeSetup;

constexpr uint32_t kDateTime = 0x2A6B6000;

// A DOS that puts another diskette in drive A at the pause whose text
// holds the cue: one labelled TWO, holding a file of the same name, size
// and date-time.
class DisketteSwap : public testing::ForwardingDos {
 public:
  DisketteSwap(FakeMachine& fake, std::string cue, std::string bytes)
      : ForwardingDos(fake.dos), fake_(fake), cue_(std::move(cue)), bytes_(std::move(bytes)) {}

  uint8_t ReadKey() override {
    if (!swapped_ && fake_.Err().find(cue_) != std::string::npos) {
      swapped_ = true;
      fake_.driveA->InsertNewMedium();
      fake_.driveA->AddFile("X.DAT", bytes_, platform::attr::kArchive, kDateTime);
      fake_.driveA->SetLabel("TWO");
    }
    return ForwardingDos::ReadKey();
  }

 private:
  FakeMachine& fake_;
  std::string cue_;
  std::string bytes_;
  bool swapped_ = false;
};

struct SwapCase {
  const char* label;
  uint64_t memory;  // small: the file is read in two phases
  const char* cue;  // the pause at which the diskette is changed; none: kept
  bool erased;
  bool copied;  // the destination holds the file read from the first diskette
};

const SwapCase kSwapCases[] = {
    {"the diskette stays in", 4u << 20, "no such pause", true, true},
    {"another diskette before the erasing", 4u << 20, "begin erasing files", false, true},
    {"another diskette before the rest is read", 120u << 10, "continue reading files", false,
     false},
};

std::string Pattern(unsigned seed) {
  std::string bytes(100000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * seed + 1);
  return bytes;
}

TEST(ErasePhase, TakesASourceOnlyFromTheDisketteItWasReadFrom) {
  const std::string bytes = Pattern(13);
  const std::string other = Pattern(7);
  for (const SwapCase& c : kSwapCases) {
    FakeSetup setup;
    setup.commandTail = " A:\\X.DAT C:\\OUT /MV /W";
    setup.driveA = true;
    setup.memory = c.memory;
    FakeMachine fake(setup);
    fake.MakeDir("C:\\OUT");
    fake.driveA->AddFile("X.DAT", bytes, platform::attr::kArchive, kDateTime);
    fake.driveA->SetLabel("ONE");
    fake.Keys(std::string(8, ' '));
    DisketteSwap dos(fake, c.cue, other);
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    EXPECT_EQ(RunProgram(run), c.erased ? 0 : 4) << c.label << "\n" << fake.Err();
    EXPECT_EQ(fake.driveA->Exists("X.DAT"), !c.erased) << c.label;
    if (!c.erased) {
      EXPECT_NE(fake.Err().find("Source file changed since it was evaluated (A:\\X.DAT)"),
                std::string::npos)
          << c.label << "\n"
          << fake.Err();
      EXPECT_EQ(fake.driveA->ReadFileBytes("X.DAT"), other) << c.label;
    }
    EXPECT_EQ(fake.driveC->ReadFileBytes("OUT\\X.DAT"), c.copied ? bytes : "") << c.label;
  }
}

}  // namespace
}  // namespace frx
