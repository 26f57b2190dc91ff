// The end-to-end runner itself: a program under test starts with the
// ending signals in their default handling whatever the test process
// inherited, and one that runs past its limit is killed with what it
// started and fails the test.
#include "tests/e2e.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace frx::e2e {
namespace {

// The hexadecimal signal mask of a /proc status line (such as "SigIgn:").
uint64_t Mask(const std::string& status, const std::string& field) {
  const size_t at = status.find(field);
  if (at == std::string::npos) return ~uint64_t{0};
  return std::stoull(status.substr(at + field.size()), nullptr, 16);
}

TEST(E2eRunner, TheProgramGetsTheEndingSignalsInTheirDefaultHandling) {
  // As under nohup, or in a background job: ignored, or blocked.
  struct sigaction ignore {
  }, before_int{}, before_hup{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &before_int);
  sigaction(SIGHUP, &ignore, &before_hup);
  sigset_t term, before_mask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &before_mask);
  TempDir dir;
  const Result r = RunProgram("/bin/cat", {"/proc/self/status"}, {}, dir.path());
  sigprocmask(SIG_SETMASK, &before_mask, nullptr);
  sigaction(SIGINT, &before_int, nullptr);
  sigaction(SIGHUP, &before_hup, nullptr);

  ASSERT_EQ(r.exitCode, 0) << r.err;
  uint64_t ending = 0;
  for (int signal_number : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE})
    ending |= uint64_t{1} << (signal_number - 1);
  EXPECT_EQ(Mask(r.out, "SigIgn:") & ending, 0u) << r.out;
  EXPECT_EQ(Mask(r.out, "SigBlk:") & ending, 0u) << r.out;
}

TEST(E2eRunner, AProgramPastItsLimitIsKilledWithWhatItStartedAndFailsTheTest) {
  TempDir dir;
  Result r;
  EXPECT_NONFATAL_FAILURE(
      r = RunProgram("/bin/sh", {"-c", "sleep 60 & echo $! >pid; wait"}, {}, dir.path(), "", 1),
      "/bin/sh ran longer than 1 s and was killed");
  EXPECT_EQ(r.exitCode, -9);
  // What it started in the background goes too (and is reaped soon).
  const pid_t started = std::stoi(ReadFile(dir / "pid"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (kill(started, 0) == 0 && std::chrono::steady_clock::now() < deadline) usleep(10000);
  EXPECT_NE(kill(started, 0), 0);
}

}  // namespace
}  // namespace frx::e2e
