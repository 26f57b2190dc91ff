/*
 * Checks the one-key questions, the any-key pause and the overwrite dialogue by scripting keys
 * into a fake machine and comparing what reaches standard error or the emulated screen. Asked
 * builds the chain from fake machine through display to dialogue, and the fixture hands out its
 * parts by reference. Keys have to be queued before a question is asked, since the call returns
 * once it has read an answer and exhausted input ends the run with code 4. The line-mode tests
 * compare exact bytes; the full-screen ones set the option and the message row first, then read
 * cells and the cursor.
 */
#include "dialogue/prompts.h"

#include <gtest/gtest.h>

#include "dialogue/dialogue.h"
#include "display/console_line.h"
#include "display/display.h"
#include "display/screen.h"
#include "testing/fake_machine.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

using testing::ExitCodeOf;
using testing::FakeMachine;

// The dialogue over a fake machine.
struct Asked {
  explicit Asked(const testing::FakeSetup& setup = {}) : fake(setup) {}
  // Members are built in declaration order, and display and dialogue are constructed from the ones
  // above them, so this order has to stay.
  FakeMachine fake;
  RunValues values;
  Display display{fake.dos, fake.bios, fake.runtime, values};
  DriveTable drives;
  Dialogue dialogue{fake.dos, display, values, drives};
};

class PromptsTest : public ::testing::Test {
 protected:
  Asked asked;
  // These references bind to parts of asked, which must therefore be declared first. Display
  // refers to the same values, so an option set through values is seen by the display at once.
  FakeMachine& fake = asked.fake;
  RunValues& values = asked.values;
  Display& display = asked.display;
  Dialogue& dialogue = asked.dialogue;
};

// No key for the first few looks; counts the idle calls between them.
class SlowKeys : public testing::ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;
  int looksBeforeKey = 3;
  int idles = 0;
  // The counter is compared before it drops: looks at 3, 2 and 1 answer false, and the fourth
  // look, at 0, is passed on to the scripted keys.
  bool InputStatus() override { return looksBeforeKey-- <= 0 && ForwardingDos::InputStatus(); }
  void Idle() override { ++idles; }
};

// Three refused looks must give exactly three idle calls; a loop that polled without idling would
// leave the count at 0.
TEST_F(PromptsTest, WaitingForAKeyGivesTheProcessorBackThroughTheIdleCall) {
  fake.Keys("k");
  SlowKeys dos(fake.dos);
  EXPECT_EQ(WaitKey(dos), 'k');
  EXPECT_EQ(dos.idles, 3);
}

TEST_F(PromptsTest, YesNoAcceptsLowerCaseAndEndsTheLine) {
  fake.Keys("y");
  EXPECT_EQ(AskYesNo(dialogue), 'Y');
  // The key is echoed in upper case, a backspace puts the cursor back onto it, and the line end
  // follows once the key is accepted.
  EXPECT_EQ(fake.Err(), " (Y/N)? Y\b\r\n");
  // 255 is kPromptWidth, the mark by which NewLine knows that no status text is left to clear.
  EXPECT_EQ(display.line.StatusWidth, 255);
}

TEST_F(PromptsTest, ControlAndExtendedKeysAreRefusedWithABell) {
  // Enter, Escape, then F1 (0 and its scan code ';'), then a wrong letter.
  fake.Keys(std::string("\r\x1b") + '\0' + ";xn");
  EXPECT_EQ(AskYesNo(dialogue), 'N');
  // Enter, Escape and F1 each show as 0xFF with a backspace and a bell. F1 gives one refusal, not
  // two, because its scan code is read together with the 0; otherwise ';' would be echoed as a key
  // of its own.
  EXPECT_EQ(fake.Err(), " (Y/N)? \xFF\b\a\xFF\b\a\xFF\b\aX\b\aN\b\r\n");
  EXPECT_EQ(fake.console.script.PendingKeys(), "");
}

TEST_F(PromptsTest, ChoiceListsOfTheOtherQuestions) {
  // Both answers are queued at once; each question takes one key and leaves the next for the
  // question after it.
  fake.Keys("d?");
  EXPECT_EQ(AskDiskFullKey(dialogue), 'D');
  EXPECT_EQ(AskOverwriteKey(dialogue), '?');
  EXPECT_EQ(fake.Err(), " (?/Y/N/F/D)? D\b\r\n (?/Y/N/A/U)? ?\b\r\n");
}

TEST_F(PromptsTest, EndOfInputWhileAskingEndsWithCode4) {
  EXPECT_EQ(ExitCodeOf([&] { AskYesNo(dialogue); }), 4);
}

TEST_F(PromptsTest, PressAnyKeyWithPauseErasesItsLine) {
  fake.Keys(std::string(1, '\0') + "D");  // an extended key is consumed whole
  PressAnyKey(dialogue, "continue", KeyPause::kErased);
  // The erase covers the whole sentence: 17 characters of "Press any key to " and 8 of "continue",
  // between two carriage returns.
  EXPECT_EQ(fake.Err(), "Press any key to continue\r" + std::string(17 + 8, ' ') + "\r");
  EXPECT_EQ(fake.console.script.PendingKeys(), "");
}

TEST_F(PromptsTest, PressAnyKeyWithoutPauseContinuesTheSentence) {
  fake.Keys("x");
  PressAnyKey(dialogue, "begin reading files", KeyPause::kSentence);
  EXPECT_EQ(fake.Err(), "press any key to begin reading files\r\n");
}

// After the prompt StatusWidth is 255, so NewLine skips ClearStatusLine, which would add a second
// line end. The second call starts from width 0, where there is nothing to clear.
TEST_F(PromptsTest, NewLineWritesOneLineEndAfterAPromptAndAfterNothing) {
  fake.Keys("y");
  AskYesNo(dialogue);
  fake.ClearOutput();
  NewLine(display);
  EXPECT_EQ(fake.Err(), "\r\n");
  NewLine(display);
  EXPECT_EQ(fake.Err(), "\r\n\r\n");
  EXPECT_EQ(display.line.StatusWidth, 0);
}

// The file name is part of the expected text, so a test that compares with it has to ask about
// C:\A.TXT.
const char kHelp[] =
    "The destination file C:\\A.TXT already exists.\r\n"
    "You may not want to write over this file because it would take time, because\r\n"
    "it is actually the proper version of the file, or for a variety of other\r\n"
    "reasons. At any rate, if you wish to overwrite this file, press 'Y', or if\r\n"
    "you don't wish to overwrite this file press 'N'. If you wish to overwrite\r\n"
    "this file and all the the other files, press 'A', or if you only wish this\r\n"
    "file to be overwritten if it has an older date than the file in memory and to\r\n"
    "treat other files in memory in a like fashion, press 'U'.\r\n\r\n";

// The notice with the bell comes once, while the question is written again after the help.
TEST_F(PromptsTest, OverwriteHelpThenAskedAgain) {
  fake.Keys("?y");
  EXPECT_EQ(ConfirmOverwrite(dialogue, "C:\\A.TXT"), OverwriteAnswer::kOverwrite);
  std::string question = "Overwrite destination (?/Y/N/A/U)? ";
  EXPECT_EQ(fake.Err(), "\r\n\aFile exists (C:\\A.TXT)\r\n" + question + "?\b\r\n\r\n" + kHelp +
                            question + "Y\b\r\n");
}

TEST_F(PromptsTest, OverwriteAnswers) {
  const struct {
    char key;
    OverwriteAnswer answer;
  } cases[] = {
      {'y', OverwriteAnswer::kOverwrite},
      {'n', OverwriteAnswer::kLeave},
      {'a', OverwriteAnswer::kOverwriteAll},
      {'u', OverwriteAnswer::kUpdateAll},
  };
  for (const auto& c : cases) {
    // A fresh machine for each key keeps the output, the key script and the line state of one case
    // out of the next.
    Asked a;
    a.fake.Keys(std::string(1, c.key));
    EXPECT_EQ(ConfirmOverwrite(a.dialogue, "X"), c.answer) << c.key;
    // The answer is the caller's to act on: the options stay as they were.
    EXPECT_FALSE(a.values.options.overwrite) << c.key;
    EXPECT_FALSE(a.values.options.update) << c.key;
  }
}

// Full screen: the questions stand on the two message rows.
class FullScreenPromptsTest : public PromptsTest {
 protected:
  void SetUp() override {
    values.options.fullScreen = true;
    display.layout.MessageRow = 20;
    display.layout.ScreenAttribute = 0x1E;
  }
  // The layout and SetCursor count rows from 1, the fake BIOS from 0, so message row 20 is BIOS
  // row 19.
  std::string Row(int row) { return fake.bios.RowText(row - 1); }
};

TEST_F(FullScreenPromptsTest, AnsweredQuestionClearsThePromptLines) {
  fake.Keys("y");
  SetCursor(display.screen, 1, 20);
  AskYesNo(dialogue);
  EXPECT_EQ(Row(20), std::string(80, ' '));
  EXPECT_EQ(Row(21), std::string(80, ' '));
  // A cell holds the attribute in its high byte and the character in its low byte: 0x1E20 is a
  // blank in attribute 0x1E.
  EXPECT_EQ(fake.bios.Cell(19, 0), 0x1E20);
  EXPECT_EQ(fake.bios.Cell(20, 79), 0x1E20);
  EXPECT_EQ(fake.bios.Cell(21, 0), 0x0720);  // the row after them is left alone
  EXPECT_EQ(fake.bios.cursorRow(), 19);
  EXPECT_EQ(fake.bios.cursorColumn(), 0);
}

TEST_F(FullScreenPromptsTest, OverwriteDialogueLeavesTheScreenAsItWas) {
  fake.bios.SetCell(0, 0, 0x0741);
  fake.bios.SetCell(5, 10, 0x0742);
  // Column 11, row 6 is the cell (5, 10) marked above. The cursor still has to end on the message
  // row, not back here.
  SetCursor(display.screen, 11, 6);
  fake.Keys("?xn");  // help, its pause, then the answer
  EXPECT_EQ(ConfirmOverwrite(dialogue, "C:\\A.TXT"), OverwriteAnswer::kLeave);
  EXPECT_EQ(fake.bios.Cell(0, 0), 0x0741);
  EXPECT_EQ(fake.bios.Cell(5, 10), 0x0742);
  EXPECT_EQ(Row(20), std::string(80, ' '));
  EXPECT_EQ(Row(21), std::string(80, ' '));
  EXPECT_EQ(fake.bios.cursorRow(), 19);
  EXPECT_FALSE(display.line.savedCells);
  EXPECT_NE(fake.Err().find("press 'U'.\r\n\r\nPress any key to continue"), std::string::npos);
}

TEST(FullScreenPromptsWithoutMemoryTest, OverwriteDialogueGoesOnWithoutAScreenCopy) {
  // With this little memory no screen copy can be held, so restoring brings back the cursor alone.
  // The dialogue must still show its help, pause and take the answer.
  testing::FakeSetup setup;
  setup.memory = 100;
  Asked asked(setup);
  FakeMachine& fake = asked.fake;
  asked.values.options.fullScreen = true;
  asked.display.layout.MessageRow = 20;
  SetCursor(asked.display.screen, 5, 3);
  fake.Keys("?xy");
  EXPECT_EQ(ConfirmOverwrite(asked.dialogue, "A.TXT"), OverwriteAnswer::kOverwrite);
  EXPECT_FALSE(asked.display.line.savedCells);
  EXPECT_EQ(fake.bios.cursorRow(), 19);
  EXPECT_EQ(fake.bios.RowText(19), std::string(80, ' '));
}

}  // namespace
}  // namespace frx
