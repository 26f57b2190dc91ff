/*
 * Tests the swap directory check, the swap file request and its closing, the Windows start-up
 * broadcast, the multitasker detection and the processor restriction against a fake machine. The
 * swap path tests start a whole run, because ValidateSwapPath needs its drive table and DOS
 * version and writes into its options; the others call their function directly on the fake's DOS,
 * interrupts and runtime. The fakes record the calls they receive, so the tests check which
 * requests were made, and in what order, besides the results.
 */
#include "driver/memory_env.h"

#include <gtest/gtest.h>

#include "driver/run.h"
#include "driver/tokenizer.h"
#include "testing/fake_machine.h"
#include "tests/started_run.h"

namespace frx {
namespace {

using testing::FakeMachine;
using testing::FakeSetup;

// Drive A: is present as well, so that a TEMP on it can fail for being removable.
FakeSetup WithTemp(const std::string& temp) {
  FakeSetup setup;
  setup.driveA = true;
  setup.environment["TEMP"] = temp;
  return setup;
}

// A directory whose DOS form has the longest length a directory text holds.
const std::string kLongestDir =
    "C:\\DIRAAAAA\\DIRBBBBB\\DIRCCCCC\\DIRDDDDD\\DIREEEEE\\DIRFFFFF\\DIRGGGGG\\X";

// The swap path check of the run; its error message, empty when none.
std::string Validate(Run& run, bool strict) {
  return ValidateSwapPath(run.dos(), run.driveTable, run.values.DosVersion, strict,
                          run.values.options);
}

TEST(ValidateSwapPathTest, TempDirectoryBecomesTheFullUpperCasePath) {
  // An absolute path, one relative to the current directory and one with ".." must end as the same
  // text, with one trailing backslash. Drive 3 is C:, counted from A: as 1.
  for (const std::string temp : {"c:\\tmp", "tmp\\", "\\work\\..\\tmp"}) {
    FakeMachine fake(WithTemp(temp));
    fake.driveC->AddDir("TMP");
    fake.driveC->AddDir("WORK");
    auto run = testing::StartedRun(fake);
    EXPECT_EQ(Validate(*run, true), "") << temp;
    EXPECT_EQ(run->values.options.swapDir, "C:\\TMP\\") << temp;
    EXPECT_EQ(run->values.options.swapDrive, 3) << temp;
    EXPECT_EQ(fake.Err(), "") << temp;
  }
}

TEST(ValidateSwapPathTest, DirectoryOneShorterThanTheLongestTakesItsBackslash) {
  // Cutting three characters from the 67 and adding "\X" gives 66, so the trailing backslash just
  // fits in 67.
  const std::string temp = kLongestDir.substr(0, kLongestDir.size() - 3) + "\\X";
  FakeMachine fake(WithTemp(temp));
  // The fake drive takes paths without the leading "C:\".
  fake.driveC->AddDir(temp.substr(3));
  auto run = testing::StartedRun(fake);
  EXPECT_EQ(Validate(*run, true), "");
  EXPECT_EQ(run->values.options.swapDir, temp + "\\");
  EXPECT_EQ(fake.Err(), "");
}

TEST(ValidateSwapPathTest, WithoutTempAFixedDriveCIsUsed) {
  FakeMachine fake;
  auto run = testing::StartedRun(fake);
  EXPECT_EQ(Validate(*run, true), "");
  EXPECT_EQ(run->values.options.swapDir, "C:\\");
  EXPECT_EQ(run->values.options.swapDrive, 3);
}

// Finding no swap directory is not an error: the message is empty and the caller has to look at
// swapDir, which stays empty with drive 0.
TEST(ValidateSwapPathTest, WithoutTempOrFixedDriveCNothingIsChosen) {
  FakeSetup setup;
  setup.driveCRemovable = true;
  FakeMachine fake(setup);
  auto run = testing::StartedRun(fake);
  EXPECT_EQ(Validate(*run, true), "");
  EXPECT_EQ(run->values.options.swapDir, "");
  EXPECT_EQ(run->values.options.swapDrive, 0);
}

TEST(ValidateSwapPathTest, Errors) {
  struct Case {
    std::string temp;
    uint16_t dosVersion;
    std::string message;
  };
  // The third case has a usable TEMP, so its error comes from the version alone: 0214h is DOS
  // 2.20, while 0616h is 6.22.
  const Case cases[] = {
      {"C:\\NOPE", 0x0616, "Invalid swap path--invalid TEMP variable/no swap drive available"},
      {"A:\\", 0x0616, "Swap drive cannot be removeable"},
      {"C:\\", 0x0214, "Command requires DOS 3.x or higher"},
      // 67 characters: no room left for the backslash the file name needs.
      {kLongestDir, 0x0616, "Invalid swap path--invalid TEMP variable/no swap drive available"},
  };
  for (const Case& c : cases) {
    FakeSetup setup = WithTemp(c.temp);
    setup.trueVersion = setup.reportedVersion = c.dosVersion;
    FakeMachine fake(setup);
    // The longest directory must exist, or the last case would fail for a missing directory and
    // not for the lack of room.
    fake.driveC->AddDir(kLongestDir.substr(3));
    auto run = testing::StartedRun(fake);
    EXPECT_EQ(Validate(*run, true), c.message) << c.temp;
  }
}

TEST(ValidateSwapPathTest, LenientCheckUnderDos2DoesNothing) {
  FakeSetup setup = WithTemp("C:\\NOPE");
  setup.trueVersion = setup.reportedVersion = 0x0214;
  FakeMachine fake(setup);
  auto run = testing::StartedRun(fake);
  // A marker value: the lenient check must return before it reads TEMP, so both this text and the
  // bad TEMP go unnoticed.
  run->values.options.swapDir = "X:\\";
  EXPECT_EQ(Validate(*run, false), "");
  EXPECT_EQ(run->values.options.swapDir, "X:\\");
  EXPECT_EQ(fake.Err(), "");
}

// Leniency covers the DOS version only; from DOS 3 on, the directory is checked just as in strict
// mode.
TEST(ValidateSwapPathTest, LenientCheckStillRejectsABadTemp) {
  FakeMachine fake(WithTemp("C:\\NOPE"));
  auto run = testing::StartedRun(fake);
  EXPECT_EQ(Validate(*run, false),
            "Invalid swap path--invalid TEMP variable/no swap drive available");
}

// The free name is found by changing the extension, FERRY.SWP to FERRY.SW0, and the old file keeps
// its contents.
TEST(SwapFileSetUpTest, ExistingSwapFileIsNeverReused) {
  FakeMachine fake;
  fake.driveC->AddFile("TMP\\FERRY.SWP", "old");
  OptionState options;
  options.swapDir = "C:\\TMP\\";
  options.swapSizeKB = 128;
  SetUpSwapFile(fake.dos, fake.runtime, options);
  ASSERT_EQ(fake.runtime.swapSetUps.size(), 1u);
  EXPECT_EQ(fake.runtime.swapSetUps[0].first, "C:\\TMP\\FERRY.SW0");
  EXPECT_EQ(fake.runtime.swapSetUps[0].second, 128u * 1024);
  EXPECT_EQ(fake.driveC->ReadFileBytes("TMP\\FERRY.SWP"), "old");
}

// A default OptionState has swapSizeKB 0, so no swap file is requested. MainSequence closes
// without looking at the size, and the recorded 1 is the delete flag.
TEST(SwapFileSetUpTest, NoRequestWithoutASizeButTheCloseAlwaysDeletes) {
  FakeMachine fake;
  SetUpSwapFile(fake.dos, fake.runtime, OptionState());
  EXPECT_TRUE(fake.runtime.swapSetUps.empty());
  CloseSwapFile(fake.runtime);
  EXPECT_EQ(fake.runtime.swapCloses, std::vector<uint16_t>{1});
}

TEST(PretendWindowsTest, UnderPlainDosBroadcastsStartAndExit) {
  FakeMachine fake;
  PretendWindows(fake.dos, fake.interrupts, fake.runtime);
  // The two Windows checks, 1600h and 4680h, come first; 1605h follows only after DESQview and
  // Concurrent DOS have been asked too and nothing was found. The matching 1606h waits in the exit
  // hook until the process ends.
  EXPECT_EQ(fake.interrupts.CalledAx(), (std::vector<uint16_t>{0x1600, 0x4680, 0x1605}));
  EXPECT_EQ(fake.dos.desqviewCalls, 1);
  EXPECT_EQ(fake.dos.concurrentCalls, 1);
  ASSERT_EQ(fake.runtime.hooks.size(), 1u);
  fake.runtime.RunExitHooks();
  EXPECT_EQ(fake.interrupts.CalledAx().back(), 0x1606);
}

TEST(PretendWindowsTest, UnderAMultitaskerNothingIsBroadcast) {
  FakeMachine fake;
  // Any answer but FFh counts as DESQview. With no start-up announced, no exit hook may be left
  // either, or an unmatched 1606h would be sent.
  fake.dos.desqviewAnswer = 0x02;
  PretendWindows(fake.dos, fake.interrupts, fake.runtime);
  EXPECT_EQ(fake.interrupts.CalledAx(), (std::vector<uint16_t>{0x1600, 0x4680}));
  EXPECT_TRUE(fake.runtime.hooks.empty());
}

TEST(DetectMultitaskerTest, EnhancedModeAnswers) {
  struct Case {
    uint8_t al;
    bool present;
  };
  // Only 00h and 02h mean that no enhanced-mode Windows is there. For these two the remaining
  // checks also have to find nothing, which the plain fake provides.
  const Case cases[] = {{0x00, false}, {0x02, false}, {0x01, true},
                        {0x03, true},  {0x80, true},  {0xFF, true}};
  for (const Case& c : cases) {
    FakeMachine fake;
    fake.interrupts.WindowsEnhanced(c.al);
    EXPECT_EQ(DetectMultitasker(fake.dos, fake.interrupts), c.present) << int{c.al};
  }
}

TEST(DetectMultitaskerTest, OtherEnvironments) {
  FakeMachine standard;
  standard.interrupts.WindowsStandard();
  EXPECT_TRUE(DetectMultitasker(standard.dos, standard.interrupts));

  FakeMachine concurrent;
  concurrent.dos.concurrentDos = true;
  EXPECT_TRUE(DetectMultitasker(concurrent.dos, concurrent.interrupts));
}

// A vector that is null or points to a bare IRET has no handler to answer, so the multiplex calls
// are skipped. The fake would report standard-mode Windows if it were called, which makes a wrong
// call visible in the result.
TEST(DetectMultitaskerTest, MultiplexIsNotCalledThroughAnEmptyVector) {
  FakeMachine iret;
  iret.interrupts.IretVector(0x2F);
  iret.interrupts.WindowsStandard();
  EXPECT_FALSE(DetectMultitasker(iret.dos, iret.interrupts));
  EXPECT_TRUE(iret.interrupts.calls.empty());
  EXPECT_EQ(iret.dos.desqviewCalls, 1);

  FakeMachine null;
  null.interrupts.NullVector(0x2F);
  // Skipping the multiplex calls must not end the detection: the DESQview answer 0 differs from
  // FFh and still counts.
  null.dos.desqviewAnswer = 0;
  EXPECT_TRUE(DetectMultitasker(null.dos, null.interrupts));
  EXPECT_TRUE(null.interrupts.calls.empty());
}

TEST(ApplyNo386Test, RestrictsOnlyA386WithTheVariableSet) {
  struct Case {
    std::string value;
    bool is386;
    bool restricted;
  };
  const Case cases[] = {{"1", true, true}, {"", true, false}, {"1", false, false}};
  for (const Case& c : cases) {
    FakeSetup setup;
    // An empty value stands for a variable that is not set; ApplyNo386 treats the two alike
    // because it only tests the text for being empty.
    if (!c.value.empty()) setup.environment["NO386"] = c.value;
    FakeMachine fake(setup);
    fake.runtime.is386 = c.is386;
    ApplyNo386(fake.dos, fake.runtime);
    EXPECT_EQ(fake.runtime.restricted, c.restricted) << c.value << c.is386;
  }
}

}  // namespace
}  // namespace frx
