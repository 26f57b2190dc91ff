#include "dialogue/prompts.h"

#include <chrono>
#include <thread>
#include <vector>

#include "display/formatter.h"
#include "driver/run.h"
#include "support/text.h"

namespace frx {

namespace {

constexpr uint16_t kPromptWidth = 255;  // a prompt stands on the line
constexpr uint8_t kRefusedEcho = 255;   // what a control key echoes as
constexpr uint8_t kExtendedKey = 0;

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

void Write(Run& run, const std::string& format, const ArgList& args = NoArgs) {
  WriteFormatted(run, platform::kStdErr, format, args);
}

// A key with an extended key's scan code dropped (the key stays 0).
uint8_t WaitWholeKey(Run& run) {
  uint8_t key = WaitKey(run);
  if (key == kExtendedKey) ReadKey(run);
  return key;
}

// Writes the choice list, then reads keys until one of accepted comes;
// every key is echoed under the cursor, a refused one with a bell.
char AskKey(Run& run, const std::string& choices, const ArgList& args,
            const std::string& accepted) {
  run.line.StatusWidth = kPromptWidth;
  Write(run, choices, args);
  uint8_t key;
  while (true) {
    key = WaitWholeKey(run);
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    if (key < ' ') key = kRefusedEcho;
    Write(run, "%c\\b", {static_cast<char>(key)});
    if (key != kRefusedEcho && accepted.find(static_cast<char>(key)) != std::string::npos) break;
    Write(run, "\\g");
  }
  if (run.options.fullScreen) {
    ClearPromptLines(run);
  } else {
    Write(run, "\\n");
  }
  return static_cast<char>(key);
}

// Full-screen mode: puts the cursor at column 1 of a message row.
void ToMessageRow(Run& run, int below) { SetCursor(run, 1, run.MessageRow + below); }

}  // namespace

bool KeyPressed(Run& run) { return run.dos().InputStatus(); }

uint8_t ReadKey(Run& run) { return run.dos().ReadKey(); }

uint8_t WaitKey(Run& run) {
  // Polling gives the processor back between looks, as an idle DOS does.
  while (!KeyPressed(run)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ReadKey(run);
}

char AskYesNo(Run& run) {
  std::string open = "(";
  return AskKey(run, " %sY/N)? ", {open}, kAcceptYesNo);
}

char AskDiskFullKey(Run& run) { return AskKey(run, " (?/Y/N/F/D)? ", NoArgs, kAcceptDiskFull); }

char AskOverwriteKey(Run& run) { return AskKey(run, " (?/Y/N/A/U)? ", NoArgs, kAcceptOverwrite); }

void PressAnyKey(Run& run, const std::string& text, bool pause) {
  run.line.StatusWidth = kPromptWidth;
  Write(run, "%cress any key to %s", {pause ? 'P' : 'p', text});
  WaitWholeKey(run);
  if (pause) {
    std::string blanks = CharString(' ', text.size());
    Write(run, "\\r                 %1#%s\\r", {'P', blanks});
  } else if (run.options.fullScreen) {
    ClearPromptLines(run);
  } else {
    Write(run, "\\n");
  }
}

int ConfirmOverwrite(Run& run, const std::string& file_name, bool destination_older) {
  bool fullScreen = run.options.fullScreen;
  if (fullScreen) {
    ToMessageRow(run, 0);
  } else {
    NewLine(run);
  }
  Write(run, "\\gFile exists (%s)\\n", {file_name});
  int result = -1;
  while (result < 0) {
    if (fullScreen) ToMessageRow(run, 1);
    Write(run, "Overwrite destination");
    if (fullScreen) RefreshSavedScreen(run);
    switch (AskOverwriteKey(run)) {
      case 'Y':
        result = 0;
        break;
      case 'N':
        result = 1;
        break;
      case 'A':
        run.options.overwrite = true;
        result = 0;
        break;
      case 'U':
        run.options.update = true;
        result = destination_older ? 0 : 1;
        break;
      default:  // '?'
        if (fullScreen) {
          ToMessageRow(run, 0);
        } else {
          Write(run, "\\n");
        }
        for (const std::string& line : kOverwriteHelp) Write(run, line, {file_name});
        if (fullScreen) PressAnyKey(run, "continue", true);
    }
  }
  if (fullScreen) {
    RestoreScreen(run);
    ClearPromptLines(run);
  }
  return result;
}

void ClearStatusLine(Run& run) {
  ConsoleLine& line = run.line;
  if (line.StatusWidth > 0) {
    if (line.StatusErasable) {
      // Written in three parts: a full-width erase is longer than one
      // formatted line, and neither a blank nor the closing carriage
      // return may be cut off.
      std::string blanks = CharString(' ', line.StatusWidth & 0xFF);
      Write(run, "\\r");
      Write(run, "%s", {blanks});
      Write(run, "\\r");
    } else {
      Write(run, "\\n");
    }
  }
  line.StatusWidth = 0;
}

void NewLine(Run& run) {
  if (run.line.StatusWidth != kPromptWidth) ClearStatusLine(run);
  Write(run, "\\n");
  run.line.StatusWidth = 0;
}

void ClearPromptLines(Run& run) {
  ToMessageRow(run, 0);
  FillRect(run, 1, run.MessageRow, run.screen.ScreenColumns, run.MessageRow + 1, ' ',
           run.ScreenAttribute);
}

void SaveScreen(Run& run) {
  ConsoleLine& line = run.line;
  GetCursor(run, line.savedColumn, line.savedRow);
  if (!SaveRect(run, 1, 1, run.screen.ScreenColumns, run.screen.ScreenRows, line.savedCells)) {
    line.savedCells.reset();
  }
}

void RefreshSavedScreen(Run& run) {
  if (!run.line.savedCells) SaveScreen(run);
  RestoreScreen(run);
  SaveScreen(run);
}

void RestoreScreen(Run& run) {
  ConsoleLine& line = run.line;
  SetCursor(run, line.savedColumn, line.savedRow);
  if (line.savedCells) {
    RestoreRect(run, 1, 1, run.screen.ScreenColumns, run.screen.ScreenRows, line.savedCells);
  }
  line.savedCells.reset();
}

}  // namespace frx
