#include "display/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/console_line.h"
#include "display/display.h"
#include "testing/fake_machine.h"

namespace frx {
namespace {

const std::string kTenBack(10, '\b');

testing::FakeSetup ScreenOf(int columns, uint64_t memory = 4u << 20) {
  testing::FakeSetup setup;
  setup.columns = columns;
  setup.memory = memory;
  return setup;
}

// A display as a run has it once the evaluation is over: its totals handed
// over, its message standing on the line, the driver's switch to Core made.
class StatusTest : public ::testing::Test {
 protected:
  explicit StatusTest(const testing::FakeSetup& setup = {}) : fake(setup) {}

  void Start(int32_t total_bytes, uint32_t total_files = 1) {
    DetectScreen(display.screen);
    ResetStatusCounters(display);
    SetStatusTotals(display, total_bytes, total_files);
    display.line.StatusWidth = kPromptWidth;
    SetStatus(display, status::kCore);
    fake.ClearOutput();
  }
  // What the display wrote since the last call.
  std::string Written() {
    std::string err = fake.Err();
    fake.ClearOutput();
    return err;
  }
  // The text of a screen row (1-based) from a column (1-based) on.
  std::string Row(int row, int column = 1, size_t count = std::string::npos) {
    return fake.bios.RowText(row - 1).substr(static_cast<size_t>(column - 1), count);
  }

  testing::FakeMachine fake;
  RunValues values;
  Display display{fake.dos, fake.bios, fake.runtime, values};
};

// ---------------------------------------------------------------------------
// The console bar.

struct BarStep {
  uint32_t amount;
  std::string written;
};

TEST_F(StatusTest, ConsoleBarFillsInThreeStepsPerCellAndNeverPastTenCells) {
  Start(30);
  ShowFileStatus(display, status::kReading, "C:\\A", true);
  EXPECT_EQ(Written(), "\r\nReading files [          ]\b");
  EXPECT_EQ(display.line.StatusWidth, 26);
  const BarStep steps[] = {
      {1, kTenBack + ".         "},
      {0, ""},  // the same step writes nothing
      {1, kTenBack + "o         "},
      {1, kTenBack + "O         "},
      {26, kTenBack + "OOOOOOOOOo"},  // step 29
      {1, kTenBack + "OOOOOOOOOO"},   // step 30: no partial cell
      // Past the total (bytes written again for another destination) the
      // bar stays at its ten cells.
      {30, ""},
  };
  for (const BarStep& step : steps) {
    AddProgress(display, step.amount, true);
    EXPECT_EQ(Written(), step.written) << "after adding " << step.amount;
  }
  EXPECT_EQ(display.status.BarPosition, 30);
}

TEST_F(StatusTest, ProgressWithoutShowOnlyCountsAndALineWithoutABarGetsAFreshOne) {
  Start(30);
  SetStatus(display, status::kWriting);
  AddProgress(display, 10, false);
  EXPECT_EQ(Written(), "");
  // The message on the line stays; the bar starts on the next one, at 0.
  AddProgress(display, 5, true);
  EXPECT_EQ(Written(), "\r\nWriting files [          ]\b");
  AddProgress(display, 0, true);
  EXPECT_EQ(Written(), kTenBack + "OOOOO     ");
}

TEST_F(StatusTest, EachDestinationCountsFromWhereTheWritingPhaseBegan) {
  Start(30);
  values.options.quiet = true;
  ShowFileStatus(display, status::kWriting, "D:\\A", false);
  AddProgress(display, 6, true);
  SaveWriteProgress(display);
  for (int destination = 0; destination < 2; ++destination) {
    RestoreWriteProgress(display);
    AddProgress(display, 12, true);
    EXPECT_EQ(display.status.counters[status::kWriting].done, 18u);
  }
  EXPECT_EQ(Written(),
            "\r\nWriting files [          ]\b" + kTenBack + "OO        " + kTenBack + "OOOOOO    ");
}

TEST_F(StatusTest, ChangingStatusErasesABarInPlaceAndEndsAList) {
  Start(30);
  ShowFileStatus(display, status::kReading, "C:\\A", true);
  AddProgress(display, 30, true);
  Written();
  ShowFileStatus(display, status::kWriting, "D:\\A", false);
  // The bar's width in blanks between carriage returns; the name starts
  // at the line's beginning.
  EXPECT_EQ(Written(), "\r" + std::string(26, ' ') + "\rWriting D:\\A");
  ShowFileStatus(display, status::kSkipped, "D:\\B", false);
  EXPECT_EQ(Written(), "\r\nSkipped D:\\B");
  // A prompt on the line is never closed.
  display.line.StatusWidth = kPromptWidth;
  SetStatus(display, status::kWriting);
  EXPECT_EQ(Written(), "");
}

// ---------------------------------------------------------------------------
// The list of names on the console.

TEST_F(StatusTest, ANameThatWouldReachTheLimitStartsANewLineWithTheWord) {
  Start(30);
  values.options.helpful = true;
  const std::string a = "C:\\DIR\\" + std::string(27, 'A');  // 34 characters
  const std::string b = "C:\\DIR\\" + std::string(27, 'B');
  ShowFileStatus(display, status::kReading, a, true);
  ShowFileStatus(display, status::kReading, b, true);  // ends in column 78
  EXPECT_EQ(Written(), "\r\nReading " + a + ", " + b);
  ShowFileStatus(display, status::kReading, "C:\\C", true);  // would end in 84
  EXPECT_EQ(Written(), "\r\nReading C:\\C");
}

TEST_F(StatusTest, ALineTooLongShowsTheFileNameAndTheNextNameStartsANewLine) {
  Start(30);
  values.options.helpful = true;
  const std::string deep = "C:\\" + std::string(61, 'D') + "\\NAME.TXT";  // 73 characters
  ShowFileStatus(display, status::kReading, deep, true);
  EXPECT_EQ(Written(), "\r\nReading NAME.TXT");
  EXPECT_EQ(display.line.StatusWidth, 81);
  ShowFileStatus(display, status::kReading, "C:\\B", true);
  EXPECT_EQ(Written(), "\r\nReading C:\\B");
}

// ---------------------------------------------------------------------------
// The full screen.

// A full-screen layout with Reading on row 10 and Core on row 13 (14 with
// the move command).
class FullScreenTest : public StatusTest {
 protected:
  explicit FullScreenTest(const testing::FakeSetup& setup = ScreenOf(80)) : StatusTest(setup) {
    values.options.fullScreen = true;
    values.options.helpful = true;
    display.layout.ReadingRow = 10;
    display.layout.CoreRow = 13;
    display.layout.ListRow = 9;
    display.layout.MessageRow = 15;
  }
  void StartMoving(int32_t total_bytes, uint32_t total_files) {
    values.options.move = true;
    display.layout.CoreRow = 14;
    display.layout.MessageRow = 16;
    Start(total_bytes, total_files);
  }
  std::string Bar(int row) { return Row(row, 9, 12); }
};

struct ScreenBarCase {
  uint32_t done;  // of 1,000
  std::string cells;
};

TEST_F(FullScreenTest, BarsShowTenthsAndAHalfCellFromFivePercentBelowTheWhole) {
  StartMoving(1000, 4);
  const ScreenBarCase cases[] = {
      {0, "\xB3\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xB3"},
      {40, "\xB3\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xB3"},
      {50, "\xB3\xDD\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xB3"},
      {570, "\xB3\xDB\xDB\xDB\xDB\xDB\xDD\xFA\xFA\xFA\xFA\xB3"},
      {999, "\xB3\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDD\xB3"},
      {1000, "\xB3\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xB3"},
      {1500, "\xB3\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xB3"},
  };
  SetStatus(display, status::kReading);
  for (const ScreenBarCase& c : cases) {
    display.status.counters[status::kReading].done = 0;
    AddProgress(display, c.done, false);
    EXPECT_EQ(Bar(10), c.cells) << c.done;
  }
  // Nothing goes to the console; the other bars stand at their rows, the
  // erasing bar only with the move command.
  EXPECT_EQ(Written(), "");
  const std::string empty = "\xB3\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xB3";
  EXPECT_EQ(Bar(11), empty);
  EXPECT_EQ(Bar(12), empty);
  EXPECT_EQ(Bar(13), std::string(12, ' '));
}

TEST_F(FullScreenTest, CoreShowsTheFreeMemoryAgainstTheMemoryAfterTheBanner) {
  values.StartMemory = static_cast<uint32_t>(fake.runtime.FreeMemory());
  Start(1000);
  EXPECT_EQ(Bar(13), "\xB3\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xB3");
  // 83 pieces of 32,768 bytes hold 65 % of the 4 MB.
  std::vector<std::unique_ptr<platform::MemoryBlock>> held;
  for (int i = 0; i < 83; ++i) held.push_back(fake.runtime.AllocateBlock(32768));
  SetStatus(display, status::kReading);
  EXPECT_EQ(Bar(13), "\xB3\xDB\xDB\xDB\xDD\xFA\xFA\xFA\xFA\xFA\xFA\xB3");
  EXPECT_EQ(display.status.counters[status::kCore].done, fake.runtime.FreeMemory());
}

TEST_F(FullScreenTest, TheFirstSwitchFixesTotalsAndRowsForTheRun) {
  values.StartMemory = 5000;
  Start(1000, 3);
  SetStatusTotals(display, 2000, 6);
  SetStatus(display, status::kReading);
  const auto& counters = display.status.counters;
  EXPECT_EQ(counters[status::kReading].total, 1000u);
  EXPECT_EQ(counters[status::kWriting].total, 1000u);
  EXPECT_EQ(counters[status::kErasing].total, 3u);
  EXPECT_EQ(counters[status::kCore].total, 5000u);
  const std::vector<int> rows = {counters[status::kReading].row, counters[status::kWriting].row,
                                 counters[status::kErasing].row, counters[status::kCore].row};
  EXPECT_EQ(rows, (std::vector<int>{10, 11, 0, 13}));
}

// Names of 40 characters: one to a line of the list.
std::string LongName(char c) { return "C:\\" + std::string(33, c) + ".TXT"; }

TEST_F(FullScreenTest, TheListScrollsWithinItsRowsAndLeavesTheLabelsAlone) {
  Start(1000);
  WriteAt(display.screen, "Reading", 10, 1, 0x07);
  WriteAt(display.screen, "Core", 13, 1, 0x07);
  for (char c : std::string("ABCDEF")) ShowFileStatus(display, status::kReading, LongName(c), true);
  const std::vector<std::string> rows = {Row(10, 22, 48), Row(11, 22, 48), Row(12, 22, 48),
                                         Row(13, 22, 48)};
  EXPECT_EQ(rows,
            (std::vector<std::string>{"Reading " + LongName('C'), "Reading " + LongName('D'),
                                      "Reading " + LongName('E'), "Reading " + LongName('F')}));
  EXPECT_EQ(Row(9), std::string(80, ' '));
  EXPECT_EQ(Row(10, 1, 8), "Reading ");
  EXPECT_EQ(Row(13, 1, 8), "Core    ");
  EXPECT_EQ(display.layout.ListRow, 13);
  EXPECT_EQ(Written(), "");
  // Short names share a line, separated by a comma and a blank.
  ShowFileStatus(display, status::kWriting, "D:\\X", false);
  ShowFileStatus(display, status::kWriting, "D:\\Y", false);
  EXPECT_EQ(Row(12, 22, 48), "Reading " + LongName('F'));
  EXPECT_EQ(Row(13, 22), "Writing D:\\X, D:\\Y" + std::string(41, ' '));
}

TEST_F(FullScreenTest, EndingTheLineWritesNoLineEndThatWouldScrollTheLayout) {
  Start(1000);
  ShowFileStatus(display, status::kErasing, "C:\\A", true);
  ClearStatusLine(display);
  NewLine(display);
  EXPECT_EQ(Written(), "");
  EXPECT_EQ(display.line.StatusWidth, 0);
  // The next name starts a list line of its own.
  ShowFileStatus(display, status::kErasing, "C:\\B", true);
  EXPECT_EQ(Row(10, 22, 12), "Erasing C:\\A");
  EXPECT_EQ(Row(11, 22, 12), "Erasing C:\\B");
}

class FullScreenWithoutMemoryTest : public FullScreenTest {
 protected:
  FullScreenWithoutMemoryTest() : FullScreenTest(ScreenOf(80, 100)) {}
};

TEST_F(FullScreenWithoutMemoryTest, WithoutMemoryForTheCopyTheLastRowIsBlankedOnly) {
  Start(1000);
  for (char c : std::string("ABCDE")) ShowFileStatus(display, status::kReading, LongName(c), true);
  // A, B and C stay where they were; D was blanked to make room for E.
  EXPECT_EQ(Row(10, 22, 48), "Reading " + LongName('A'));
  EXPECT_EQ(Row(12, 22, 48), "Reading " + LongName('C'));
  EXPECT_EQ(Row(13, 22), "Reading " + LongName('E') + std::string(11, ' '));
}

class NarrowScreenTest : public FullScreenTest {
 protected:
  NarrowScreenTest() : FullScreenTest(ScreenOf(40)) {}
};

TEST_F(NarrowScreenTest, ListTextStaysWithinItsRow) {
  Start(1000);
  // 19 columns of list: the file name alone is still too long and is cut
  // at the row's end.
  ShowFileStatus(display, status::kWriting, "D:\\SUB\\LONGNAME.TXT", false);
  EXPECT_EQ(Row(10, 22), "Writing LONGNAME.TX");
  EXPECT_EQ(Row(11, 21), std::string(20, ' '));
}

}  // namespace
}  // namespace frx
