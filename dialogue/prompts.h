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
// Waits until a character is waiting, then reads it. What the drives hold
// back reaches their disks before the wait, while the diskettes asked
// about are still in their drives.
uint8_t WaitKey(platform::Dos& dos);
// A typed line of at most max_length characters, read as WaitKey waits.
std::string ReadAnswerLine(platform::Dos& dos, size_t max_length);

// --- one-key questions: the accepted key, upper case ---
char AskYesNo(Dialogue& dialogue);         // 'Y' or 'N'
char AskDiskFullKey(Dialogue& dialogue);   // '?', 'Y', 'N', 'F' or 'D'
char AskOverwriteKey(Dialogue& dialogue);  // '?', 'Y', 'N', 'A' or 'U'

// How "Press any key to <text>" ends once the key came: the line erased
// (a pause of its own), or the caller's sentence ("...and press any key to
// <text>") ended, on the message rows in full-screen mode or always with a
// line end.
enum class KeyPause { kErased, kSentence, kSentenceOnLine };

// "Press any key to <text>" and waits for a key, then ends as told.
void PressAnyKey(Dialogue& dialogue, const std::string& text, KeyPause end);

// The answers of the overwrite question: this file overwritten or left, or
// every file overwritten, or every file updated (overwritten only when the
// destination is older) from now on.
enum class OverwriteAnswer { kOverwrite, kLeave, kOverwriteAll, kUpdateAll };

// Asks whether an existing destination file is to be overwritten; the help
// text ('?') is shown and the question asked again until another answer
// comes.
OverwriteAnswer ConfirmOverwrite(Dialogue& dialogue, const std::string& file_name);

}  // namespace frx
