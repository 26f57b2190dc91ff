// How the engine's phases write their messages and where their questions
// begin.
#pragma once

#include <string>

#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "engine/engine.h"

namespace frx {

// One message to standard error.
inline void Write(Engine& engine, const std::string& format, const ArgList& args = NoArgs) {
  WriteFormatted(engine.display().output, platform::kStdErr, format, args);
}

// Where a question or message begins: column 1 of the message row in
// full-screen mode, else a clean line (a new one, or the status line
// cleared).
inline void ToMessagePlace(Engine& engine, bool new_line = true) {
  if (engine.options().fullScreen) {
    SetCursor(engine.display().screen, 1, engine.display().layout.MessageRow);
  } else if (new_line) {
    NewLine(engine.display());
  } else {
    ClearStatusLine(engine.display());
  }
}

}  // namespace frx
