/*
 * Checks the error texts and both error displays against a fake machine. The table test calls
 * MessageText alone; the fixture tests send errors through a real Display and then read back the
 * fake's error output or screen rows, the status width and the recorded exit code.
 */
#include "dialogue/messages.h"

#include <gtest/gtest.h>

#include "dialogue/dialogue.h"
#include "display/display.h"
#include "testing/fake_machine.h"

namespace frx {
namespace {

TEST(MessageText, TableAndGaps) {
  // Covers both ends of the table, the codes just beyond them (-17 and 258), gaps inside it, and
  // the lowest int16_t value.
  const std::pair<int16_t, const char*> cases[] = {
      {0, "No error"},
      {-12, "Expected configuration section not available"},
      {-1, "General error reading overlays"},
      {5, "File access denied"},
      {17, "Cannot rename accross drives"},
      {20, "Unkown unit"},
      {39, "Insufficient disk space"},
      {83, "Fail on Intr 24h--critical error interupt"},
      {125, "CD-ROM extensions not installed"},
      {150, "Disk is write protected"},
      {165, "Invalid disk change"},
      {216, "General Protection fault"},
      {257, "Stream put of unregistered object type"},
      {14, "Unknown error #14"},
      {-13, "Directory tree deeper than 16 levels"},
      {-14, "Source file changed since it was evaluated"},
      {-16, "Path longer than DOS allows"},
      {-17, "Unknown error #-17"},
      {36, "Unknown error #36"},
      {163, "Unknown error #163"},
      {258, "Unknown error #258"},
      {-32768, "Unknown error #-32768"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(MessageText(code), text) << code;
  // Two codes may share one text, so a text cannot be mapped back to its code.
  EXPECT_EQ(MessageText(53), MessageText(67));
}

// Members are built in the order they are declared, and display and dialogue are built from the
// ones above them, so this order has to stay.
class ShowErrorTest : public ::testing::Test {
 protected:
  testing::FakeMachine fake;
  RunValues values;
  Display display{fake.dos, fake.bios, fake.runtime, values};
  DriveTable drives;
  Dialogue dialogue{fake.dos, display, values, drives};
};

TEST_F(ShowErrorTest, CodeZeroShowsNothing) {
  ShowError(dialogue, 0, "A:\\X.TXT");
  ShowListError(dialogue, 0);
  EXPECT_EQ(fake.Err(), "");
  EXPECT_EQ(values.ExitCode, 0);
}

TEST_F(ShowErrorTest, ShowsTheMessageOnItsOwnLineAndRecordsExitCode4) {
  ShowError(dialogue, 5, "A:\\X.TXT");
  EXPECT_EQ(fake.Err(), "\r\n\aFatal Error: File access denied (A:\\X.TXT)\r\n");
  EXPECT_EQ(values.ExitCode, 4);
}

TEST_F(ShowErrorTest, LeavesTheStatusLineEmpty) {
  display.line.StatusWidth = 30;
  ShowError(dialogue, 5, "A:\\X.TXT");
  EXPECT_EQ(display.line.StatusWidth, 0);
  const std::string message = "\aFatal Error: File access denied (A:\\X.TXT)\r\n";
  // Only the tail is compared, so whatever is written before the message to leave the old status
  // line does not matter here.
  const std::string err = fake.Err();
  ASSERT_GE(err.size(), message.size());
  EXPECT_EQ(err.substr(err.size() - message.size()), message);
}

// Goes through both display functions, since each records the exit code itself.
TEST_F(ShowErrorTest, KeepsAnEarlierExitCode) {
  values.ExitCode = 6;
  ShowError(dialogue, 2, "X");
  ShowListError(dialogue, -2);
  EXPECT_EQ(values.ExitCode, 6);
}

TEST_F(ShowErrorTest, CutsTheContextTo79Characters) {
  std::string context(100, 'P');
  ShowError(dialogue, 2, context);
  EXPECT_NE(fake.Err().find("(" + std::string(79, 'P') + ")\r\n"), std::string::npos);
}

TEST_F(ShowErrorTest, FullScreenWritesAtTheMessageRow) {
  values.options.fullScreen = true;
  // Row 20 of the layout is read back below as RowText(19). The message fills 36 columns, and the
  // three blanks after it complete the 39 compared.
  display.layout.MessageRow = 20;
  ShowError(dialogue, 3, "C:\\DIR");
  EXPECT_EQ(fake.bios.RowText(19).substr(0, 39), "Fatal Error: Path not found (C:\\DIR)   ");
}

TEST_F(ShowErrorTest, ListErrors) {
  const std::pair<int16_t, const char*> cases[] = {
      {-1, "\aFatal Error: Index error in a collection\r\n"},
      {-2, "\aFatal Error: Overflow in a collection--too many files?\r\n"},
      {7, "\aFatal Error: Unknown collection error\r\n"},
  };
  for (const auto& [code, text] : cases) {
    // Drops the previous case's output so that each message is compared alone; the exit code is
    // not reset between cases.
    fake.console.script.ClearOutput();
    ShowListError(dialogue, code);
    EXPECT_EQ(fake.Err(), "\r\n" + std::string(text)) << code;
  }
  EXPECT_EQ(values.ExitCode, 4);
}

}  // namespace
}  // namespace frx
