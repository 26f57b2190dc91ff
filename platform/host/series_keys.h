// The key input of a machine with series drives: the disk-change key (F12)
// changes the diskette of a series drive while the program waits for a
// key, and with automatic changes the series drive itself changes its
// diskette at the question whether a new disk is available and answers it
// with Y, as a user at the keyboard would. The program reads its keys
// through this console as from any other; the disk-change key never
// reaches it.
#pragma once

#include <deque>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"

namespace frx::platform {

class SeriesVolume;

// The PC key that changes the diskette: F12 (0 and its scan code).
constexpr int kDiskChangeScanCode = 0x86;

struct SeriesDriveRef {
  char letter;
  SeriesVolume* volume;
};

class SeriesKeys : public Console {
 public:
  // Keys from console; the screen is read through bios (the question and
  // the drive it names). With automatic on, the drives change by themselves.
  SeriesKeys(Console& console, Bios& bios, std::vector<SeriesDriveRef> drives, bool automatic);

  void Write(uint16_t handle, const uint8_t* bytes, size_t count) override;
  bool KeyReady() override;
  void Idle() override;
  int ReadKey() override;
  bool ReadLine(std::string& line, size_t max_length) override;
  bool IsTerminal(uint16_t handle) override;

 private:
  // Reads one key press from the console into pending_; false when it was
  // the disk-change key (taken here).
  bool TakeKey();
  // With automatic changes, at the question whether a new disk is
  // available: changes the diskette and puts a Y in pending_. True then.
  bool AnswerQuestion();
  // The row text before the cursor, with up to `rows_before` whole rows above it.
  std::string TextBeforeCursor(int rows_before);
  // The series drive the disk-full message names, else the first one.
  SeriesVolume* DriveShown();
  // Changes the diskette of a drive; on failure says why.
  bool Change(SeriesVolume& volume);
  void Say(const std::string& text);

  Console& console_;
  Bios& bios_;
  std::vector<SeriesDriveRef> drives_;
  bool automatic_;
  std::deque<int> pending_;
  // Where the cursor stood at a question left to the user (-1: none).
  int leftRow_ = -1;
  int leftColumn_ = -1;
};

}  // namespace frx::platform
