#include "display/console_line.h"

#include <string>

#include "display/display.h"
#include "display/status.h"
#include "support/text.h"

namespace frx {

void WriteMessage(Display& display, const std::string& format, const ArgList& args) {
  WriteFormatted(display.output, platform::kStdErr, format, args);
}

void ToMessagePlace(Display& display, bool new_line) {
  if (display.values.options.fullScreen) {
    ToMessageRow(display, 0);
  } else if (new_line) {
    NewLine(display);
  } else {
    ClearStatusLine(display);
  }
}

void ToMessageRow(Display& display, int below) {
  SetCursor(display.screen, 1, display.layout.MessageRow + below);
}

void ClearStatusLine(Display& display) {
  ConsoleLine& line = display.line;
  if (display.values.options.fullScreen) {
    // The status text stands in the file list, not on the console line,
    // where a line end would scroll the fixed layout away from its rows:
    // the list's line is ended instead.
    if (line.StatusWidth > 0) NextListLine(display);
  } else if (line.StatusWidth > 0) {
    if (line.StatusErasable) {
      EraseStatusText(display);
    } else {
      WriteMessage(display, "\\n");
    }
  }
  line.StatusWidth = 0;
}

void EraseStatusText(Display& display) {
  // Written in three parts: a full-width erase is longer than one
  // formatted line, and neither a blank nor the closing carriage return
  // may be cut off.
  const std::string blanks = CharString(' ', display.line.StatusWidth & 0xFF);
  WriteMessage(display, "\\r");
  WriteMessage(display, "%s", {blanks});
  WriteMessage(display, "\\r");
}

void NewLine(Display& display) {
  // In full-screen mode messages have rows of their own.
  if (display.values.options.fullScreen) return ClearStatusLine(display);
  if (display.line.StatusWidth != kPromptWidth) ClearStatusLine(display);
  WriteMessage(display, "\\n");
  display.line.StatusWidth = 0;
}

void ClearPromptLines(Display& display) {
  const ScreenLayout& layout = display.layout;
  SetCursor(display.screen, 1, layout.MessageRow);
  FillRect(display.screen, 1, layout.MessageRow, display.screen.state.ScreenColumns,
           layout.MessageRow + 1, ' ', layout.ScreenAttribute);
}

void SaveScreen(Display& display) {
  ConsoleLine& line = display.line;
  Screen& screen = display.screen;
  GetCursor(screen, line.savedColumn, line.savedRow);
  if (!SaveRect(screen, display.runtime, 1, 1, screen.state.ScreenColumns, screen.state.ScreenRows,
                line.savedCells)) {
    line.savedCells.reset();
  }
}

void RefreshSavedScreen(Display& display) {
  if (!display.line.savedCells) SaveScreen(display);
  RestoreScreen(display);
  SaveScreen(display);
}

void RestoreScreen(Display& display) {
  ConsoleLine& line = display.line;
  Screen& screen = display.screen;
  SetCursor(screen, line.savedColumn, line.savedRow);
  if (line.savedCells) {
    RestoreRect(screen, 1, 1, screen.state.ScreenColumns, screen.state.ScreenRows, line.savedCells);
  }
  line.savedCells.reset();
}

}  // namespace frx
