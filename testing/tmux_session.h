// A program on a real terminal in tests: a detached terminal multiplexer
// session of its own whose pane the test reads back and types into.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace frx::testing {

constexpr auto kTmuxPatience = std::chrono::seconds(15);
constexpr auto kTmuxPollInterval = std::chrono::milliseconds(50);

// Runs a shell command; true when it succeeds. Its output goes to output
// when given.
inline bool TmuxShell(const std::string& command, std::string* output = nullptr) {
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

inline bool TmuxInstalled() { return TmuxShell("tmux -V >/dev/null 2>&1"); }

// The lines of a text.
inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// True when the words of a text (such as stty's) hold the word.
inline bool HasWord(const std::string& text, const std::string& word) {
  std::istringstream stream(text);
  for (std::string token; stream >> token;) {
    if (token == word || token == word + ";") return true;
  }
  return false;
}

// Waits (within bounds) until a file exists.
inline bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kTmuxPatience;
  struct stat info {};
  while (stat(path.c_str(), &info) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kTmuxPollInterval);
  }
  return true;
}

// A tmux server of its own, killed with the object.
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& name) : tmux_("env -u TMUX tmux -L " + name + " ") {}
  ~TmuxSession() { TmuxShell(tmux_ + "kill-server >/dev/null 2>&1"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts the shell command (which must hold no single quote) in a pane
  // of the size; false when no server could start.
  bool Start(const std::string& command, int columns = 80, int rows = 25) {
    return TmuxShell(tmux_ + "-f /dev/null new-session -d -s probe -x " + std::to_string(columns) +
                     " -y " + std::to_string(rows) + " '" + command + "' 2>/dev/null");
  }
  std::string Pane() {
    std::string text;
    TmuxShell(tmux_ + "capture-pane -p -t probe 2>/dev/null", &text);
    return text;
  }
  void Keys(const std::string& keys) { TmuxShell(tmux_ + "send-keys -t probe " + keys); }
  // Waits (within bounds) until the pane shows text; answers the pane.
  std::string WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kTmuxPatience;
    std::string pane = Pane();
    while (pane.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kTmuxPollInterval);
      pane = Pane();
    }
    return pane;
  }

 private:
  std::string tmux_;
};

}  // namespace frx::testing
