#include "platform/console/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <vector>

#include "platform/console/raw_keys.h"
#include "platform/console/screen_model.h"
#include "platform/dos.h"
#include "platform/dos/cp437.h"
#include "platform/host/ending_signals.h"

namespace frx::platform {
namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr int kMostColumns = 255;  // the BIOS answers columns in a byte
constexpr int kMostRows = 256;     // and rows - 1 in a byte
constexpr uint8_t kTextMode = 3;
constexpr uint8_t kVgaStateAnswer = 0x1C;
constexpr uint8_t kAlternateSelectAnswer = 0x12;
constexpr uint8_t kEgaInformation = 0x10;
constexpr uint8_t kEgaMemory256K = 3;
constexpr uint16_t kEgaSwitches = 0x0009;  // no feature bits, switch setting 9
// The longest an idle call waits for input: one tick of the PC's timer.
constexpr int kIdleWaitMilliseconds = 55;
constexpr uint8_t kRetraceBits = 0x09;  // vertical and horizontal retrace
constexpr uint8_t kNoPort = 0xFF;
constexpr uint16_t kUnmappedCell = 0xFFFF;
constexpr int kTabWidth = 8;
constexpr uint8_t kTab = 9;
constexpr int kEnterKey = 13;
constexpr int kLineFeedKey = 10;
constexpr int kBackspaceKey = 8;
constexpr int kEscapeKey = 27;
constexpr int kCursorReportTimeoutMs = 300;
constexpr const char* kIndexDown = "\033D";  // down a row, scrolling at the bottom

// BIOS data area offsets answered beyond the rows and page start.
constexpr uint16_t kBdaVideoMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;
constexpr uint16_t kBdaPageSize = 0x4C;
constexpr uint16_t kBdaCursorPage0 = 0x50;
constexpr uint16_t kBdaCursorShape = 0x60;
constexpr uint16_t kBdaCrtcPort = 0x63;
constexpr uint16_t kBdaCharacterHeight = 0x85;
constexpr uint16_t kCursorShape = 0x0607;
constexpr uint16_t kCrtcPort = 0x3D4;
constexpr uint8_t kCharacterHeight = 16;

// The PC's colour numbers (blue first) against the terminal's (red first).
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsTty(int fd) { return fd >= 0 && isatty(fd) == 1; }

bool SameDevice(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, -1);
    } else {
      return;  // the output is gone; nothing more can be shown
    }
  }
}

void AppendPosition(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// Colours of a cell attribute: foreground in the low nibble (bit 3 bright),
// background in bits 4-6, blink in bit 7. Light grey on black is the
// terminal's own default, so such cells look like console text.
void AppendAttribute(std::string& out, uint8_t attribute) {
  const int foreground = attribute & 0x07;
  const bool bright = (attribute & 0x08) != 0;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  if (foreground == 7 && !bright) {
    out += "39";
  } else {
    out += std::to_string((bright ? 90 : 30) + kTerminalColour[foreground]);
  }
  out += ';';
  out += background == 0 ? "49" : std::to_string(40 + kTerminalColour[background]);
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

int ClampedSize(int value, int most) { return std::clamp(value, 1, most); }

// Key input from a file descriptor, one byte per read so that nothing is
// taken from input meant for a program started later.
class FdByteSource : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}

  int Next(int timeout_ms) override {
    if (!pushedBack_.empty()) {
      const int byte = pushedBack_.front();
      pushedBack_.pop_front();
      return byte;
    }
    bool would_block = false;
    while (!ended_) {
      if (timeout_ms >= 0 || would_block) {
        pollfd wait{fd_, POLLIN, 0};
        const int ready = poll(&wait, 1, timeout_ms);
        if (ready == 0) return kTimedOut;
        // An interrupt the program is to end on ends the wait as input does.
        if (ready < 0 && errno == EINTR && InterruptPending()) return kEnd;
        if (ready < 0 && errno == EINTR) continue;
      }
      uint8_t byte = 0;
      const ssize_t got = read(fd_, &byte, 1);
      if (got == 1) return byte;
      if (got < 0 && errno == EINTR && InterruptPending()) return kEnd;
      would_block = got < 0 && errno == EAGAIN;
      if (got < 0 && (errno == EINTR || would_block)) continue;
      ended_ = true;
    }
    return kEnd;
  }

  void Unread(uint8_t byte) override { pushedBack_.push_front(byte); }

  // Waits until a byte can be had without waiting, input has ended, or the
  // time has passed.
  void Wait(int timeout_ms) {
    if (!pushedBack_.empty() || ended_) return;
    pollfd wait{fd_, POLLIN, 0};
    poll(&wait, 1, timeout_ms);
  }

  // True when a byte can be had without waiting, or input has ended.
  bool Ready() {
    if (!pushedBack_.empty() || ended_) return true;
    pollfd wait{fd_, POLLIN, 0};
    return poll(&wait, 1, 0) > 0;
  }

 private:
  int fd_;
  bool ended_ = false;
  std::deque<int> pushedBack_;
};

}  // namespace

struct Terminal::State {
  State(const TerminalOptions& given, int screen_fd, int columns, int rows)
      : options(given),
        screenFd(screen_fd),
        screenIsTerminal(IsTty(screen_fd)),
        inputIsTerminal(IsTty(given.inputFd)),
        model(columns, rows),
        rawMode(given.inputFd),
        input(given.inputFd) {}

  TerminalOptions options;
  int screenFd;
  bool screenIsTerminal;
  bool inputIsTerminal;
  ScreenModel model;
  RawMode rawMode;
  FdByteSource input;
  std::deque<int> keys;  // decoded key bytes not yet taken
  bool inputEnded = false;
  unsigned statusReads = 0;
  bool dumped = false;  // the dump was written (or its failure reported)
  // The terminal can be asked where its cursor is; and whether that is due
  // because the terminal was handed back (to another program, say).
  bool canAskCursor = false;
  bool cursorUnknown = false;

  struct Handle {
    int fd = -1;
    bool terminal = false;  // bytes are drawn as glyphs
    bool onScreen = false;  // the cursor follows its bytes
  };
  Handle handles[3];  // by handle number: 1 and 2

  void SetUpHandle(uint16_t number, int fd) {
    Handle& handle = handles[number];
    handle.fd = fd;
    handle.terminal = IsTty(fd);
    // Without a terminal, the model is the screen and shows all console text.
    handle.onScreen = screenIsTerminal ? handle.terminal && SameDevice(fd, screenFd) : true;
  }

  // One console byte into the model, and when out is given, the terminal
  // bytes that do the same on the host screen.
  void Feed(uint8_t byte, std::string* out) {
    if (byte == kTab) {  // spaces up to the next tab stop, as DOS writes them
      do {
        Feed(' ', out);
      } while (model.cursorColumn() % kTabWidth != 0);
      return;
    }
    const int column_before = model.cursorColumn();
    const ConsoleEffect effect = model.Put(byte);
    if (out == nullptr) return;
    switch (effect.motion) {
      case ConsoleMotion::kPrinted:
        AppendCp437Glyph(*out, byte);
        // The terminal holds the cursor in the last column; the PC has
        // already moved on to the next row.
        if (effect.wrapped) *out += "\r\n";
        break;
      case ConsoleMotion::kCarriageReturn:
        *out += '\r';
        break;
      case ConsoleMotion::kLineFeed:
        // Down one row keeping the column; a plain LF may also return the
        // carriage, so it is used only where that makes no difference.
        *out += column_before == 0 ? "\n" : kIndexDown;
        break;
      case ConsoleMotion::kBackspace:
        if (effect.moved) *out += '\b';
        break;
      case ConsoleMotion::kBell:
        *out += '\a';
        break;
    }
  }

  void Write(uint16_t number, const uint8_t* bytes, size_t count) {
    const Handle& handle = handles[number];
    std::string out;
    if (!handle.terminal) {
      out.assign(reinterpret_cast<const char*>(bytes), count);
      if (handle.onScreen) {
        for (size_t i = 0; i < count; ++i) Feed(bytes[i], nullptr);
      }
    } else if (handle.onScreen) {
      RelearnCursor();
      for (size_t i = 0; i < count; ++i) Feed(bytes[i], &out);
    } else {
      for (size_t i = 0; i < count; ++i) {
        if (bytes[i] >= 0x80) {
          AppendCp437Glyph(out, bytes[i]);
        } else {
          out += static_cast<char>(bytes[i]);
        }
      }
    }
    WriteAll(handle.fd, out);
  }

  // The handle whose output shows on the terminal, or 0 when none does.
  uint16_t ScreenHandle() const {
    if (handles[2].terminal && handles[2].onScreen) return 2;
    if (handles[1].terminal && handles[1].onScreen) return 1;
    return 0;
  }

  void Echo(const std::string& text) {
    const uint16_t number = ScreenHandle();
    if (number == 0) return;
    Write(number, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  // Draws visible cells [first, end) where they are and puts the cursor back.
  void DrawCells(size_t first, size_t end) {
    end = std::min(end, model.visibleCells());
    if (!screenIsTerminal || first >= end) return;
    const int columns = model.columns();
    std::string out;
    int attribute = -1;
    for (size_t index = first; index < end; ++index) {
      const int column = static_cast<int>(index % columns);
      if (index == first || column == 0) {
        AppendPosition(out, static_cast<int>(index / columns), column);
      }
      const uint16_t cell = model.Cell(index);
      if ((cell >> 8) != attribute) {
        attribute = cell >> 8;
        AppendAttribute(out, static_cast<uint8_t>(attribute));
      }
      AppendCp437Glyph(out, static_cast<uint8_t>(cell & 0xFF));
    }
    out += "\x1b[0m";
    AppendPosition(out, model.cursorRow(), model.cursorColumn());
    WriteAll(screenFd, out);
  }

  // Asks the terminal where its cursor is, so that the model starts there.
  // Key bytes that arrive meanwhile are kept for later.
  void LearnCursor() {
    const bool was_raw = rawMode.active();
    if (!rawMode.Enter()) return;
    WriteAll(screenFd, "\x1b[6n");
    std::vector<uint8_t> got;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kCursorReportTimeoutMs);
    bool answered = false;
    while (!answered) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      const int byte = input.Next(static_cast<int>(left));
      if (byte < 0) break;
      got.push_back(static_cast<uint8_t>(byte));
      answered = byte == 'R' && TakeCursorReport(got);
    }
    if (!was_raw) rawMode.Leave();
    for (auto it = got.rbegin(); it != got.rend(); ++it) input.Unread(*it);
  }

  void RelearnCursor() {
    if (!cursorUnknown) return;
    cursorUnknown = false;
    if (InForeground(options.inputFd)) LearnCursor();
  }

  // When got ends in ESC [ row ; column R: sets the cursor and removes it.
  bool TakeCursorReport(std::vector<uint8_t>& got) {
    size_t start = got.size();
    while (start > 0 && got[start - 1] != 0x1B) --start;
    if (start == 0) return false;
    int row = 0;
    int column = 0;
    const std::string report(got.begin() + start - 1, got.end());
    if (std::sscanf(report.c_str(), "\x1b[%d;%dR", &row, &column) != 2) return false;
    model.SetCursor(row - 1, column - 1);
    got.erase(got.begin() + static_cast<long>(start) - 1, got.end());
    return true;
  }

  // Decodes one key press into keys; false at end of input.
  bool DecodeOne() {
    const std::vector<int> key = DecodeKey(input);
    if (key.size() == 1 && key[0] == ByteSource::kEnd) {
      inputEnded = true;
      return false;
    }
    keys.insert(keys.end(), key.begin(), key.end());
    return true;
  }

  int NextKey() {
    if (!keys.empty()) {
      const int key = keys.front();
      keys.pop_front();
      return key;
    }
    if (inputEnded) return -1;
    if (!inputIsTerminal) {
      const int byte = input.Next(-1);
      inputEnded = byte < 0;
      return byte < 0 ? -1 : byte;
    }
    rawMode.Enter();
    while (keys.empty()) {
      if (!DecodeOne()) return -1;
    }
    return NextKey();
  }

  bool KeyWaiting() {
    if (!keys.empty() || inputEnded) return true;
    if (!inputIsTerminal) return input.Ready();
    rawMode.Enter();
    // Bytes that make no key (an unknown sequence) do not count as one.
    while (keys.empty() && input.Ready()) {
      if (!DecodeOne()) return true;
    }
    return !keys.empty();
  }

  bool ReadScriptedLine(std::string& line, size_t max_length) {
    for (;;) {
      const int key = NextKey();
      if (key < 0) return !line.empty();
      if (key == kEnterKey) {
        const int next = input.Next(0);  // a CR LF line end is one end
        if (next >= 0 && next != kLineFeedKey) input.Unread(static_cast<uint8_t>(next));
        return true;
      }
      if (key == kLineFeedKey) return true;
      if (line.size() < max_length) line += static_cast<char>(key);
    }
  }

  bool ReadTypedLine(std::string& line, size_t max_length) {
    for (;;) {
      const int key = NextKey();
      if (key < 0) return !line.empty();
      if (key == kEnterKey || key == kLineFeedKey) {
        Echo("\r");
        return true;
      }
      if (key == kBackspaceKey) {
        if (!line.empty()) {
          line.pop_back();
          Echo("\b \b");
        }
      } else if (key == kEscapeKey) {
        std::string erase;
        for (size_t i = 0; i < line.size(); ++i) erase += "\b \b";
        line.clear();
        Echo(erase);
      } else if (key == 0) {
        if (NextKey() < 0) return !line.empty();  // an extended key: ignored
      } else if (key < ' ') {
        // other control keys are not part of a line
      } else if (line.size() < max_length) {
        line += static_cast<char>(key);
        Echo(std::string(1, static_cast<char>(key)));
      } else {
        Echo("\a");
      }
    }
  }

  uint8_t BdaByte(uint16_t offset) const {
    const int columns = model.columns();
    const int rows = model.rows();
    const size_t page_bytes = (static_cast<size_t>(columns) * rows * 2 + 0xFF) & ~size_t{0xFF};
    switch (offset) {
      case kBdaVideoMode:
        return kTextMode;
      case kBdaColumns:
        return static_cast<uint8_t>(columns);
      case kBdaPageSize:
        return static_cast<uint8_t>(page_bytes & 0xFF);
      case kBdaPageSize + 1:
        return static_cast<uint8_t>(page_bytes >> 8);
      case kBdaCursorPage0:
        return static_cast<uint8_t>(model.cursorColumn());
      case kBdaCursorPage0 + 1:
        return static_cast<uint8_t>(model.cursorRow());
      case kBdaCursorShape:
        return kCursorShape & 0xFF;
      case kBdaCursorShape + 1:
        return kCursorShape >> 8;
      case kBdaCrtcPort:
        return kCrtcPort & 0xFF;
      case kBdaCrtcPort + 1:
        return kCrtcPort >> 8;
      case kBdaRowsMinusOne:
        return static_cast<uint8_t>(rows - 1);
      case kBdaCharacterHeight:
        return kCharacterHeight;
      default:  // the active page (0) starts at 0, among the rest
        return 0;
    }
  }
};

namespace {

int ScreenFd(const TerminalOptions& options) {
  return IsTty(options.errorFd) ? options.errorFd : options.outputFd;
}

void ScreenSize(const TerminalOptions& options, int screen_fd, int& columns, int& rows) {
  columns = kDefaultColumns;
  rows = kDefaultRows;
  winsize size{};
  if (IsTty(screen_fd) && ioctl(screen_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  if (options.columns > 0) columns = options.columns;
  if (options.rows > 0) rows = options.rows;
  columns = ClampedSize(columns, kMostColumns);
  rows = ClampedSize(rows, kMostRows);
}

}  // namespace

Terminal::Terminal(const TerminalOptions& options) {
  const int screen_fd = ScreenFd(options);
  int columns = 0;
  int rows = 0;
  ScreenSize(options, screen_fd, columns, rows);
  state_ = std::make_unique<State>(options, screen_fd, columns, rows);
  state_->SetUpHandle(1, options.outputFd);
  state_->SetUpHandle(2, options.errorFd);
  state_->canAskCursor =
      state_->screenIsTerminal && state_->inputIsTerminal && SameDevice(options.inputFd, screen_fd);
  if (state_->canAskCursor && InForeground(options.inputFd)) state_->LearnCursor();
}

Terminal::~Terminal() {
  Restore();
  WriteDump();
}

void Terminal::Write(uint16_t handle, const uint8_t* bytes, size_t count) {
  if (handle == 1 || handle == 2) state_->Write(handle, bytes, count);
}

bool Terminal::KeyReady() { return state_->KeyWaiting(); }

void Terminal::Idle() {
  if (!state_->KeyWaiting()) state_->input.Wait(kIdleWaitMilliseconds);
}

int Terminal::ReadKey() { return state_->NextKey(); }

bool Terminal::ReadLine(std::string& line, size_t max_length) {
  line.clear();
  if (state_->inputIsTerminal) return state_->ReadTypedLine(line, max_length);
  return state_->ReadScriptedLine(line, max_length);
}

bool Terminal::IsTerminal(uint16_t handle) {
  if (handle == kStdIn) return state_->inputIsTerminal;
  return handle <= kStdErr && state_->handles[handle].terminal;
}

VideoModeInfo Terminal::GetVideoMode() {
  VideoModeInfo info;
  info.mode = kTextMode;
  info.columns = static_cast<uint8_t>(state_->model.columns());
  info.activePage = 0;
  return info;
}

uint8_t Terminal::VideoStateQuery(uint16_t) { return kVgaStateAnswer; }

AlternateSelectAnswer Terminal::AlternateSelect(uint8_t bl, uint8_t bh, uint16_t cx) {
  AlternateSelectAnswer answer;
  answer.bl = bl;
  answer.bh = bh;
  answer.cx = cx;
  if (bl == kEgaInformation) {
    answer.bh = 0;  // colour
    answer.bl = kEgaMemory256K;
    answer.cx = kEgaSwitches;
  } else {
    answer.al = kAlternateSelectAnswer;  // a VGA supports the other subfunctions
  }
  return answer;
}

void Terminal::SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  if (page != 0) return;
  state_->cursorUnknown = false;
  state_->model.SetCursor(row, column);
  if (!state_->screenIsTerminal) return;
  std::string out;
  AppendPosition(out, state_->model.cursorRow(), state_->model.cursorColumn());
  WriteAll(state_->screenFd, out);
}

void Terminal::GetCursorPosition(uint8_t, uint8_t& row, uint8_t& column) {
  state_->RelearnCursor();
  row = static_cast<uint8_t>(state_->model.cursorRow());
  column = static_cast<uint8_t>(state_->model.cursorColumn());
}

uint8_t Terminal::ReadBdaByte(uint16_t offset) { return state_->BdaByte(offset); }

uint16_t Terminal::ReadBdaWord(uint16_t offset) {
  return static_cast<uint16_t>(state_->BdaByte(offset) | (state_->BdaByte(offset + 1) << 8));
}

void Terminal::ReadVideo(uint16_t segment, uint32_t byte_offset, uint16_t* cells, uint32_t count) {
  const size_t first = byte_offset / 2;
  for (uint32_t i = 0; i < count; ++i) {
    cells[i] = segment == kColourVideoSegment ? state_->model.Cell(first + i) : kUnmappedCell;
  }
}

void Terminal::WriteVideo(uint16_t segment, uint32_t byte_offset, const uint16_t* cells,
                          uint32_t count) {
  if (segment != kColourVideoSegment) return;  // no monochrome memory in a colour mode
  const size_t first = byte_offset / 2;
  for (uint32_t i = 0; i < count; ++i) state_->model.SetCell(first + i, cells[i]);
  state_->RelearnCursor();
  state_->DrawCells(first, first + count);
}

uint8_t Terminal::InPort(uint16_t port) {
  if (port != kCgaStatusPort) return kNoPort;
  // Retrace comes and goes with every other read, so a wait always ends.
  return (++state_->statusReads & 1) ? kRetraceBits : 0;
}

void Terminal::Restore() {
  state_->rawMode.Leave();
  // Whoever gets the terminal now may move its cursor.
  state_->cursorUnknown = state_->canAskCursor;
}

void Terminal::WriteDump() {
  const std::string& path = state_->options.dumpPath;
  if (path.empty() || state_->dumped) return;
  state_->dumped = true;
  const std::string text = state_->model.DumpText();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const bool written =
      file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (!written || !closed) {
    WriteAll(state_->options.errorFd, "Cannot write the screen dump " + path + "\r\n");
  }
}

}  // namespace frx::platform
