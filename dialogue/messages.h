// Error codes, their message texts, and the error displays.
#pragma once

#include <cstdint>
#include <string>

namespace frx {

struct Dialogue;

// The message text of an error code ("Unknown error #N" when unlisted).
std::string MessageText(int16_t code);
// Shows "\gFatal Error: text (context)\n" and records exit code 4 if none.
void ShowError(Dialogue& dialogue, int16_t code, const std::string& context);
// Shows a list error ("\gFatal Error: text\n") and records exit code 4.
void ShowListError(Dialogue& dialogue, int16_t code);

}  // namespace frx
