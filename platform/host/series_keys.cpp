#include "platform/host/series_keys.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/dos.h"
#include "platform/host/series_volume.h"

namespace frx::platform {
namespace {

constexpr int kExtendedKey = 0;
constexpr uint16_t kCharacterMask = 0xFF;
// How the program asks for a new disk (the choice list ends it), and the
// message before it, which names what did not fit (a path on the drive).
constexpr char kQuestionEnd[] = "is a new disk available (?/Y/N/F/D)? ";
constexpr char kFullMessage[] = "Insufficient disk space (";
// Rows above the question that may hold the message (a long path wraps).
constexpr int kMessageRows = 4;
constexpr char kBell[] = "\a";
constexpr char kAnswer = 'Y';

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

SeriesKeys::SeriesKeys(Console& console, Bios& bios, std::vector<SeriesDriveRef> drives,
                       bool automatic)
    : console_(console), bios_(bios), drives_(std::move(drives)), automatic_(automatic) {}

void SeriesKeys::Write(uint16_t handle, const uint8_t* bytes, size_t count) {
  console_.Write(handle, bytes, count);
}

bool SeriesKeys::KeyReady() {
  if (!pending_.empty() || AnswerQuestion()) return true;
  while (console_.KeyReady()) {
    if (TakeKey()) return true;
  }
  return false;
}

void SeriesKeys::Idle() {
  if (pending_.empty()) console_.Idle();
}

int SeriesKeys::ReadKey() {
  if (pending_.empty() && !AnswerQuestion()) {
    while (!TakeKey()) {
    }
  }
  const int key = pending_.front();
  pending_.pop_front();
  return key;
}

bool SeriesKeys::ReadLine(std::string& line, size_t max_length) {
  // Keys already taken from the console start the line.
  std::string start;
  while (!pending_.empty()) {
    const int key = pending_.front();
    pending_.pop_front();
    if (key == '\r' || key == '\n') {
      line = start;
      return true;
    }
    if (key >= 0) start += static_cast<char>(key);
  }
  std::string rest;
  const bool got = console_.ReadLine(rest, max_length);
  line = (start + rest).substr(0, max_length);
  return got || !start.empty();
}

bool SeriesKeys::IsTerminal(uint16_t handle) { return console_.IsTerminal(handle); }

bool SeriesKeys::TakeKey() {
  const int key = console_.ReadKey();
  if (key != kExtendedKey || drives_.empty()) {
    pending_.push_back(key);
    return true;
  }
  const int scan = console_.ReadKey();
  if (scan != kDiskChangeScanCode) {
    pending_.push_back(key);
    pending_.push_back(scan);
    return true;
  }
  SeriesVolume* volume = DriveShown();
  // A diskette that holds nothing stays: it is the new one already.
  if (volume == nullptr || volume->Empty()) {
    Say(kBell);
  } else {
    Change(*volume);
  }
  return false;
}

bool SeriesKeys::AnswerQuestion() {
  if (!automatic_ || drives_.empty()) return false;
  uint8_t row = 0;
  uint8_t column = 0;
  bios_.GetCursorPosition(0, row, column);
  if (row == leftRow_ && column == leftColumn_) return false;
  leftRow_ = leftColumn_ = -1;
  if (!EndsWith(TextBeforeCursor(1), kQuestionEnd)) return false;
  SeriesVolume* volume = DriveShown();
  // What did not fit on an empty diskette fits on no new one: the user
  // decides (another size with F, or N).
  if (volume == nullptr || volume->Empty() || !Change(*volume)) {
    leftRow_ = row;
    leftColumn_ = column;
    return false;
  }
  pending_.push_back(kAnswer);
  return true;
}

std::string SeriesKeys::TextBeforeCursor(int rows_before) {
  uint8_t row = 0;
  uint8_t column = 0;
  bios_.GetCursorPosition(0, row, column);
  const int columns = bios_.GetVideoMode().columns;
  const int first = std::max(0, row - rows_before);
  const uint32_t count = static_cast<uint32_t>((row - first) * columns + column);
  std::vector<uint16_t> cells(count);
  bios_.ReadVideo(kColourVideoSegment, static_cast<uint32_t>(first * columns * 2), cells.data(),
                  count);
  std::string text;
  for (uint16_t cell : cells) text += static_cast<char>(cell & kCharacterMask);
  return text;
}

SeriesVolume* SeriesKeys::DriveShown() {
  const std::string text = TextBeforeCursor(kMessageRows);
  const size_t at = text.rfind(kFullMessage);
  const size_t letter = at + sizeof kFullMessage - 1;
  if (at != std::string::npos && letter + 1 < text.size() && text[letter + 1] == ':') {
    for (const SeriesDriveRef& drive : drives_) {
      if (drive.letter == std::toupper(static_cast<unsigned char>(text[letter]))) {
        return drive.volume;
      }
    }
    return nullptr;  // a drive of another kind
  }
  return drives_.front().volume;
}

bool SeriesKeys::Change(SeriesVolume& volume) {
  const std::string problem = volume.Change();
  if (!problem.empty()) Say("\r\nFRX: " + problem + "\r\n");
  return problem.empty();
}

void SeriesKeys::Say(const std::string& text) {
  console_.Write(kStdErr, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace frx::platform
