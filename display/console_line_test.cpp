/*
 * Drives the console line functions over a fake machine by setting the line state by hand, then
 * checks the bytes written or the cells and cursor left behind.
 */
#include "display/console_line.h"

#include <gtest/gtest.h>

#include "display/display.h"
#include "display/screen.h"
#include "testing/fake_machine.h"

namespace frx {
namespace {

class ConsoleLineTest : public ::testing::Test {
 protected:
  testing::FakeMachine fake;
  RunValues values;
  Display display{fake.dos, fake.bios, fake.runtime, values};
};

TEST_F(ConsoleLineTest, StatusTextIsErasedOrEnded) {
  display.line.StatusWidth = 5;
  display.line.StatusErasable = true;
  NewLine(display);
  // Width 5 is not kPromptWidth, so the text is erased with 5 blanks between carriage returns
  // before the line end is written.
  EXPECT_EQ(fake.Err(), "\r     \r\r\n");
  fake.ClearOutput();
  display.line.StatusWidth = 5;
  display.line.StatusErasable = false;
  ClearStatusLine(display);
  EXPECT_EQ(fake.Err(), "\r\n");
  EXPECT_EQ(display.line.StatusWidth, 0);
}

// 255 blanks fill a formatted line by themselves, so the closing carriage return arrives only
// because it is written separately.
TEST_F(ConsoleLineTest, FullWidthErasureEndsBackAtTheLineStart) {
  display.line.StatusWidth = 255;
  display.line.StatusErasable = true;
  ClearStatusLine(display);
  EXPECT_EQ(fake.Err(), "\r" + std::string(255, ' ') + "\r");
}

TEST_F(ConsoleLineTest, SaveAndRestoreScreen) {
  SetCursor(display.screen, 7, 3);
  // The last cell of the 80 by 25 screen shows that the copy reaches the far corner.
  fake.bios.SetCell(24, 79, 0x4F5A);
  SaveScreen(display);
  ASSERT_TRUE(display.line.savedCells);
  fake.bios.SetCell(24, 79, 0x0720);
  SetCursor(display.screen, 1, 1);
  RestoreScreen(display);
  EXPECT_EQ(fake.bios.Cell(24, 79), 0x4F5A);
  EXPECT_EQ(fake.bios.cursorRow(), 2);
  EXPECT_EQ(fake.bios.cursorColumn(), 6);
  EXPECT_FALSE(display.line.savedCells);
}

}  // namespace
}  // namespace frx
