#include "driver/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/run.h"
#include "testing/fake_machine.h"

namespace frx {
namespace {

using testing::FakeMachine;
using testing::FakeSetup;

const std::string kBanner =
    "Ferry Transfer Utility  Version 2.00-DPMI\r\n"
    "Use FRX /? for help and see documentation for disclaimers\r\n";

// A run that copies the one file C:\X to the diskette in A:, with the
// commands given.
FakeSetup WithTail(const std::string& commands) {
  FakeSetup setup;
  setup.commandTail = " X A:\\" + commands;
  setup.driveA = true;
  return setup;
}

void PutSource(FakeMachine& fake) { fake.WriteFile("C:\\X", "data"); }

// What evaluation prints for the one source.
const std::string kEvaluation =
    "\r\nCopying X to A:\\ . . .\r\n"
    "\r\nEvaluating source files:/\b  Total Count            Total Size    \r\n"
    "                                    1 files               4 bytes\r\n";

// The status display of the copy and the closing message: the reading bar,
// erased in place, then the file written.
const std::string kCopied =
    "\r\nReading files [          ]\b"
    "\b\b\b\b\b\b\b\b\b\bOOOOOOOOOO"
    "\r                          \r"
    "Writing A:\\X\r\n"
    "Done copying.\r\n";

TEST(RunProgram, PlainRunPrintsBannerAndDoneAndClosesTheSwapFileOnce) {
  FakeMachine fake(WithTail(""));
  PutSource(fake);
  frx::Run run(fake.machine);
  EXPECT_EQ(RunProgram(run), 0);
  EXPECT_EQ(fake.Err(), kBanner + kEvaluation + kCopied);
  ASSERT_EQ(fake.runtime.swapCloses.size(), 1u);
  EXPECT_EQ(fake.runtime.swapCloses[0], 1);
  EXPECT_TRUE(fake.runtime.swapSetUps.empty());
  // Every list and the I/O buffer are gone again at the end.
  EXPECT_FALSE(run.selection.SourceList || run.catalogue.FileList || run.catalogue.HandledNames ||
               run.catalogue.IOBuffer);
  EXPECT_EQ(fake.runtime.Held(), 0u);
}

TEST(RunProgram, MemoryDisplayLinesUpCoreAboveTheNumber) {
  FakeSetup setup = WithTail(" /MEM");
  setup.memory = 1000000;
  FakeMachine fake(setup);
  PutSource(fake);
  frx::Run run(fake.machine);
  EXPECT_EQ(RunProgram(run), 0);
  // 1,000,000 less the I/O buffer and the 32,768-byte reserve: 934,464.
  EXPECT_EQ(fake.Err(), kBanner +
                            "\r\nMemory available:   Core\r\n"
                            "                  934464 bytes\r\n" +
                            kEvaluation + kCopied);
}

// The file that cannot be read for lack of memory is named.
TEST(RunProgram, WithoutRoomForTheIOBufferTheRunStopsWithInsufficientMemory) {
  FakeSetup setup = WithTail("");
  setup.memory = 1000;
  FakeMachine fake(setup);
  PutSource(fake);
  frx::Run run(fake.machine);
  EXPECT_EQ(RunProgram(run), 4);
  EXPECT_EQ(fake.Err(), kBanner + kEvaluation +
                            "\r\nReading files [          ]\b\r                          \r\r\n"
                            "\aFatal Error: Insufficient memory (C:\\X)\r\n");
  platform::FindRecord found;
  EXPECT_NE(fake.dos.FindFirst("A:\\X", 0x37, found), 0);
}

TEST(RunProgram, FullScreenLabelsFixTheRows) {
  for (bool move : {false, true}) {
    FakeMachine fake(WithTail(move ? " /FS /MV" : " /FS"));
    PutSource(fake);
    frx::Run run(fake.machine);
    EXPECT_EQ(RunProgram(run), 0);
    const int reading_text_row = static_cast<int>(run.display.layout.ReadingRow) - 1;
    EXPECT_EQ(fake.bios.RowText(reading_text_row).substr(0, 7), "Reading");
    EXPECT_EQ(fake.bios.RowText(reading_text_row + 1).substr(0, 7), "Writing");
    if (move) {
      EXPECT_EQ(fake.bios.RowText(reading_text_row + 2).substr(0, 7), "Erasing");
    }
    EXPECT_EQ(fake.bios.RowText(run.display.layout.CoreRow - 1).substr(0, 4), "Core");
    EXPECT_EQ(run.display.layout.CoreRow - run.display.layout.ReadingRow, move ? 4 : 3);
    // The file list starts below the row above Reading (the evaluation's
    // totals must stay, so its first line is a new one) and each status
    // starts a line of its own.
    const int list_row = static_cast<int>(run.display.layout.ReadingRow) - 1;
    EXPECT_EQ(fake.bios.RowText(list_row - 1).substr(21), std::string(59, ' '));
    EXPECT_EQ(fake.bios.RowText(list_row).substr(21, 12), "Reading C:\\X");
    EXPECT_EQ(fake.bios.RowText(list_row + 1).substr(21, 12), "Writing A:\\X");
    EXPECT_EQ(run.display.layout.MessageRow, run.display.layout.CoreRow + 2);
  }
}

TEST(RunProgram, WindowsPretenceBroadcastsBeforeTheBannerAndExitsAfterwards) {
  FakeMachine fake(WithTail(" /WIN"));
  PutSource(fake);
  frx::Run run(fake.machine);
  EXPECT_EQ(RunProgram(run), 0);
  const auto ax = fake.interrupts.CalledAx();
  EXPECT_NE(std::find(ax.begin(), ax.end(), 0x1605), ax.end());
  EXPECT_EQ(std::find(ax.begin(), ax.end(), 0x1606), ax.end());
  fake.runtime.RunExitHooks();
  const auto after = fake.interrupts.CalledAx();
  EXPECT_EQ(after.back(), 0x1606);
}

TEST(RunProgram, QuestionMarkAloneShowsHelpBeforeAnyListExists) {
  FakeSetup setup;
  setup.commandTail = " ?";
  FakeMachine fake(setup);
  fake.Keys("xy");
  frx::Run run(fake.machine);
  EXPECT_EQ(RunProgram(run), 4);
  EXPECT_EQ(fake.Out().substr(0, kBanner.size()), kBanner);
  EXPECT_EQ(fake.Err().find("Ferry"), std::string::npos);
  EXPECT_FALSE(run.selection.SourceList);
  platform::FindRecord found;
  EXPECT_NE(fake.dos.FindFirst("C:\\KELPWARE.INI", 0x3F, found), 0);
}

// The help's pages wait for a key only when standard output is the
// terminal; to a file or a pipe the help is written whole, keys untouched.
TEST(RunProgram, HelpPausesBetweenItsPagesOnlyOnTheTerminal) {
  for (const bool terminal : {true, false}) {
    FakeSetup setup;
    setup.commandTail = " ?";
    FakeMachine fake(setup);
    if (terminal) fake.console.script.SetTerminal(platform::kStdOut);
    fake.Keys("xy");
    frx::Run run(fake.machine);
    EXPECT_EQ(RunProgram(run), 4);
    EXPECT_NE(fake.Out().find("/WIN        Pretend to be Windows"), std::string::npos);
    const size_t pauses = terminal ? 2 : 0;
    size_t shown = 0;
    for (size_t at = 0; (at = fake.Err().find("Press any key", at)) != std::string::npos; ++at)
      ++shown;
    EXPECT_EQ(shown, pauses) << terminal;
    EXPECT_EQ(fake.console.script.PendingKeys(), terminal ? "" : "xy");
  }
}

}  // namespace
}  // namespace frx
