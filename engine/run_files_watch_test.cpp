// A destination diskette formatted while it holds files of the run: those
// files have not arrived after all (a move keeps their sources and lists
// them as missed); a diskette changed before the format, or taken out whole
// at the format program's prompt, takes nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/program.h"
#include "driver/run.h"
#include "testing/fake_machine.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

using testing::FakeMachine;
using testing::FakeSetup;

// A DOS whose user changes the diskette in drive A just before answering
// the disk-full question, when told to.
class ChangingUser : public testing::ForwardingDos {
 public:
  ChangingUser(FakeMachine& fake, bool change) : ForwardingDos(fake.dos), fake_(fake) {
    changed_ = !change;
  }
  uint8_t ReadKey() override {
    if (!changed_ && fake_.Err().find("(?/Y/N/F/D)? ") != std::string::npos) {
      changed_ = true;
      fake_.driveA->InsertNewMedium();
    }
    return ForwardingDos::ReadKey();
  }

 private:
  FakeMachine& fake_;
  bool changed_;
};

struct FormatCase {
  const char* label;
  const char* diskLabel;  // of the first diskette; empty: none
  bool changedFirst;      // the full diskette was changed before F
  // What the drive's hold on the full diskette answers once the format
  // program has run; none: the drive gives no hold (it cannot tell).
  std::optional<platform::MediumFate> fate;
  bool lost;
};

const FormatCase kFormatCases[] = {
    {"formatted in place, labelled", "FULL", false, std::nullopt, true},
    {"formatted in place, without a label", "", false, std::nullopt, true},
    {"changed before the format", "FULL", true, std::nullopt, false},
    {"taken out at the format program's prompt", "FULL", false, platform::MediumFate::kTakenOut,
     false},
    {"taken out without a label", "", false, platform::MediumFate::kTakenOut, false},
    {"the held diskette gone", "FULL", false, platform::MediumFate::kGone, true},
    {"the held diskette still in the drive", "FULL", false, platform::MediumFate::kInDrive, true},
};

TEST(RunFilesWatch, AFormattedDisketteTakesTheFilesOfTheRunWithIt) {
  const std::string one(800000, '1');
  const std::string two(800000, '2');
  for (const FormatCase& c : kFormatCases) {
    FakeSetup setup;
    setup.commandTail = " C:\\SRC A:\\ /MV";
    setup.driveA = true;
    FakeMachine fake(setup);
    fake.driveC->AddFile("FORMAT.COM", "");
    fake.driveC->AddFile("SRC\\ONE.DAT", one);
    fake.driveC->AddFile("SRC\\TWO.DAT", two);
    fake.driveA->SetLabel(c.diskLabel);
    fake.driveA->SetHoldFate(c.fate);
    fake.dos.SetExecHandler([&](const std::string&, const std::string&, uint16_t& exit_code) {
      fake.driveA->InsertNewMedium();
      exit_code = 0;
      return platform::DosError{0};
    });
    // F, YES, Y when asked about the files of the run, the parameters, and
    // Enter at the format question that follows.
    fake.Keys(c.changedFirst ? "FYES\nA:\n\n" : "FYES\nYA:\n\n");
    ChangingUser dos(fake, c.changedFirst);
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    EXPECT_EQ(RunProgram(run), c.lost ? 4 : 0) << c.label << "\n" << fake.Err();
    const bool asked = fake.Err().find("Format it all the same") != std::string::npos;
    EXPECT_EQ(asked, !c.changedFirst) << c.label << "\n" << fake.Err();
    EXPECT_EQ(fake.Err().find("Missed A:\\ONE.DAT") != std::string::npos, c.lost) << c.label;
    EXPECT_EQ(fake.driveC->Exists("SRC\\ONE.DAT"), c.lost) << c.label;
    EXPECT_FALSE(fake.driveC->Exists("SRC\\TWO.DAT")) << c.label;
    EXPECT_EQ(fake.driveA->ReadFileBytes("TWO.DAT"), two) << c.label;
  }
}

}  // namespace
}  // namespace frx
