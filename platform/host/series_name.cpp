/*
 * Splits a drive path with one number form into a prefix, a width and a suffix, and joins them
 * again into the path of a numbered image. ParseSeriesName does the split with FormLength and the
 * table of forms; Names checks a path by running its number back through PathOf.
 */
#include "platform/host/series_name.h"

#include <cctype>
#include <stdexcept>

namespace frx::platform {
namespace {

constexpr char kNumberForms[] = "%d, %02d or %03d";

struct NumberForm {
  const char* text;
  int width;
};
constexpr NumberForm kForms[] = {{"%d", 0}, {"%02d", 2}, {"%03d", 3}};

bool IsDigit(char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; }

// The length of a number form ("%", digits, "d") at text[at], 0 when none starts there.
size_t FormLength(const std::string& text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && IsDigit(text[end])) ++end;
  // For %02d at position 0, end stops at 3 and the length is 4.
  return end < text.size() && text[end] == 'd' ? end + 1 - at : 0;
}

}  // namespace

std::string SeriesName::PathOf(uint32_t number) const {
  std::string digits = std::to_string(number);
  // Width 2 turns 7 into 07 and leaves 100 as it is; width 0 never pads.
  if (digits.size() < static_cast<size_t>(width)) {
    digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  }
  return prefix + digits + suffix;
}

bool SeriesName::Names(const std::string& path) const {
  // At least one character must be left for the number, which also keeps the subtraction below
  // from wrapping around.
  if (path.size() <= prefix.size() + suffix.size()) return false;
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  if (path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string digits =
      path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  // At most five digits pass, so std::stoul cannot run out of range.
  if (digits.size() > std::to_string(kLastSeriesNumber).size()) return false;
  for (char ch : digits) {
    if (!IsDigit(ch)) return false;
  }
  // Refuses wrong padding: with width 2, 001 is read as 1, whose path has 01.
  return PathOf(static_cast<uint32_t>(std::stoul(digits))) == path;
}

std::optional<SeriesName> ParseSeriesName(const std::string& path) {
  std::optional<SeriesName> series;
  for (size_t at = 0; at < path.size(); ++at) {
    if (path[at] != '%') continue;
    if (at + 1 < path.size() && path[at + 1] == '%') {
      ++at;  // a percent sign of the name itself
      continue;
    }
    const size_t length = FormLength(path, at);
    if (length == 0) continue;
    const std::string form = path.substr(at, length);
    const NumberForm* known = nullptr;
    for (const NumberForm& candidate : kForms) {
      if (form == candidate.text) known = &candidate;
    }
    if (known == nullptr) {
      throw std::runtime_error("the image number " + form + " is none of " + kNumberForms);
    }
    if (series) throw std::runtime_error("a series of images has one number, not two");
    if (path.find('/', at) != std::string::npos) {
      throw std::runtime_error("the image number belongs in the file name, not a directory");
    }
    series = SeriesName{path.substr(0, at), known->width, path.substr(at + length)};
    // The loop's own ++at then lands on the first character after the form.
    at += length - 1;
  }
  return series;
}

}  // namespace frx::platform
