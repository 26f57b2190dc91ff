/*
 * Writes the banner and then a fixed table of command descriptions to standard output, one entry
 * at a time. ShowHelp turns the form of each entry into a line with arguments, a line without them
 * or a wait for a key. Whether the waits take place is settled once, before the first table line,
 * by asking DOS what standard output is connected to. The commands are shown with the switch
 * character of the current run.
 */
#include "driver/help.h"

#include "dialogue/dialogue.h"
#include "dialogue/prompts.h"
#include "display/formatter.h"
#include "driver/banner.h"

namespace frx {
namespace {

// How a help line is written: with the switch character in slot 0 (every
// "%c" and "%0#%c" prints it), as plain text, or a pause between pages.
enum class HelpForm { kWithArgs, kPlain, kPause };

// One step of the help screen. The steps run in table order, so a page break is an entry of its
// own between two lines.
struct HelpLine {
  HelpForm form;
  // Null for kPause; such an entry must not reach WriteHelpLine.
  const char* text;
};

// The doubled backslashes leave a backslash and a letter in the stored text, so a line end reaches
// WriteHelpLine as two characters. A kPlain entry is written without arguments and must not
// contain %c; a kWithArgs entry may do without one, as the continuation lines show. Later uses in
// one line need %0# to return to slot 0: with '/' the line for O names /O, /OV and /AMD. A command
// added here also needs an entry in kCommands or kBoundSwitches to be accepted.
const HelpLine kHelpLines[] = {
    {HelpForm::kWithArgs,
     "\\nFERRY [commands] source [source] ... [source] [dest] [commands]\\n\\n"},
    {HelpForm::kPlain, "File selection commands\\n"},
    {HelpForm::kWithArgs,
     "  %cA        Copies files with the archive attribute set, doesn't change the\\n"},
    {HelpForm::kWithArgs, "            attribute (update)  (XCOPY)\\n"},
    {HelpForm::kWithArgs,
     "  %cM        Copies files with the archive attribute set, turns off the archive\\n"},
    {HelpForm::kWithArgs, "            attribute (backup)  (XCOPY)\\n"},
    {HelpForm::kWithArgs, "  %cX:attr   Excludes files with attributes set as described\\n"},
    {HelpForm::kWithArgs, "  %cI:attr   Includes files with attributes set or not as described\\n"},
    {HelpForm::kWithArgs, "  %cXF:list  List of wildcards to exclude (e.g., *.EXE;*.COM)\\n"},
    {HelpForm::kWithArgs, "  %cIF:list  List of wildcards to include after exclude\\n"},
    {HelpForm::kWithArgs,
     "  %cD:date   Copies files changed on or after the specified date  (XCOPY)\\n"},
    {HelpForm::kWithArgs,
     "  %cB:date   Copies files changed on or before the specified date\\n\\n"},
    {HelpForm::kPlain, "Destination optimization commands\\n"},
    {HelpForm::kWithArgs,
     "  %cF  Fill destination with best combination of source files (automatically\\n"},
    {HelpForm::kWithArgs, "      combines %cL on enable, disable won't)\\n"},
    {HelpForm::kWithArgs, "  %cL  List files that weren't copied\\n\\n"},
    {HelpForm::kPause, nullptr},
    {HelpForm::kPlain, "Directory structure commands\\n"},
    {HelpForm::kWithArgs,
     "  %cS     Copies directories and subdirectories if not empty  (XCOPY)\\n"},
    {HelpForm::kWithArgs, "  %cE     Copy empty subdirectories also (use with %0#%cS)  (XCOPY)\\n"},
    {HelpForm::kWithArgs, "  %cC     Copy volume label also (use with %0#%cS)\\n"},
    {HelpForm::kWithArgs, "  %cFORM  Prompts you to run a format program for the destination\\n"},
    {HelpForm::kWithArgs,
     "  %cDC    Combines %0#%cS\\l %0#%cE\\l %0#%cC\\l %0#%cW\\l %0#%cSW\\l and %0#%cFORM (like "
     "DISKCOPY)\\n\\n"},
    {HelpForm::kPlain, "Automation commands\\n"},
    {HelpForm::kWithArgs, "  %cO    Full destination overwrite (combines %0#%cOV and %0#%cAMD)\\n"},
    {HelpForm::kWithArgs, "  %cU    Full destination update (combines %0#%cUP and %0#%cAMD)\\n"},
    {HelpForm::kWithArgs, "  %cOV   Overwrite destination files always\\n"},
    {HelpForm::kWithArgs,
     "  %cUP   Update destination files always (overwrite if newer else skip)\\n"},
    {HelpForm::kWithArgs, "  %cAMD  Always make destination directory\\n"},
    {HelpForm::kWithArgs, "  %cNMD  Never make destination directory\\n\\n"},
    {HelpForm::kPlain, "Display commands\\n"},
    {HelpForm::kWithArgs, "  %cH    Helpful display (extra information)\\n"},
    {HelpForm::kWithArgs, "  %cQ    Quiet mode (sparse display\\l has priority over %0#%cH)\\n"},
    {HelpForm::kWithArgs, "  %cMEM  Always show memory available (like %0#%cH)\\n"},
    {HelpForm::kWithArgs,
     "  %cFS   Engage full-screen direct-write display mode (engages %0#%cH)\\n"},
    {HelpForm::kPlain, "\\n"},
    {HelpForm::kPause, nullptr},
    {HelpForm::kPlain, "Prompting commands\\n"},
    {HelpForm::kWithArgs,
     "  %cP  Prompts you before reading or erasing each source file  (XCOPY)\\n"},
    {HelpForm::kWithArgs, "  %cW  Prompts you to press a key before copying  (XCOPY)\\n\\n"},
    {HelpForm::kPlain, "Miscellaenous commands\\n"},
    {HelpForm::kWithArgs, "  %cMV         Moves files as fast as possible\\n"},
    {HelpForm::kWithArgs,
     "  %cSW[:size]  Sets up virtual memory swap file in directory specified by\\n"},
    {HelpForm::kWithArgs,
     "              TEMP environment variable. Size defaults to 4096 (4 megabytes)\\n"},
    {HelpForm::kWithArgs, "  %cV          Verifies each new file  (XCOPY)\\n"},
    {HelpForm::kWithArgs, "  %cMD         Write files to multiple destinations\\n"},
    {HelpForm::kWithArgs, "  %cWIN        Pretend to be Windows to salvage more memory\\n"},
};

// The pages wait for a key only where someone reads them: written to a
// file or a pipe, the help is written whole.
bool OutputIsConsole(platform::Dos& dos) {
  // The bits are looked at only after the call reports kNone, so a failed query counts as no
  // console and the help runs through without waiting.
  uint16_t info = 0;
  // Both bits are needed: DOS reports NUL or a printer as a device too, and help sent there should
  // not stop for a key.
  return dos.IoctlDeviceInfo(platform::kStdOut, info) == platform::dos_error::kNone &&
         (info & platform::device_info::kIsDevice) != 0 &&
         (info & platform::device_info::kConsoleOutput) != 0;
}

}  // namespace

// The error paths print the same banner to standard error; here it goes to standard output, so
// redirected help takes its banner along.
void ShowHelp(Dialogue& dialogue) {
  Output& output = dialogue.display.output;
  PrintBanner(output, platform::kStdOut, dialogue.values.SwitchChar);
  const ArgList switch_char{dialogue.values.SwitchChar};
  // Asked once before the loop, so both pauses are treated alike.
  const bool pause = OutputIsConsole(dialogue.dos);
  for (const HelpLine& line : kHelpLines) {
    switch (line.form) {
      case HelpForm::kWithArgs:
        WriteHelpLine(output, line.text, switch_char);
        break;
      case HelpForm::kPlain:
        WriteHelpLine(output, line.text);
        break;
      case HelpForm::kPause:
        // Without a console the entry does nothing: neither the prompt nor the wait takes place.
        if (pause) PressAnyKey(dialogue, "continue", KeyPause::kErased);
        break;
    }
  }
}

}  // namespace frx
