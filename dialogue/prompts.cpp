/*
 * Reads keys and answer lines from DOS and builds the program's questions on top of them. The
 * single-key questions share one loop that folds case, echoes the key and repeats until an
 * accepted one comes, so their callers receive only capitals or '?' from the set they passed.
 * ConfirmOverwrite adds a help text and repeats its question after showing it. Full-screen mode
 * decides whether a finished prompt is cleared away or ended with a line break.
 */
#include "dialogue/prompts.h"

#include <optional>
#include <vector>

#include "dialogue/dialogue.h"
#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "support/text.h"

namespace frx {

namespace {

constexpr uint8_t kRefusedEcho = 255;  // what a control key echoes as
constexpr uint8_t kExtendedKey = 0;

// Keys are compared after folding to capitals, so a small letter in one of these sets could not be
// matched.
const char kAcceptYesNo[] = "YN";
const char kAcceptDiskFull[] = "?DFNY";
const char kAcceptOverwrite[] = "?ANUY";

// The help paragraph of the overwrite question; the first line takes the
// file name.
const std::vector<std::string> kOverwriteHelp = {
    "The destination file %s already exists.\\n",
    "You may not want to write over this file because it would take time, because\\n",
    "it is actually the proper version of the file, or for a variety of other\\n",
    "reasons. At any rate, if you wish to overwrite this file, press 'Y', or if\\n",
    "you don't wish to overwrite this file press 'N'. If you wish to overwrite\\n",
    "this file and all the the other files, press 'A', or if you only wish this\\n",
    "file to be overwritten if it has an older date than the file in memory and to\\n",
    "treat other files in memory in a like fashion, press 'U'.\\n\\n",
};

// A key with an extended key's scan code dropped (the key stays 0).
uint8_t WaitWholeKey(platform::Dos& dos) {
  uint8_t key = WaitKey(dos);
  // Without this read the scan code would arrive as the next key: F10 sends 0 and then 68, which
  // is 'D', an accepted answer to the disk-full question.
  if (key == kExtendedKey) ReadKey(dos);
  return key;
}

// Writes the choice list, then reads keys until one of accepted comes;
// every key is echoed under the cursor, a refused one with a bell.
char AskKey(Dialogue& dialogue, const std::string& choices, const ArgList& args,
            const std::string& accepted) {
  dialogue.display.line.StatusWidth = kPromptWidth;
  WriteMessage(dialogue.display, choices, args);
  uint8_t key;
  while (true) {
    key = WaitWholeKey(dialogue.dos);
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    // Catches Enter (13) and Escape (27) as well as extended keys, which arrive as 0.
    if (key < ' ') key = kRefusedEcho;
    // The backspace puts the cursor back on the echoed character, so the next key overwrites it.
    WriteMessage(dialogue.display, "%c\\b", {static_cast<char>(key)});
    if (key != kRefusedEcho && accepted.find(static_cast<char>(key)) != std::string::npos) break;
    WriteMessage(dialogue.display, "\\g");
  }
  if (dialogue.values.options.fullScreen) {
    ClearPromptLines(dialogue.display);
  } else {
    WriteMessage(dialogue.display, "\\n");
  }
  return static_cast<char>(key);
}

}  // namespace

bool KeyPressed(platform::Dos& dos) { return dos.InputStatus(); }

uint8_t ReadKey(platform::Dos& dos) { return dos.ReadKey(); }

uint8_t WaitKey(platform::Dos& dos) {
  // DOS flushes its file buffers on a disk reset, so this is done before a wait of unknown length.
  dos.DiskReset();
  // The idle call gives the processor back between looks.
  while (!KeyPressed(dos)) dos.Idle();
  return ReadKey(dos);
}

std::string ReadAnswerLine(platform::Dos& dos, size_t max_length) {
  dos.DiskReset();
  return dos.ReadLine(max_length);
}

char AskYesNo(Dialogue& dialogue) {
  std::string open = "(";
  return AskKey(dialogue, " %sY/N)? ", {open}, kAcceptYesNo);
}

char AskDiskFullKey(Dialogue& dialogue) {
  return AskKey(dialogue, " (?/Y/N/F/D)? ", NoArgs, kAcceptDiskFull);
}

char AskOverwriteKey(Dialogue& dialogue) {
  return AskKey(dialogue, " (?/Y/N/A/U)? ", NoArgs, kAcceptOverwrite);
}

// Any key ends the pause, extended ones included. Only kErased starts with a capital 'P' and wipes
// its own line; the other kinds begin with 'p', to continue text already written.
void PressAnyKey(Dialogue& dialogue, const std::string& text, KeyPause end) {
  const bool pause = end == KeyPause::kErased;
  dialogue.display.line.StatusWidth = kPromptWidth;
  WriteMessage(dialogue.display, "%cress any key to %s", {pause ? 'P' : 'p', text});
  WaitWholeKey(dialogue.dos);
  if (pause) {
    std::string blanks = CharString(' ', text.size());
    // The 17 spaces cover "Press any key to " and the blanks cover the text; the last return puts
    // the cursor at the line start.
    WriteMessage(dialogue.display, "\\r                 %1#%s\\r", {'P', blanks});
  } else if (end == KeyPause::kSentence && dialogue.values.options.fullScreen) {
    ClearPromptLines(dialogue.display);
  } else {
    WriteMessage(dialogue.display, "\\n");
  }
}

// The answer stays unset while '?' is pressed, so the loop ends only on one of the four real
// choices.
OverwriteAnswer ConfirmOverwrite(Dialogue& dialogue, const std::string& file_name) {
  const bool fullScreen = dialogue.values.options.fullScreen;
  if (fullScreen) {
    ToMessageRow(dialogue.display, 0);
  } else {
    NewLine(dialogue.display);
  }
  WriteMessage(dialogue.display, "\\gFile exists (%s)\\n", {file_name});
  std::optional<OverwriteAnswer> answer;
  while (!answer) {
    if (fullScreen) ToMessageRow(dialogue.display, 1);
    WriteMessage(dialogue.display, "Overwrite destination");
    // Runs on each pass before a key is read, whereas RestoreScreen below runs once, after the
    // answer.
    if (fullScreen) RefreshSavedScreen(dialogue.display);
    switch (AskOverwriteKey(dialogue)) {
      case 'Y':
        answer = OverwriteAnswer::kOverwrite;
        break;
      case 'N':
        answer = OverwriteAnswer::kLeave;
        break;
      case 'A':
        answer = OverwriteAnswer::kOverwriteAll;
        break;
      case 'U':
        answer = OverwriteAnswer::kUpdateAll;
        break;
      // A letter added to kAcceptOverwrite without a case here would show the help.
      default:  // '?'
        if (fullScreen) {
          ToMessageRow(dialogue.display, 0);
        } else {
          WriteMessage(dialogue.display, "\\n");
        }
        for (const std::string& line : kOverwriteHelp)
          WriteMessage(dialogue.display, line, {file_name});
        // Holds the help on the screen, because the next pass writes the question again at message
        // row 1.
        if (fullScreen) PressAnyKey(dialogue, "continue", KeyPause::kErased);
    }
  }
  if (fullScreen) {
    RestoreScreen(dialogue.display);
    ClearPromptLines(dialogue.display);
  }
  return *answer;
}

}  // namespace frx
