// Prompts and key input: one-key questions, pauses, the overwrite dialogue
// and the console-line state shared with the status display.
#pragma once

#include <cstdint>
#include <string>

#include "display/screen.h"

namespace frx {

struct Run;

struct ConsoleLine {
  uint16_t StatusWidth = 0;  // 0 nothing, 1-254 transient text, 255 must stay
  bool StatusErasable = false;
  // Full-screen mode: the saved screen copy (empty when none is held) and
  // the cursor recorded with it.
  SavedCells savedCells;
  int savedColumn = 1;
  int savedRow = 1;
};

// --- key input (standard input, no echo) ---
// True when a character is waiting.
bool KeyPressed(Run& run);
// The next character; 0 introduces an extended key whose scan code follows.
uint8_t ReadKey(Run& run);
// Waits until a character is waiting, then reads it.
uint8_t WaitKey(Run& run);

// --- one-key questions: the accepted key, upper case ---
char AskYesNo(Run& run);         // 'Y' or 'N'
char AskDiskFullKey(Run& run);   // '?', 'Y', 'N', 'F' or 'D'
char AskOverwriteKey(Run& run);  // '?', 'Y', 'N', 'A' or 'U'

// "Press any key to <text>" and waits for a key. With pause set the line
// is erased afterwards; without it the text continues the caller's sentence
// ("...and press any key to <text>") and the line is ended.
void PressAnyKey(Run& run, const std::string& text, bool pause);

// Asks whether an existing destination file is to be overwritten: 0 to
// overwrite, 1 to leave it. The answers A and U switch on overwrite or
// update for the rest of the run; with U the file is overwritten only when
// destination_older is set.
int ConfirmOverwrite(Run& run, const std::string& file_name, bool destination_older);

// Ends or erases a transient status text on the current line.
void ClearStatusLine(Run& run);
// Ends the line the status display holds, so the next text starts on a
// clean line.
void NewLine(Run& run);

// --- full-screen mode ---
// Blanks the two message rows and puts the cursor at column 1 of MessageRow.
void ClearPromptLines(Run& run);
// Records the cursor and saves the whole screen (no copy when memory is short).
void SaveScreen(Run& run);
// Puts the cursor back and writes the saved copy back, if one is held.
void RestoreScreen(Run& run);
// Before each pass of a repeated question: saves the screen if no copy is
// held, restores it, and saves it again, so every pass starts from the
// screen as it was before the first and a fresh copy is held.
void RefreshSavedScreen(Run& run);

}  // namespace frx
