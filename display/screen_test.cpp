#include "display/screen.h"

#include <gtest/gtest.h>

#include "testing/fake_machine.h"

namespace frx {
namespace {

// A BIOS with a page start in the data area and a CGA status port that
// reports retraces in a fixed cycle; port reads are counted.
class ScreenBios : public testing::FakeBios {
 public:
  using FakeBios::FakeBios;
  uint16_t pageStart = 0;
  uint8_t rowsMinusOne = 24;
  int portReads = 0;
  uint8_t steadyBits = 0;  // status bits that stay set, e.g. a vertical retrace
  uint16_t ReadBdaWord(uint16_t offset) override {
    return offset == platform::kBdaPageStart ? pageStart : 0;
  }
  uint8_t ReadBdaByte(uint16_t offset) override {
    return offset == platform::kBdaRowsMinusOne ? rowsMinusOne : 0;
  }
  uint8_t InPort(uint16_t port) override {
    EXPECT_EQ(port, platform::kCgaStatusPort);
    // In display, in horizontal retrace, in display, ...
    return static_cast<uint8_t>(steadyBits | ((portReads++ % 2) ? 0x01 : 0x00));
  }
};

// The screen over that BIOS, with a runtime for saved copies.
struct ScreenMachine {
  explicit ScreenMachine(uint64_t memory = 4u << 20) : runtime(memory) {}
  ScreenBios bios{80, 50};
  testing::FakeRuntime runtime;
  Screen screen{bios};
};

TEST(DetectScreenTest, AdapterTests) {
  struct Case {
    const char* adapter;
    uint8_t mode;
    uint8_t vgaAnswer;
    platform::AlternateSelectAnswer alternate;  // all zero: no answer
    uint8_t rowsMinusOne;
    int rows;
    bool snow;
    uint16_t segment;
  };
  const Case cases[] = {
      {"VGA 50 rows", 3, 0x1C, {}, 49, 50, false, 0xB800},
      {"MCGA", 3, 0, {0x12, 0, 0, 0}, 49, 25, false, 0xB800},
      {"colour EGA 43 rows", 3, 0, {0, 0, 0x10, 3}, 42, 43, false, 0xB800},
      {"mono EGA", 7, 0, {0, 1, 0x10, 3}, 42, 43, false, 0xB000},
      {"mono EGA in a colour mode", 3, 0, {0, 1, 0x10, 3}, 42, 25, true, 0xB800},
      {"CGA", 3, 0, {}, 49, 25, true, 0xB800},
      {"monochrome adapter", 7, 0, {}, 49, 25, false, 0xB000},
  };
  for (const Case& c : cases) {
    ScreenMachine m;
    m.bios.mode = {c.mode, 80, 1};
    m.bios.videoStateAnswer = c.vgaAnswer;
    m.bios.alternateAnswer = c.alternate;
    m.bios.rowsMinusOne = c.rowsMinusOne;
    DetectScreen(m.screen);
    EXPECT_EQ(m.screen.state.ScreenRows, c.rows) << c.adapter;
    EXPECT_EQ(m.screen.state.SnowCheck, c.snow) << c.adapter;
    EXPECT_EQ(m.screen.state.VideoSegment, c.segment) << c.adapter;
    EXPECT_EQ(m.screen.state.VideoMode, c.mode);
    EXPECT_EQ(m.screen.state.ActivePage, 1);
    EXPECT_EQ(m.screen.state.ScreenColumns, 80);
  }
}

TEST(CursorTest, CountsFromOne) {
  ScreenMachine m;
  SetCursor(m.screen, 10, 3);
  EXPECT_EQ(m.bios.cursorRow(), 2);
  EXPECT_EQ(m.bios.cursorColumn(), 9);
  int column = 0;
  int row = 0;
  GetCursor(m.screen, column, row);
  EXPECT_EQ(column, 10);
  EXPECT_EQ(row, 3);
}

TEST(WriteAtTest, ContinuesIntoTheNextRowAndLeavesTheCursor) {
  ScreenMachine m;
  WriteAt(m.screen, "ABCDE", 2, 78, 0x1F);
  EXPECT_EQ(m.bios.Cell(1, 77), 0x1F41);
  EXPECT_EQ(m.bios.Cell(1, 79), 0x1F43);
  EXPECT_EQ(m.bios.Cell(2, 0), 0x1F44);
  EXPECT_EQ(m.bios.Cell(2, 1), 0x1F45);
  EXPECT_EQ(m.bios.Cell(2, 2), 0x0720);
  EXPECT_EQ(m.bios.cursorRow(), 0);
  EXPECT_EQ(m.bios.cursorColumn(), 0);
}

TEST(WriteAtTest, AddsThePageStart) {
  ScreenMachine m;
  m.bios.pageStart = 160;  // one row of 80 cells
  WriteAt(m.screen, "X", 1, 1, 0x07);
  EXPECT_EQ(m.bios.Cell(1, 0), 0x0758);
  EXPECT_EQ(m.bios.Cell(0, 0), 0x0720);
}

TEST(WriteAtTest, WaitsForRetraceOnlyWithSnowCheck) {
  ScreenMachine m;
  WriteAt(m.screen, "AB", 1, 1, 0x07);
  EXPECT_EQ(m.bios.portReads, 0);
  m.screen.state.SnowCheck = true;
  WriteAt(m.screen, "CD", 1, 1, 0x07);
  EXPECT_GT(m.bios.portReads, 0);
  EXPECT_EQ(m.bios.RowText(0).substr(0, 2), "CD");
}

TEST(RectTest, FillSaveAndRestoreOneRowUpScrolls) {
  ScreenMachine m;
  FillRect(m.screen, 5, 2, 8, 4, '.', 0x70);
  EXPECT_EQ(m.bios.RowText(1).substr(3, 6), " .... ");
  EXPECT_EQ(m.bios.Cell(3, 7), 0x702E);
  WriteAt(m.screen, "ab", 3, 5, 0x07);
  WriteAt(m.screen, "cd", 4, 5, 0x07);

  SavedCells copy;
  ASSERT_TRUE(SaveRect(m.screen, m.runtime, 5, 3, 8, 4, copy));
  ASSERT_TRUE(copy);
  RestoreRect(m.screen, 5, 2, 8, 3, copy);
  EXPECT_FALSE(copy);
  EXPECT_EQ(m.bios.RowText(1).substr(4, 4), "ab..");
  EXPECT_EQ(m.bios.RowText(2).substr(4, 4), "cd..");
  EXPECT_EQ(m.bios.Cell(1, 4), 0x0761);
  EXPECT_EQ(m.bios.Cell(1, 6), 0x702E);
  EXPECT_EQ(m.runtime.Held(), 0u);
}

TEST(RectTest, SaveAnswersFalseWhenMemoryIsShort) {
  ScreenMachine m(100);  // less than 10 x 10 cells
  SavedCells copy;
  EXPECT_FALSE(SaveRect(m.screen, m.runtime, 1, 1, 10, 10, copy));
  EXPECT_FALSE(copy);
  EXPECT_EQ(m.runtime.Held(), 0u);
  EXPECT_TRUE(SaveRect(m.screen, m.runtime, 1, 1, 10, 5, copy));
}

TEST(MoveCellsTest, OverlappingVideoRanges) {
  ScreenMachine m;
  WriteAt(m.screen, "ABCDEF", 1, 1, 0x07);
  MoveCells(m.screen, {true, 0, nullptr}, {true, 2, nullptr}, 4);
  EXPECT_EQ(m.bios.RowText(0).substr(0, 6), "ABABCD");
  MoveCells(m.screen, {true, 2, nullptr}, {true, 0, nullptr}, 4);
  EXPECT_EQ(m.bios.RowText(0).substr(0, 6), "ABCDCD");
}

TEST(MoveCellsTest, RetraceWaitsWithSnowCheck) {
  ScreenMachine m;
  m.screen.state.SnowCheck = true;
  m.bios.steadyBits = 0x08;  // always in vertical retrace
  uint16_t cells[4] = {};
  // Out of video memory: a vertical retrace lets every cell go at once.
  MoveCells(m.screen, {true, 0, nullptr}, {false, 0, cells}, 4);
  EXPECT_EQ(m.bios.portReads, 4);
  // Within video memory every cell waits for a horizontal retrace (two
  // status reads in this port's cycle), when read and when written.
  m.bios.portReads = 0;
  MoveCells(m.screen, {true, 0, nullptr}, {true, 10, nullptr}, 4);
  EXPECT_EQ(m.bios.portReads, 4 * 2 * 2);
}

}  // namespace
}  // namespace frx
