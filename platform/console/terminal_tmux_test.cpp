// The terminal layer on a real terminal: the probe program runs in a
// detached terminal multiplexer session whose pane the test reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace {

const std::string kProbe = FRX_BUILD_DIR "/frx-screenprobe";
constexpr auto kPatience = std::chrono::seconds(15);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Output of a shell command, or nothing when it fails.
bool Shell(const std::string& command, std::string* output = nullptr) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string got;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) got.append(buffer, n);
  const int status = pclose(pipe);
  if (output != nullptr) *output = got;
  return status == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool HasWord(const std::string& text, const std::string& word) {
  std::istringstream stream(text);
  for (std::string token; stream >> token;) {
    if (token == word || token == word + ";") return true;
  }
  return false;
}

// A tmux server of its own, killed with the object.
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& name) : tmux_("env -u TMUX tmux -L " + name + " ") {}
  ~TmuxSession() { Shell(tmux_ + "kill-server >/dev/null 2>&1"); }

  bool Start(const std::string& command) {
    return Shell(tmux_ + "-f /dev/null new-session -d -s probe -x 80 -y 25 '" + command +
                 "' 2>/dev/null");
  }
  std::string Pane() {
    std::string text;
    Shell(tmux_ + "capture-pane -p -t probe 2>/dev/null", &text);
    return text;
  }
  void Keys(const std::string& keys) { Shell(tmux_ + "send-keys -t probe " + keys); }
  // Waits (within bounds) until the pane shows text; answers the pane.
  std::string WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::string pane = Pane();
    while (pane.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPollInterval);
      pane = Pane();
    }
    return pane;
  }

 private:
  std::string tmux_;
};

bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  struct stat info {};
  while (stat(path.c_str(), &info) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// The probe in a fresh 80 by 25 session, after two lines of other output
// (so it starts with the cursor on row 3); its terminal modes are saved
// once it has ended.
class TerminalInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Shell("tmux -V >/dev/null 2>&1")) GTEST_SKIP() << "tmux is not installed";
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
  std::vector<std::string> pane = Lines(session_->WaitFor("cursor"));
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
  pane = Lines(session_->WaitFor("after child"));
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
