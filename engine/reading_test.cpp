// A source opened again for the rest of its data (after a writing phase)
// must be the file that was evaluated: one changed by the host, or put in
// its place, with the same size and date-time is not taken for it.
#include <gtest/gtest.h>

#include <functional>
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

// A DOS that does something to the machine at the pause whose text holds
// "continue reading files".
class PauseAction : public testing::ForwardingDos {
 public:
  PauseAction(FakeMachine& fake, std::function<void(FakeMachine&)> action)
      : ForwardingDos(fake.dos), fake_(fake), action_(std::move(action)) {}
  uint8_t ReadKey() override {
    if (action_ && fake_.Err().find("continue reading files") != std::string::npos) {
      action_(fake_);
      action_ = nullptr;
    }
    return ForwardingDos::ReadKey();
  }

 private:
  FakeMachine& fake_;
  std::function<void(FakeMachine&)> action_;
};

std::string Bytes(unsigned seed) {
  std::string bytes(100000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * seed + 5);
  return bytes;
}

struct ReopenCase {
  const char* label;
  std::function<void(FakeMachine&)> change;
  bool copied;
};

const ReopenCase kReopenCases[] = {
    {"left alone", [](FakeMachine&) {}, true},
    {"changed by the host, size and date-time kept",
     [](FakeMachine& fake) { fake.driveC->Touch("SRC\\BIG.DAT"); }, false},
    {"another file of that size and date-time in its place",
     [](FakeMachine& fake) {
       fake.driveC->AddFile("SRC\\BIG.DAT", Bytes(3), platform::attr::kArchive, kDateTime);
     },
     false},
};

TEST(Reopening, TakesOnlyTheSourceThatWasEvaluated) {
  const std::string big = Bytes(11);
  for (const ReopenCase& c : kReopenCases) {
    FakeSetup setup;
    setup.commandTail = " C:\\SRC A:\\ /W /MV";
    setup.driveA = true;
    setup.memory = 120u << 10;
    FakeMachine fake(setup);
    fake.driveC->AddFile("SRC\\BIG.DAT", big, platform::attr::kArchive, kDateTime);
    fake.Keys(std::string(8, ' '));
    PauseAction dos(fake, c.change);
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    EXPECT_EQ(RunProgram(run), c.copied ? 0 : 4) << c.label << "\n" << fake.Err();
    EXPECT_EQ(fake.driveA->ReadFileBytes("BIG.DAT"), c.copied ? big : "") << c.label;
    EXPECT_EQ(fake.driveC->Exists("SRC\\BIG.DAT"), !c.copied) << c.label;
    if (!c.copied) {
      EXPECT_NE(fake.Err().find("Source file changed since it was evaluated (C:\\SRC\\BIG.DAT)"),
                std::string::npos)
          << c.label << "\n"
          << fake.Err();
    }
  }
}

}  // namespace
}  // namespace frx
