// Prompts and key input: one-key questions, pauses and the overwrite
// dialogue.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace frx {

struct Dialogue;

// --- key input (standard input, no echo) ---
// True when a character is waiting.
bool KeyPressed(platform::Dos& dos);
// The next character; 0 introduces an extended key whose scan code follows.
uint8_t ReadKey(platform::Dos& dos);
// Waits until a character is waiting, then reads it.
uint8_t WaitKey(platform::Dos& dos);

// --- one-key questions: the accepted key, upper case ---
char AskYesNo(Dialogue& dialogue);         // 'Y' or 'N'
char AskDiskFullKey(Dialogue& dialogue);   // '?', 'Y', 'N', 'F' or 'D'
char AskOverwriteKey(Dialogue& dialogue);  // '?', 'Y', 'N', 'A' or 'U'

// "Press any key to <text>" and waits for a key. With pause set the line
// is erased afterwards; without it the text continues the caller's sentence
// ("...and press any key to <text>") and the line is ended.
void PressAnyKey(Dialogue& dialogue, const std::string& text, bool pause);

// Asks whether an existing destination file is to be overwritten: 0 to
// overwrite, 1 to leave it. The answers A and U switch on overwrite or
// update for the rest of the run; with U the file is overwritten only when
// destination_older is set.
int ConfirmOverwrite(Dialogue& dialogue, const std::string& file_name, bool destination_older);

}  // namespace frx
