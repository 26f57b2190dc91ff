#include "platform/console/raw_keys.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos/cp437.h"
#include "platform/host/ending_signals.h"

namespace frx::platform {
namespace {

// The terminal mode held by the process. Signal and exit handlers must
// reach it without an object, so it is the one piece of process-wide state
// of the terminal layer; RawMode objects are the only writers.
struct HeldMode {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  termios saved{};
  termios raw{};
};
HeldMode held;

struct sigaction stopAction;
bool handlersInstalled = false;

void PutBackSavedMode() {
  if (held.active) {
    tcsetattr(held.fd, TCSANOW, &held.saved);
    held.active = 0;
  }
}

void PutBackAtExit() { PutBackSavedMode(); }

// A stop (Ctrl-Z) leaves the shell a usable terminal; raw mode comes back
// when the process continues.
void OnStopSignal(int) {
  const int saved_errno = errno;
  const bool was_raw = held.active;
  PutBackSavedMode();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop_only;
  sigemptyset(&stop_only);
  sigaddset(&stop_only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_only, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &stopAction, nullptr);
  if (was_raw) {
    tcsetattr(held.fd, TCSANOW, &held.raw);
    held.active = 1;
  }
  errno = saved_errno;
}

void InstallHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  std::atexit(PutBackAtExit);
  RunOnEndingSignals(PutBackSavedMode);
  struct sigaction previous_stop {};
  sigaction(SIGTSTP, nullptr, &previous_stop);
  if (previous_stop.sa_handler == SIG_DFL && !(previous_stop.sa_flags & SA_SIGINFO)) {
    stopAction = {};
    stopAction.sa_handler = OnStopSignal;
    sigemptyset(&stopAction.sa_mask);
    sigaction(SIGTSTP, &stopAction, nullptr);
  }
}

}  // namespace

bool RawMode::Enter() {
  if (held.active) return holding_;
  termios mode{};
  if (tcgetattr(fd_, &mode) != 0) return false;
  held.fd = fd_;
  held.saved = mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  held.raw = mode;
  InstallHandlers();
  if (tcsetattr(fd_, TCSANOW, &held.raw) != 0) return false;
  held.active = 1;
  holding_ = true;
  return true;
}

bool RawMode::active() const { return holding_ && held.active; }

void RawMode::Leave() {
  if (holding_) PutBackSavedMode();
  holding_ = false;
}

namespace {

constexpr int kEscape = 27;
constexpr int kBackspace = 8;
constexpr int kDelete = 0x7F;
constexpr int kEnter = 13;
constexpr size_t kLongestSequence = 32;

struct LetterKey {
  char final;
  uint8_t scan;
};

// Sequences ending in a letter: ESC [ ... letter and ESC O letter.
constexpr LetterKey kLetterKeys[] = {
    {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B}, {'H', 0x47}, {'F', 0x4F},
    {'P', 0x3B}, {'Q', 0x3C}, {'R', 0x3D}, {'S', 0x3E}, {'Z', 0x0F},
};

struct NumberedKey {
  int number;
  uint8_t scan;
};

// Sequences ESC [ number ~.
constexpr NumberedKey kNumberedKeys[] = {
    {1, 0x47},  {2, 0x52},  {3, 0x53},  {4, 0x4F},  {5, 0x49},  {6, 0x51},  {7, 0x47},
    {8, 0x4F},  {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E}, {15, 0x3F}, {17, 0x40},
    {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}, {23, 0x85}, {24, 0x86},
};

constexpr uint8_t kF1Scan = 0x3B;

std::vector<int> Extended(uint8_t scan) { return {0, scan}; }

std::vector<int> LetterSequence(int final) {
  for (const LetterKey& key : kLetterKeys) {
    if (key.final == final) return Extended(key.scan);
  }
  return {};
}

std::vector<int> NumberedSequence(const std::vector<int>& parameters) {
  int number = 0;
  for (int byte : parameters) {
    if (byte < '0' || byte > '9') break;
    number = number * 10 + (byte - '0');
  }
  for (const NumberedKey& key : kNumberedKeys) {
    if (key.number == number) return Extended(key.scan);
  }
  return {};
}

// After ESC [.
std::vector<int> ControlSequence(ByteSource& source) {
  int byte = source.Next(kSequenceTimeoutMs);
  if (byte == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
    byte = source.Next(kSequenceTimeoutMs);
    if (byte >= 'A' && byte <= 'E') return Extended(static_cast<uint8_t>(kF1Scan + byte - 'A'));
    return {};
  }
  std::vector<int> parameters;
  while (byte >= 0x20 && byte <= 0x3F && parameters.size() < kLongestSequence) {
    parameters.push_back(byte);
    byte = source.Next(kSequenceTimeoutMs);
  }
  if (byte < 0x40 || byte > 0x7E) return {};
  if (byte == '~') return NumberedSequence(parameters);
  // A letter key carries no number or "1;modifiers"; anything else ending
  // in a letter (a cursor position report, say) is no key.
  const bool plain = parameters.empty() ||
                     (parameters[0] == '1' && (parameters.size() == 1 || parameters[1] == ';'));
  if (!plain) return {};
  return LetterSequence(byte);
}

std::vector<int> EscapeSequence(ByteSource& source) {
  const int byte = source.Next(kSequenceTimeoutMs);
  if (byte == '[') return ControlSequence(source);
  if (byte == 'O') {
    const int final = source.Next(kSequenceTimeoutMs);
    if (final == 'M') return {kEnter};  // keypad Enter
    return LetterSequence(final);
  }
  // A lone Escape; a byte after it that starts no sequence is a key of its own.
  if (byte >= 0) source.Unread(static_cast<uint8_t>(byte));
  return {kEscape};
}

// A character outside ASCII: UTF-8, or a single byte taken as Latin-1.
std::vector<int> WideCharacter(ByteSource& source, int lead) {
  int continuations = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  uint32_t code_point = static_cast<uint32_t>(lead) & (0x3F >> continuations);
  bool utf8 = continuations > 0;
  for (int i = 0; i < continuations; ++i) {
    const int byte = source.Next(kSequenceTimeoutMs);
    if (byte < 0x80 || byte > 0xBF) {
      if (byte >= 0) source.Unread(static_cast<uint8_t>(byte));
      if (i > 0) return {};
      utf8 = false;
      break;
    }
    code_point = (code_point << 6) | (static_cast<uint32_t>(byte) & 0x3F);
  }
  const int character = Cp437FromCodePoint(utf8 ? code_point : static_cast<uint32_t>(lead));
  if (character < 0x80) return {};  // no such PC character (or an overlong form)
  return {character};
}

}  // namespace

std::vector<int> DecodeKey(ByteSource& source) {
  const int byte = source.Next(-1);
  if (byte < 0) return {ByteSource::kEnd};
  if (byte == kEscape) return EscapeSequence(source);
  if (byte == kDelete) return {kBackspace};
  if (byte >= 0x80) return WideCharacter(source, byte);
  return {byte};
}

}  // namespace frx::platform
