#include "platform/console/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace frx::platform {
namespace {

// A pipe whose ends close with the object.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Drain() const {
    std::string got;
    char buffer[4096];
    pollfd wait{read, POLLIN, 0};
    while (poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN)) {
      const ssize_t n = ::read(read, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A terminal with no host terminal: keys from a pipe, console output into
// a pipe, a small screen.
class ScriptedTerminal : public ::testing::Test {
 protected:
  std::unique_ptr<Terminal> Make(int columns, int rows, const std::string& dump = "") {
    TerminalOptions options;
    options.inputFd = keys.read;
    options.outputFd = out.write;
    options.errorFd = out.write;
    options.columns = columns;
    options.rows = rows;
    options.dumpPath = dump;
    return std::make_unique<Terminal>(options);
  }
  static void Say(Terminal& terminal, const std::string& text, uint16_t handle = 2) {
    terminal.Write(handle, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  static std::pair<int, int> Cursor(Terminal& terminal) {
    uint8_t row = 0;
    uint8_t column = 0;
    terminal.GetCursorPosition(0, row, column);
    return {row, column};
  }

  Pipe keys;
  Pipe out;
  frx::testing::TempDir temp;  // where the screen dumps go
};

TEST_F(ScriptedTerminal, CursorFollowsConsoleText) {
  struct Case {
    const char* text;
    int row;
    int column;
  };
  // A 10 by 3 screen.
  const Case cases[] = {
      {"abc", 0, 3},
      {"abc\r", 0, 0},
      {"ab\r\n", 1, 0},
      {"ab\n", 1, 2},  // a line feed keeps the column
      {"abc\b\b", 0, 1},
      {"\b", 0, 0},  // not past column 0
      {"a\a", 0, 1},
      {"a\t", 0, 8},
      {"\t\t", 1, 0},  // the second tab ends at the row's end
      {"0123456789", 1, 0},
      {"0123456789x", 1, 1},
      {"\n\n\n\n", 2, 0},  // scrolls at the bottom row
      {"012345678901234567890123456789", 2, 0},
  };
  for (const Case& c : cases) {
    auto terminal = Make(10, 3);
    Say(*terminal, c.text);
    EXPECT_EQ(Cursor(*terminal), std::make_pair(c.row, c.column)) << c.text;
  }
}

TEST_F(ScriptedTerminal, DumpShowsTextWrappedAndScrolled) {
  const std::string dump = temp.File("dump.txt");
  {
    auto terminal = Make(10, 3, dump);
    Say(*terminal, "gone\r\nReading a\tb\r\n\xC9\xCD\xBB  ");
    terminal->SetCursorPosition(0, 2, 6);
    Say(*terminal, "xy", 1);
    EXPECT_EQ(Cursor(*terminal), std::make_pair(2, 8));
  }
  // The first row scrolled away; "Reading a" plus the tab filled its row,
  // so "b" wrapped; the box corners show as their glyphs.
  EXPECT_EQ(ReadFile(dump), "Reading a\nb\n\u2554\u2550\u2557   xy\n");
}

TEST_F(ScriptedTerminal, TheDumpIsWrittenOnceAndAFailureReportedOnce) {
  const std::string dump = temp.File("once.txt");
  {
    auto terminal = Make(10, 3, dump);
    Say(*terminal, "end");
    terminal->WriteDump();
    std::remove(dump.c_str());
  }
  EXPECT_FALSE(std::ifstream(dump).good());  // not written again at the close
  out.Drain();

  const std::string unwritable = temp.File("no_such_dir/dump.txt");
  {
    auto terminal = Make(10, 3, unwritable);
    terminal->WriteDump();
    terminal->WriteDump();
  }
  EXPECT_EQ(out.Drain(), "Cannot write the screen dump " + unwritable + "\r\n");
}

TEST_F(ScriptedTerminal, ConsoleBytesPassUnchangedWithoutTerminal) {
  auto terminal = Make(80, 25);
  const std::string text = "\xC9 a\tb\x1b\r\n";
  Say(*terminal, text);
  EXPECT_EQ(out.Drain(), text);
}

TEST_F(ScriptedTerminal, VideoCellsReadBackAndLeaveTheCursor) {
  const std::string dump = temp.File("cells.txt");
  {
    auto terminal = Make(10, 3, dump);
    Say(*terminal, "ab");
    const uint16_t cells[] = {0x1E41, 0x1E42, 0x70C4};
    // Row 1, column 8: the third cell continues on the next row.
    terminal->WriteVideo(kColourVideoSegment, (1 * 10 + 8) * 2, cells, 3);
    uint16_t back[3] = {};
    terminal->ReadVideo(kColourVideoSegment, (1 * 10 + 8) * 2, back, 3);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 3), std::vector<uint16_t>(cells, cells + 3));
    EXPECT_EQ(Cursor(*terminal), std::make_pair(0, 2));

    // Memory beyond the visible page keeps what is written; past 32 KB there
    // is none; the monochrome segment is not there in a colour mode.
    const uint16_t far_cell = 0x0741;
    terminal->WriteVideo(kColourVideoSegment, 0x7000, &far_cell, 1);
    terminal->WriteVideo(kColourVideoSegment, 0x8000, &far_cell, 1);
    terminal->WriteVideo(kMonoVideoSegment, 0, &far_cell, 1);
    uint16_t got = 0;
    terminal->ReadVideo(kColourVideoSegment, 0x7000, &got, 1);
    EXPECT_EQ(got, far_cell);
    terminal->ReadVideo(kColourVideoSegment, 0x8000, &got, 1);
    EXPECT_EQ(got, 0);
    terminal->ReadVideo(kColourVideoSegment, 0, &got, 1);
    EXPECT_EQ(got, 0x0761);
  }
  EXPECT_EQ(ReadFile(dump), "ab\n        AB\n\u2500\n");
}

TEST_F(ScriptedTerminal, BiosAnswersAsAVga) {
  auto terminal = Make(100, 43);
  const VideoModeInfo mode = terminal->GetVideoMode();
  EXPECT_EQ(mode.mode, 3);
  EXPECT_EQ(mode.columns, 100);
  EXPECT_EQ(mode.activePage, 0);
  EXPECT_EQ(terminal->VideoStateQuery(0xFFFF), 0x1C);
  EXPECT_EQ(terminal->ReadBdaByte(kBdaRowsMinusOne), 42);
  EXPECT_EQ(terminal->ReadBdaWord(kBdaPageStart), 0);
  const AlternateSelectAnswer ega = terminal->AlternateSelect(0x10, 0xFF, 0xFFFF);
  EXPECT_EQ(ega.bh, 0);
  EXPECT_NE(ega.cx, 0xFFFF);
  EXPECT_EQ(terminal->AlternateSelect(0x32, 0, 0).al, 0x12);
  // The status port shows retrace coming and going.
  const uint8_t first = terminal->InPort(kCgaStatusPort);
  const uint8_t second = terminal->InPort(kCgaStatusPort);
  EXPECT_NE(first & 0x09, second & 0x09);
}

TEST_F(ScriptedTerminal, ScriptedKeysAndLines) {
  auto terminal = Make(80, 25);
  keys.Send("y\nab\r\ncdefgh\nlast");
  keys.CloseWrite();
  EXPECT_TRUE(terminal->KeyReady());
  EXPECT_EQ(terminal->ReadKey(), 'y');
  EXPECT_EQ(terminal->ReadKey(), 10);  // LF is just a byte
  std::string line;
  EXPECT_TRUE(terminal->ReadLine(line, 79));
  EXPECT_EQ(line, "ab");  // CR LF is one line end
  EXPECT_TRUE(terminal->ReadLine(line, 3));
  EXPECT_EQ(line, "cde");  // the rest of a long line is dropped
  EXPECT_TRUE(terminal->ReadLine(line, 79));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(terminal->ReadLine(line, 79));
  EXPECT_TRUE(terminal->KeyReady());  // end of input counts as ready
  EXPECT_EQ(terminal->ReadKey(), -1);
  EXPECT_EQ(terminal->ReadKey(), -1);
}

TEST_F(ScriptedTerminal, KeyReadyOnlyWhenAKeyWaits) {
  auto terminal = Make(80, 25);
  EXPECT_FALSE(terminal->KeyReady());
  keys.Send("q");
  EXPECT_TRUE(terminal->KeyReady());
  EXPECT_EQ(terminal->ReadKey(), 'q');
}

TEST_F(ScriptedTerminal, IdleWaitsForInputWithoutTakingAnyAndEndsAtItsEnd) {
  auto terminal = Make(80, 25);
  terminal->Idle();  // nothing comes: it returns all the same
  EXPECT_FALSE(terminal->KeyReady());
  keys.Send("k");
  terminal->Idle();
  EXPECT_TRUE(terminal->KeyReady());
  EXPECT_EQ(terminal->ReadKey(), 'k');
  keys.CloseWrite();
  terminal->Idle();
  EXPECT_TRUE(terminal->KeyReady());
  EXPECT_EQ(terminal->ReadKey(), -1);
}

// A pseudo-terminal as the screen: what the layer sends to a real terminal.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      GTEST_SKIP() << "no pseudo-terminals here";
    }
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    // Bytes as sent, without the line discipline's own CR before LF.
    termios mode{};
    ASSERT_EQ(tcgetattr(slave_, &mode), 0);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &mode), 0);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  std::unique_ptr<Terminal> Make() {
    TerminalOptions options;
    options.inputFd = keys_.read;  // keys from a pipe: the cursor is not asked for
    options.outputFd = slave_;
    options.errorFd = slave_;
    options.columns = 80;
    options.rows = 25;
    return std::make_unique<Terminal>(options);
  }
  // What reached the terminal so far (waits briefly for the first bytes).
  std::string Shown() {
    std::string got;
    char buffer[4096];
    pollfd wait{master_, POLLIN, 0};
    for (int timeout = 1000; poll(&wait, 1, timeout) > 0; timeout = 50) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  Pipe keys_;
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PseudoTerminal, GlyphsColoursAndCursorAddressing) {
  auto terminal = Make();
  const std::string text = "\xC9\xCD\x1b\r\n";
  terminal->Write(2, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // High bytes and stray control bytes become glyphs; CR LF stays.
  EXPECT_EQ(Shown(), "\u2554\u2550\u2190\r\n");

  const uint16_t cells[] = {0x1E41, 0x1E42, 0x8F43, 0x0744};
  terminal->WriteVideo(kColourVideoSegment, (2 * 80 + 3) * 2, cells, 4);
  // At row 3, column 4 (1-based): yellow on blue, then blinking bright
  // white on black, then plain; the cursor goes back to row 2, column 1.
  EXPECT_EQ(Shown(), "\x1b[3;4H\x1b[0;93;44mAB\x1b[0;97;49;5mC\x1b[0;39;49mD\x1b[0m\x1b[2;1H");

  terminal->SetCursorPosition(0, 24, 79);
  EXPECT_EQ(Shown(), "\x1b[25;80H");
  // At the last cell the PC scrolls at once; so does the terminal.
  terminal->Write(2, reinterpret_cast<const uint8_t*>("x"), 1);
  EXPECT_EQ(Shown(), "x\r\n");
  // A line feed alone keeps the column, as on the PC.
  terminal->Write(2, reinterpret_cast<const uint8_t*>("ab\n"), 3);
  EXPECT_EQ(Shown(), "ab\033D");
}

}  // namespace
}  // namespace frx::platform
