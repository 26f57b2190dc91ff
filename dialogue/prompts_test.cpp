#include "dialogue/prompts.h"

#include <gtest/gtest.h>

#include "driver/run.h"
#include "tests/fake_machine.h"

namespace frx {
namespace {

using testing::ExitCodeOf;
using testing::FakeMachine;

class PromptsTest : public ::testing::Test {
 protected:
  FakeMachine fake;
  std::unique_ptr<frx::Run> run = fake.NewRun();
};

TEST_F(PromptsTest, YesNoAcceptsLowerCaseAndEndsTheLine) {
  fake.Keys("y");
  EXPECT_EQ(AskYesNo(*run), 'Y');
  EXPECT_EQ(fake.Err(), " (Y/N)? Y\b\r\n");
  EXPECT_EQ(run->line.StatusWidth, 255);
}

TEST_F(PromptsTest, ControlAndExtendedKeysAreRefusedWithABell) {
  // Enter, Escape, then F1 (0 and its scan code ';'), then a wrong letter.
  fake.Keys(std::string("\r\x1b") + '\0' + ";xn");
  EXPECT_EQ(AskYesNo(*run), 'N');
  EXPECT_EQ(fake.Err(), " (Y/N)? \xFF\b\a\xFF\b\a\xFF\b\aX\b\aN\b\r\n");
  EXPECT_EQ(fake.console.script.PendingKeys(), "");
}

TEST_F(PromptsTest, ChoiceListsOfTheOtherQuestions) {
  fake.Keys("d?");
  EXPECT_EQ(AskDiskFullKey(*run), 'D');
  EXPECT_EQ(AskOverwriteKey(*run), '?');
  EXPECT_EQ(fake.Err(), " (?/Y/N/F/D)? D\b\r\n (?/Y/N/A/U)? ?\b\r\n");
}

TEST_F(PromptsTest, EndOfInputWhileAskingEndsWithCode4) {
  EXPECT_EQ(ExitCodeOf([&] { AskYesNo(*run); }), 4);
}

TEST_F(PromptsTest, PressAnyKeyWithPauseErasesItsLine) {
  fake.Keys(std::string(1, '\0') + "D");  // an extended key is consumed whole
  PressAnyKey(*run, "continue", true);
  EXPECT_EQ(fake.Err(), "Press any key to continue\r" + std::string(17 + 8, ' ') + "\r");
  EXPECT_EQ(fake.console.script.PendingKeys(), "");
}

TEST_F(PromptsTest, PressAnyKeyWithoutPauseContinuesTheSentence) {
  fake.Keys("x");
  PressAnyKey(*run, "begin reading files", false);
  EXPECT_EQ(fake.Err(), "press any key to begin reading files\r\n");
}

TEST_F(PromptsTest, NewLineWritesOneLineEndAfterAPromptAndAfterNothing) {
  fake.Keys("y");
  AskYesNo(*run);
  fake.ClearOutput();
  NewLine(*run);
  EXPECT_EQ(fake.Err(), "\r\n");
  NewLine(*run);
  EXPECT_EQ(fake.Err(), "\r\n\r\n");
  EXPECT_EQ(run->line.StatusWidth, 0);
}

TEST_F(PromptsTest, StatusTextIsErasedOrEnded) {
  run->line.StatusWidth = 5;
  run->line.StatusErasable = true;
  NewLine(*run);
  EXPECT_EQ(fake.Err(), "\r     \r\r\n");
  fake.ClearOutput();
  run->line.StatusWidth = 5;
  run->line.StatusErasable = false;
  ClearStatusLine(*run);
  EXPECT_EQ(fake.Err(), "\r\n");
  EXPECT_EQ(run->line.StatusWidth, 0);
}

TEST_F(PromptsTest, FullWidthErasureEndsBackAtTheLineStart) {
  run->line.StatusWidth = 255;
  run->line.StatusErasable = true;
  ClearStatusLine(*run);
  EXPECT_EQ(fake.Err(), "\r" + std::string(255, ' ') + "\r");
}

const char kHelp[] =
    "The destination file C:\\A.TXT already exists.\r\n"
    "You may not want to write over this file because it would take time, because\r\n"
    "it is actually the proper version of the file, or for a variety of other\r\n"
    "reasons. At any rate, if you wish to overwrite this file, press 'Y', or if\r\n"
    "you don't wish to overwrite this file press 'N'. If you wish to overwrite\r\n"
    "this file and all the the other files, press 'A', or if you only wish this\r\n"
    "file to be overwritten if it has an older date than the file in memory and to\r\n"
    "treat other files in memory in a like fashion, press 'U'.\r\n\r\n";

TEST_F(PromptsTest, OverwriteHelpThenAskedAgain) {
  fake.Keys("?y");
  EXPECT_EQ(ConfirmOverwrite(*run, "C:\\A.TXT", false), 0);
  std::string question = "Overwrite destination (?/Y/N/A/U)? ";
  EXPECT_EQ(fake.Err(), "\r\n\aFile exists (C:\\A.TXT)\r\n" + question + "?\b\r\n\r\n" + kHelp +
                            question + "Y\b\r\n");
  EXPECT_FALSE(run->options.overwrite);
  EXPECT_FALSE(run->options.update);
}

TEST_F(PromptsTest, OverwriteAnswersAndTheirSwitches) {
  struct Case {
    char key;
    bool destinationOlder;
    int result;
    bool overwrite;
    bool update;
  };
  const Case cases[] = {
      {'n', false, 1, false, false},
      {'a', false, 0, true, false},
      {'u', false, 1, false, true},
      {'u', true, 0, false, true},
  };
  for (const Case& c : cases) {
    FakeMachine machine;
    auto r = machine.NewRun();
    machine.Keys(std::string(1, c.key));
    EXPECT_EQ(ConfirmOverwrite(*r, "X", c.destinationOlder), c.result) << c.key;
    EXPECT_EQ(r->options.overwrite, c.overwrite) << c.key;
    EXPECT_EQ(r->options.update, c.update) << c.key;
  }
}

// Full screen: the questions stand on the two message rows.
class FullScreenPromptsTest : public PromptsTest {
 protected:
  void SetUp() override {
    run->options.fullScreen = true;
    run->MessageRow = 20;
    run->ScreenAttribute = 0x1E;
  }
  std::string Row(int row) { return fake.bios.RowText(row - 1); }
};

TEST_F(FullScreenPromptsTest, AnsweredQuestionClearsThePromptLines) {
  fake.Keys("y");
  SetCursor(*run, 1, 20);
  AskYesNo(*run);
  EXPECT_EQ(Row(20), std::string(80, ' '));
  EXPECT_EQ(Row(21), std::string(80, ' '));
  EXPECT_EQ(fake.bios.Cell(19, 0), 0x1E20);
  EXPECT_EQ(fake.bios.Cell(20, 79), 0x1E20);
  EXPECT_EQ(fake.bios.Cell(21, 0), 0x0720);  // the row after them is left alone
  EXPECT_EQ(fake.bios.cursorRow(), 19);
  EXPECT_EQ(fake.bios.cursorColumn(), 0);
}

TEST_F(FullScreenPromptsTest, OverwriteDialogueLeavesTheScreenAsItWas) {
  fake.bios.SetCell(0, 0, 0x0741);
  fake.bios.SetCell(5, 10, 0x0742);
  SetCursor(*run, 11, 6);
  fake.Keys("?xn");  // help, its pause, then the answer
  EXPECT_EQ(ConfirmOverwrite(*run, "C:\\A.TXT", false), 1);
  EXPECT_EQ(fake.bios.Cell(0, 0), 0x0741);
  EXPECT_EQ(fake.bios.Cell(5, 10), 0x0742);
  EXPECT_EQ(Row(20), std::string(80, ' '));
  EXPECT_EQ(Row(21), std::string(80, ' '));
  EXPECT_EQ(fake.bios.cursorRow(), 19);
  EXPECT_FALSE(run->line.savedCells);
  EXPECT_NE(fake.Err().find("press 'U'.\r\n\r\nPress any key to continue"), std::string::npos);
}

TEST(FullScreenPromptsWithoutMemoryTest, OverwriteDialogueGoesOnWithoutAScreenCopy) {
  testing::FakeSetup setup;
  setup.memory = 100;
  FakeMachine fake(setup);
  auto run = fake.NewRun();
  run->options.fullScreen = true;
  run->MessageRow = 20;
  SetCursor(*run, 5, 3);
  fake.Keys("?xy");
  EXPECT_EQ(ConfirmOverwrite(*run, "A.TXT", false), 0);
  EXPECT_FALSE(run->line.savedCells);
  EXPECT_EQ(fake.bios.cursorRow(), 19);
  EXPECT_EQ(fake.bios.RowText(19), std::string(80, ' '));
}

TEST_F(FullScreenPromptsTest, SaveAndRestoreScreen) {
  SetCursor(*run, 7, 3);
  fake.bios.SetCell(24, 79, 0x4F5A);
  SaveScreen(*run);
  ASSERT_TRUE(run->line.savedCells);
  fake.bios.SetCell(24, 79, 0x0720);
  SetCursor(*run, 1, 1);
  RestoreScreen(*run);
  EXPECT_EQ(fake.bios.Cell(24, 79), 0x4F5A);
  EXPECT_EQ(fake.bios.cursorRow(), 2);
  EXPECT_EQ(fake.bios.cursorColumn(), 6);
  EXPECT_FALSE(run->line.savedCells);
}

}  // namespace
}  // namespace frx
