// DOS path rules of the emulated DOS: drive letters, "\" and "/" as
// separators, "." and "..", resolution against a drive's current directory,
// and 8.3 names (upper case, search wildcards in the column sense).
#pragma once

#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/volume.h"

namespace frx::platform {

// A DOS path split at its separators, before resolution.
struct ParsedPath {
  char drive = 0;                  // upper-case letter; 0 when none was given
  bool absolute = false;           // begins at the root ("\", "/")
  std::vector<std::string> parts;  // the raw components, in order
  bool trailingSeparator = false;  // ends in a separator ("C:\DIR\")
};

// Splits a path. False when the text cannot be a path (empty, a drive
// specification that is not a letter and colon, or an empty component
// between two separators).
bool ParseDosPath(const std::string& text, ParsedPath& parsed);

// Resolves the parts against current_dir (ignored for an absolute path):
// "." stays, ".." goes up and stays at the root, every other part becomes
// its 8.3 form (see Normalize83). Wildcards are allowed only in the last
// part and only when wildcards_in_last is set. kPathNotFound when a
// directory part is not a valid name, kFileNotFound when the last is not.
DosError ResolveParts(const ParsedPath& parsed, const VolumePath& current_dir,
                      bool wildcards_in_last, VolumePath& result);

// "C:\DIR\FILE.TXT" (the root is "C:\").
std::string FormatDosPath(char drive, const VolumePath& components);
// The components joined with backslashes, without drive or leading one.
std::string JoinComponents(const VolumePath& components);

// a-z become A-Z; no other byte changes.
std::string UpperAscii(const std::string& text);

// Whether the text is an 8.3 name as stored: upper case, a name part of 1-8
// characters, optionally a dot and an extension of 1-3, no character DOS
// refuses in names; '*' and '?' only when wildcards is set.
bool IsValid83(const std::string& name, bool wildcards);
// Whether an 8.3 name (upper case) names a DOS device (CON, NUL, AUX, PRN,
// COM1-COM4, LPT1-LPT3, CLOCK$), with or without an extension: DOS opens
// the device under such a name, never a file.
bool IsDeviceName(const std::string& name);

// Brings a name as a program gives it to its stored form: upper case, the
// name part cut to 8 and the extension to 3 characters as DOS does, a
// trailing dot dropped. False when no 8.3 name results.
bool Normalize83(const std::string& component, bool wildcards, std::string& name);

// The 11 columns of a directory entry name ("README  TXT"); a '*' fills the
// rest of its part with '?'. "." and ".." keep their dots in the name part.
std::string FcbForm(const std::string& name);

// A search match: column by column, '?' matches any character (a blank
// too), everything else itself. So "*" finds only names without extension
// and "?.TXT" finds A.TXT but not AB.TXT.
bool Matches83(const std::string& name, const std::string& pattern);

// A pattern with its stars written as question marks in 8.3 form
// ("*.*" gives "????????.???").
std::string ExpandPattern(const std::string& pattern);

}  // namespace frx::platform
