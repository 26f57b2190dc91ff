// What runs of frx print, in the tests' notation ("\n" for CR LF, see
// Crlf): the banner, the evaluation, the status display on the console.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e.h"

namespace frx::e2e {

inline const std::string kBannerText =
    "Ferry Transfer Utility  Version 2.00-DPMI\n"
    "Use FRX /? for help and see documentation for disclaimers\n";
inline const std::string kDone = "\nDone copying.\n";

inline std::string CopyingLines(const std::vector<std::string>& sources, const std::string& dest) {
  std::string text = kBannerText + "\n";
  for (const std::string& source : sources)
    text += "Copying " + source + " to " + dest + " . . .\n";
  return text;
}

inline std::string Totals(long long files, long long bytes) {
  char text[160];
  std::snprintf(text, sizeof text,
                "  Total Count            Total Size    \n"
                "                           %10lld files      %10lld bytes\n",
                files, bytes);
  return text;
}

// Everything a run prints up to the end of its evaluation: the banner, a
// copying line per source, the header with the spinner's signs, the totals.
inline std::string Evaluation(const std::vector<std::string>& sources, const std::string& dest,
                              long long files, long long bytes, const std::string& signs = "/\b") {
  return CopyingLines(sources, dest) + "\nEvaluating source files:" + signs + Totals(files, bytes);
}

// The status display on the console: a bar line, the cursor left on its
// closing "]"; each change redraws the cells from the first (ten
// backspaces) with "O" for a full cell and " ", "." or "o" for a partial
// one.
inline std::string Bar(const std::string& word) { return word + " files [          ]\b"; }

inline std::string Cells(const std::string& shown) { return std::string(10, '\b') + shown; }

// A bar line with the cells it showed, one after the other.
inline std::string BarRun(const std::string& word, const std::vector<std::string>& shown) {
  std::string text = Bar(word);
  for (const std::string& cells : shown) text += Cells(cells);
  return text;
}

// The cells of the bar at each step from 1 to 30, and those of the steps
// from first to last.
inline const std::vector<std::string> kBarSteps = {
    ".         ", "o         ", "O         ", "O.        ", "Oo        ", "OO        ",
    "OO.       ", "OOo       ", "OOO       ", "OOO.      ", "OOOo      ", "OOOO      ",
    "OOOO.     ", "OOOOo     ", "OOOOO     ", "OOOOO.    ", "OOOOOo    ", "OOOOOO    ",
    "OOOOOO.   ", "OOOOOOo   ", "OOOOOOO   ", "OOOOOOO.  ", "OOOOOOOo  ", "OOOOOOOO  ",
    "OOOOOOOO. ", "OOOOOOOOo ", "OOOOOOOOO ", "OOOOOOOOO.", "OOOOOOOOOo", "OOOOOOOOOO"};

inline std::vector<std::string> Steps(int first, int last) {
  return {kBarSteps.begin() + (first - 1), kBarSteps.begin() + last};
}

// A status text erased where it stands; a bar of a seven-letter word is 26
// characters wide.
inline std::string Erased(size_t width) { return "\r" + std::string(width, ' ') + "\r"; }
inline const std::string kBarErased = Erased(26);

// A run's output with each reading bar, from its word to its erasure,
// shown as "[bar]": the bars' steps are the status display's own and
// tested there; what the dialogues print around them stays exact.
inline std::string BarsShown(const std::string& err) {
  const std::string start = "Reading files [";
  const std::string erased = Crlf(kBarErased);
  std::string text = err;
  size_t at = 0;
  while ((at = text.find(start, at)) != std::string::npos) {
    const size_t end = text.find(erased, at);
    if (end == std::string::npos) break;
    text.replace(at, end + erased.size() - at, "[bar]");
  }
  return text;
}

}  // namespace frx::e2e
