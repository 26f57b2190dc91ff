// Text and path utilities: pure text operations on byte strings of at most
// 255 characters, and DOS path operations over the DOS services.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace frx {

using Text = std::string;

constexpr size_t kMaxText = 255;
constexpr size_t kMaxPath = 79;
constexpr size_t kMaxDirPath = 67;
constexpr size_t kMaxName = 12;

// A set of byte values; the sets callers pass are kBlanks and kSpace.
using CharSet = std::string;
inline const CharSet kBlanks = std::string("\t ");
inline const CharSet kSpace = std::string(" ");

// The text cut to at most n characters.
Text Cut(const Text& text, size_t n);

// --- text operations ---
Text PadRight(const Text& text, size_t width, char fill);
Text FitRight(const Text& text, size_t width, char fill);
Text RightPart(const Text& text, size_t count);
Text CharString(char c, size_t count);
Text StripLeading(const Text& text, char c);
Text StripTrailing(const Text& text, char c);
Text StripChar(const Text& text, char c);
Text UpperCase(const Text& text);
Text DeleteChars(const Text& text, const CharSet& set);
Text TrimLeftSet(const Text& text, const CharSet& set);
Text TrimRightSet(const Text& text, const CharSet& set);
Text TrimSet(const Text& text, const CharSet& set);
Text NumberText(int32_t value);
// 1-based position of the last occurrence, 0 when none.
size_t LastPos(const Text& needle, const Text& text);
bool ContainsAnyChar(const Text& text, const Text& chars);

// --- 8.3 name patterns ---
Text NamePattern(const Text& name);
bool NameMatches(const Text& name, const Text& pattern);

// --- directory texts ---
Text DirWithSlash(const Text& directory);
Text DirWithoutSlash(const Text& directory);

// --- path operations over DOS ---
// The full form of a path (drive, colon, root-based upper-case directory,
// "." and ".." resolved) as the system expands it; empty when it cannot.
Text FullPath(platform::Dos& dos, const Text& path);
Text UniqueFileName(platform::Dos& dos, const Text& path);
Text TrueName(platform::Dos& dos, const Text& path);
// Creates every missing level; answers the DOS result code (0 success).
platform::DosError MakeDirPath(platform::Dos& dos, const Text& directory);
bool FileExists(platform::Dos& dos, const Text& path);
bool DriveSelectable(platform::Dos& dos, char letter);
bool DirExists(platform::Dos& dos, const Text& path);

}  // namespace frx
