// Keys from a host terminal: its raw mode (no echo, no line buffering),
// held by an RAII object and undone at every end of the process, and the
// translation of the terminal's key sequences into PC keys.
#pragma once

#include <cstdint>
#include <vector>

namespace frx::platform {

// The terminal on fd in raw mode while the object has entered it. Output
// processing and signal keys stay as they were. Only one terminal mode is
// held per process; the saved mode is put back by Leave, the destructor, at
// exit, and on the terminating signals (which are then raised again); a stop
// signal puts it back and raw mode returns on continuing.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {}
  ~RawMode() { Leave(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // True when the terminal is in raw mode afterwards; false when fd is no
  // terminal or another object holds the mode.
  bool Enter();
  // Puts the saved mode back if this object holds it; safe to repeat.
  void Leave();
  // True while this object holds the terminal in raw mode.
  bool active() const;

 private:
  int fd_;
  bool holding_ = false;
};

// Bytes of key input, one at a time.
class ByteSource {
 public:
  static constexpr int kTimedOut = -2;
  static constexpr int kEnd = -1;
  virtual ~ByteSource() = default;
  // The next byte (0-255); kTimedOut when none came within timeout_ms
  // (negative: wait as long as it takes); kEnd at end of input.
  virtual int Next(int timeout_ms) = 0;
  // Makes byte the next one Next answers.
  virtual void Unread(uint8_t byte) = 0;
};

// How long the rest of a key sequence may take to arrive after its first
// byte; an Escape followed by nothing within this time is the Escape key.
constexpr int kSequenceTimeoutMs = 60;

// Reads one key press from source and answers its PC key bytes: a
// character (Enter 13, Backspace 8, Escape 27, typed characters outside
// ASCII as their code page 437 bytes), or 0 and the scan code for arrow,
// editing and function keys. Empty when the press has no PC key (an
// unknown sequence, a character outside code page 437); {-1} at end of
// input.
std::vector<int> DecodeKey(ByteSource& source);

}  // namespace frx::platform
