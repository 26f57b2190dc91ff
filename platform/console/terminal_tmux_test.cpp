// The terminal layer on a real terminal: the probe program runs in a
// detached terminal multiplexer session whose pane the test reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/tmux_session.h"

namespace {

const std::string kProbe = FRX_BUILD_DIR "/frx-screenprobe";

using frx::testing::HasWord;
using frx::testing::TextLines;
using frx::testing::TmuxSession;
using frx::testing::WaitForFile;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The probe in a fresh 80 by 25 session, after two lines of other output
// (so it starts with the cursor on row 3); its terminal modes are saved
// once it has ended.
class TerminalInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!frx::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    if (access(kProbe.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << kProbe;
    session_ = std::make_unique<TmuxSession>("frx-probe-" + std::to_string(getpid()));
    const std::string command = "trap : INT; printf \"one\\ntwo\\n\"; FRX_SCREEN_DUMP=" + dir_ +
                                "/dump " + kProbe + "; stty -a > " + dir_ + "/stty; touch " + dir_ +
                                "/done; sleep 600";
    if (!session_->Start(command)) GTEST_SKIP() << "no tmux server could start";
  }
  void TearDown() override { session_.reset(); }
  // The modes of the pane's terminal after the probe ended.
  std::string ModesAfterwards() {
    if (!WaitForFile(dir_ + "/done")) return "probe did not end:\n" + session_->Pane();
    return ReadFile(dir_ + "/stty");
  }
  static void ExpectRestored(const std::string& modes) {
    for (const char* mode : {"icanon", "echo", "icrnl"}) {
      EXPECT_TRUE(HasWord(modes, mode)) << mode << " not restored:\n" << modes;
    }
  }

  frx::testing::TempDir temp_;
  const std::string dir_ = temp_.path();
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(TerminalInTmux, CellsInPlaceKeysDecodedTerminalRestored) {
  std::vector<std::string> pane = TextLines(session_->WaitFor("cursor"));
  ASSERT_GE(pane.size(), 6u) << session_->Pane();
  EXPECT_EQ(pane[2], "probe ready");
  // The cursor was learnt from the terminal and followed through the text,
  // and the direct cells did not move it.
  EXPECT_EQ(pane[3], "cursor 3 0");
  EXPECT_EQ(pane[5].substr(0, 10), std::string(10, ' '));
  EXPECT_EQ(pane[5].substr(10), "CELLS HERE\u2554\u2550\u2557");

  session_->Keys("Up");
  session_->Keys("F1");
  session_->Keys("End");
  session_->Keys("x q");
  session_->Keys("a b BSpace c Enter");
  pane = TextLines(session_->WaitFor("after child"));
  ASSERT_GE(pane.size(), 13u) << session_->Pane();
  EXPECT_EQ(pane[4], "key 0 72");
  // Row 5 keeps the cells right of the key's text.
  EXPECT_EQ(pane[5], "key 0 59  CELLS HERE\u2554\u2550\u2557");
  EXPECT_EQ(pane[6], "key 0 79");
  EXPECT_EQ(pane[7], "key 120");
  EXPECT_EQ(pane[8], "key 113");
  EXPECT_EQ(pane[9], "type a line: ac");  // typed text echoed, backspace erased
  EXPECT_EQ(pane[10], "got [ac]");
  // The cursor is asked for again once the terminal was handed back.
  EXPECT_EQ(pane[11], "child output");
  EXPECT_EQ(pane[12], "after child 12 0");

  ExpectRestored(ModesAfterwards());
  const std::string dump = ReadFile(dir_ + "/dump");
  EXPECT_NE(dump.find("got [ac]"), std::string::npos) << dump;
}

TEST_F(TerminalInTmux, InterruptWhileWaitingForAKeyRestoresTheTerminal) {
  session_->WaitFor("cursor");
  session_->Keys("C-c");
  ExpectRestored(ModesAfterwards());
}

}  // namespace
