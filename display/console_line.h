// The console line that the status display and every dialogue share, and in
// full-screen mode the two message rows and a saved copy of the screen.
#pragma once

#include <cstdint>
#include <string>

#include "display/formatter.h"
#include "display/screen.h"

namespace frx {

struct Display;

// StatusWidth when a prompt or a message that must stay stands on the line.
constexpr uint16_t kPromptWidth = 255;

struct ConsoleLine {
  uint16_t StatusWidth = 0;  // 0 nothing, 1-254 transient text, 255 must stay
  bool StatusErasable = false;
  // Full-screen mode: the saved screen copy (empty when none is held) and
  // the cursor recorded with it.
  SavedCells savedCells;
  int savedColumn = 1;
  int savedRow = 1;
};

// --- messages ---
// One message to standard error, formatted with the country settings.
void WriteMessage(Display& display, const std::string& format, const ArgList& args = NoArgs);
// Where a message or question begins: column 1 of the message row in
// full-screen mode, else a clean line (a new one, or with new_line false
// the status line ended or erased).
void ToMessagePlace(Display& display, bool new_line = true);
// Full-screen mode: column 1 of the message row, or of the row that many
// rows below it (above it when negative).
void ToMessageRow(Display& display, int below);

// Ends or erases a transient status text on the current line (in
// full-screen mode, ends the file list's line).
void ClearStatusLine(Display& display);
// Erases the status text where it stands: a carriage return, StatusWidth
// blanks (its low byte) and a carriage return; StatusWidth is kept.
void EraseStatusText(Display& display);
// Ends the line the status display holds, so the next text starts on a
// clean line (in full-screen mode, where messages have rows of their own,
// only ends the file list's line).
void NewLine(Display& display);

// --- full-screen mode ---
// Blanks the two message rows and puts the cursor at column 1 of MessageRow.
void ClearPromptLines(Display& display);
// Records the cursor and saves the whole screen (no copy when memory is short).
void SaveScreen(Display& display);
// Puts the cursor back and writes the saved copy back, if one is held.
void RestoreScreen(Display& display);
// Before each pass of a repeated question: saves the screen if no copy is
// held, restores it, and saves it again, so every pass starts from the
// screen as it was before the first and a fresh copy is held.
void RefreshSavedScreen(Display& display);

}  // namespace frx
