// Running the real frx binary in end-to-end tests: a temporary directory
// as the host side of the drives, an environment made from scratch, scripted
// keys on standard input, and the exact bytes of both output streams.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace frx::e2e {

struct Result {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

using testing::TempDir;

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Converts the program's LF-free test notation: every "\n" in a literal
// written for a test becomes CR LF, as the program writes line ends.
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One turn of a conversation with a running program: wait until the text
// has appeared on standard error (or standard output) after where the
// previous wait on that stream matched, then do the action (such as
// changing a diskette image while the program waits), then type the keys.
struct Turn {
  std::string awaitText;  // empty: no waiting
  std::function<void()> action;
  std::string keys;
  bool onOutput = false;  // wait on standard output instead
  int signal = 0;         // sent to the program after the action (0: none)
};

// The spawn attributes of a program under test: the ending signals in
// their default handling and none blocked, whatever the test's own parent
// left (nohup, a background job), and a process group of its own, so that
// a run that hangs can be killed with everything it started.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
      sigaddset(&defaults, signal_number);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// Waits for a program's end until the deadline; false when it still runs.
inline bool AwaitEnd(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(10000);
  }
}

// Runs a program with exactly the given environment, in the given working
// directory, holding the conversation on standard input (which is closed
// after the last turn's keys). A run that takes longer than the limit is
// killed with every process it started, fails the test, and is reported
// with exit code -9.
inline Result RunConversation(const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env,
                              const std::filesystem::path& cwd, const std::vector<Turn>& turns,
                              int limit_seconds = 30) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // posix_spawn has no portable chdir action: change around the spawn.
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  pid_t pid = 0;
  const SpawnAttributes attributes;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, attributes.get(), argv.data(), envp.data());
  std::filesystem::current_path(saved);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) throw std::runtime_error("spawn failed: " + program);

  signal(SIGPIPE, SIG_IGN);
  int in_fd = in_pipe[1];
  size_t turn = 0;
  bool typing = false;         // the current turn's wait and action are done
  std::string pending;         // keys of the current turn not yet written
  size_t matched[2] = {0, 0};  // where the last wait matched, per stream
  Result result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  int open_outputs = 2;
  while (open_outputs > 0) {
    // Moves through the turns as far as their waits allow.
    while (in_fd >= 0 && pending.empty()) {
      if (typing) {
        typing = false;
        ++turn;
      }
      if (turn == turns.size()) {
        close(in_fd);
        in_fd = -1;
        break;
      }
      const Turn& t = turns[turn];
      const std::string& stream = t.onOutput ? result.out : result.err;
      size_t& from = matched[t.onOutput ? 0 : 1];
      if (!t.awaitText.empty()) {
        const size_t at = stream.find(t.awaitText, from);
        if (at == std::string::npos) break;
        from = at + t.awaitText.size();
      }
      if (t.action) t.action();
      if (t.signal != 0) kill(pid, t.signal);
      pending = t.keys;
      typing = true;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    const bool writing = in_fd >= 0 && !pending.empty();
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, writing ? 3 : 2, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
        --open_outputs;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, n);
      }
    }
    if (writing && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in_fd, pending.data(), pending.size());
      if (n > 0) pending.erase(0, static_cast<size_t>(n));
      if (n < 0) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  for (int fd : {in_fd, out_pipe[0], err_pipe[0]})
    if (fd >= 0) close(fd);
  int status = 0;
  if (!AwaitEnd(pid, deadline, status)) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << program << " ran longer than " << limit_seconds
                  << " s and was killed; its output so far:\n"
                  << result.out << result.err;
    result.exitCode = -9;
    return result;
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

// Runs a program feeding input on standard input all at once (then
// closing it).
inline Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         const std::filesystem::path& cwd, const std::string& input = "",
                         int limit_seconds = 30) {
  std::vector<Turn> turns;
  if (!input.empty()) turns.push_back({"", nullptr, input});
  return RunConversation(program, args, env, cwd, turns, limit_seconds);
}

// The environment every frx run in a test starts from: no terminal, no
// user settings, the per-user tools directory inside the test's directory.
inline std::map<std::string, std::string> BaseEnvironment(const TempDir& dir) {
  return {{"FRX_HOME", (dir / "home").string()}, {"TZ", "UTC"}, {"LANG", "C"}};
}

inline Result RunFrx(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     const std::filesystem::path& cwd, const std::string& input = "") {
  return RunProgram(FRX_BINARY, args, env, cwd, input);
}

// Every entry below a directory, relative to it; directories end in "/".
inline std::set<std::string> TreeOf(const std::filesystem::path& root) {
  std::set<std::string> names;
  if (!std::filesystem::exists(root)) return names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(entry.path(), root).generic_string();
    names.insert(entry.is_directory() ? name + "/" : name);
  }
  return names;
}

}  // namespace frx::e2e
