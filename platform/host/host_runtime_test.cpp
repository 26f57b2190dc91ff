/*
 * Tests the host runtime with real swap files in a temporary directory, then its exit hooks,
 * processor restriction and heap overflow, and last the answers of the host interrupts. The swap
 * file tests go through a fixture whose resolver turns DOS paths into host paths. They follow a
 * file through its whole life: creation, blocks placed in it, and its deletion by a close, by the
 * runtime's destructor or by a signal.
 */
#include "platform/host/host_runtime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/host/host_interrupts.h"
#include "platform/process.h"
#include "testing/temp_dir.h"

namespace frx::platform {
namespace {

namespace fs = std::filesystem;

class SwapFileTest : public ::testing::Test {
 protected:
  // DOS paths C:\NAME map to files in the temporary directory; other
  // drives have no host files.
  HostPathResolver Resolver() {
    // The function reads dir_ through the fixture, so a runtime that uses it must not outlive the
    // test.
    return [this](const std::string& dos_path) {
      if (dos_path.rfind("C:\\", 0) != 0) return std::string();
      // Drops the three characters of "C:\" and then turns the other backslashes round:
      // C:\NODIR\FERRY.SWP becomes NODIR/FERRY.SWP below dir_.
      std::string host = dir_ + "/" + dos_path.substr(3);
      for (char& ch : host) ch = ch == '\\' ? '/' : ch;
      return host;
    };
  }

  // Declared before dir_, which is initialised from it; members are initialised in the order of
  // their declaration.
  testing::TempDir temp_;
  const std::string dir_ = temp_.path();
};

TEST_F(SwapFileTest, SwapFileStretchesTheBudgetAndIsDeletedAtClose) {
  // The budget is exactly one block of the largest size, so the first allocation uses it up and
  // later ones can succeed only from the swap file.
  HostRuntime runtime(kMaxBlockSize, Resolver());
  auto in_budget = runtime.AllocateBlock(kMaxBlockSize);
  ASSERT_NE(in_budget, nullptr);
  EXPECT_EQ(runtime.AllocateBlock(100), nullptr);

  runtime.SetUpSwapFile("C:\\FERRY.SWP", 4 * kMaxBlockSize);
  std::string file = dir_ + "/FERRY.SWP";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 4u * kMaxBlockSize);
  EXPECT_EQ(runtime.SwapFileHostPath(), file);
  // The budget itself has nothing left, so all of this is the swap file's space.
  EXPECT_EQ(runtime.FreeMemory(), 4u * kMaxBlockSize);

  std::vector<std::unique_ptr<MemoryBlock>> swapped;
  for (int i = 0; i < 4; ++i) {
    swapped.push_back(runtime.AllocateBlock(kMaxBlockSize));
    ASSERT_NE(swapped.back(), nullptr) << i;
    // Each block gets its own letter, 'a' to 'd', so that blocks overlapping in the file would
    // show when the last bytes are read back below.
    std::memset(swapped.back()->Data(), 'a' + i, kMaxBlockSize);
  }
  EXPECT_EQ(runtime.FreeMemory(), 0u);
  EXPECT_EQ(runtime.AllocateBlock(1), nullptr);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(swapped[static_cast<size_t>(i)]->Data()[kMaxBlockSize - 1], 'a' + i);
  }
  // Freed extents join again into whole blocks.
  swapped[1].reset();
  swapped[2].reset();
  // The second and third blocks are free while the first and fourth are held, so two whole blocks
  // in one piece mean that the two extents were joined.
  EXPECT_EQ(runtime.LargestBlock(), 2u * kMaxBlockSize);
  auto small = runtime.AllocateBlock(100);
  EXPECT_NE(small, nullptr);
  // The request for 100 bytes takes 112 from the joined extent, so the space used is more than the
  // size asked for.
  EXPECT_EQ(runtime.LargestBlock(), 2u * kMaxBlockSize - 112);

  // CloseSwapFile deletes the file only for the value 1; with another value it would close the
  // file and leave it on the disk.
  uint16_t delete_flag = 1;
  runtime.CloseSwapFile(delete_flag);
  EXPECT_FALSE(fs::exists(file));
  // The swap file's space is no longer counted after the close, and in_budget still holds the
  // whole budget.
  EXPECT_EQ(runtime.FreeMemory(), 0u);
  // A block still held stays usable after the close.
  EXPECT_EQ(swapped[3]->Data()[0], 'd');
  runtime.CloseSwapFile(delete_flag);  // none open: nothing happens
}

TEST_F(SwapFileTest, RefusalsLeaveNoSwapFile) {
  HostRuntime runtime(1000, Resolver());
  // The resolver gives an empty path for A:, so no file is even tried.
  runtime.SetUpSwapFile("A:\\FERRY.SWP", 65536);  // no host files there
  // This path does resolve, but its directory does not exist, so opening the file fails.
  runtime.SetUpSwapFile("C:\\NODIR\\FERRY.SWP", 65536);
  EXPECT_EQ(runtime.SwapFileHostPath(), "");
  EXPECT_EQ(runtime.FreeMemory(), 1000u);

  // An existing file is never taken over.
  std::ofstream(dir_ + "/KEEP.SWP") << "user data";
  // The file is opened with O_EXCL, which fails when the name exists. The nine bytes of "user
  // data" must still be there afterwards.
  runtime.SetUpSwapFile("C:\\KEEP.SWP", 65536);
  EXPECT_EQ(runtime.SwapFileHostPath(), "");
  EXPECT_EQ(fs::file_size(dir_ + "/KEEP.SWP"), 9u);
  EXPECT_EQ(runtime.FreeMemory(), 1000u);
}

// Each child first makes the signal deliverable and, when it was ignored,
// default, whatever this process inherited (nohup ignores SIGHUP, a
// background job SIGINT). A handler that an earlier runtime of this process
// installed stays; one it left out because the signal was ignored then
// cannot come back, which the child reports instead of a result.
constexpr int kInstalledWhileIgnored = 4;

TEST_F(SwapFileTest, AnEndingSignalDeletesTheSwapFileAndStillEndsTheProcess) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    // The signal has to end a process, so a child takes it and the parent looks at how the child
    // died.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct sigaction inherited {};
      sigaction(signal_number, nullptr, &inherited);
      if (inherited.sa_handler == SIG_IGN) signal(signal_number, SIG_DFL);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, signal_number);
      sigprocmask(SIG_UNBLOCK, &only, nullptr);
      HostRuntime runtime(0, Resolver());
      runtime.SetUpSwapFile("C:\\FERRY.SWP", 65536);
      // The child reports by exit code: 2 when no swap file was made, 3 when it survived the
      // signal. _exit runs no destructors, so the fixture copied by fork cleans nothing up in the
      // child.
      if (!fs::exists(dir_ + "/FERRY.SWP")) _exit(2);
      struct sigaction now {};
      sigaction(signal_number, nullptr, &now);
      if (now.sa_handler == SIG_DFL) _exit(kInstalledWhileIgnored);
      // The runtime is still alive here and its destructor will not run, so only the signal
      // handler can delete the file.
      raise(signal_number);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kInstalledWhileIgnored) {
      GTEST_SKIP() << "an earlier test installed the ending-signal handling while signal "
                   << signal_number << " was ignored; this test needs a process of its own";
    }
    // The process must die of the signal itself and not exit with a code, so that whoever waits
    // for it sees the true cause.
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number << " status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_FALSE(fs::exists(dir_ + "/FERRY.SWP")) << signal_number;
  }
}

TEST_F(SwapFileTest, UnclosedSwapFileGoesWithTheRuntime) {
  {
    HostRuntime runtime(0, Resolver());
    runtime.SetUpSwapFile("C:\\FERRY.SW0", 65536);
    ASSERT_TRUE(fs::exists(dir_ + "/FERRY.SW0"));
  }
  EXPECT_FALSE(fs::exists(dir_ + "/FERRY.SW0"));
}

TEST(HostRuntime, ExitHooksRunNewestFirstAndOnce) {
  // A null resolver will do, as only SetUpSwapFile uses it, and that checks it first.
  HostRuntime runtime(0, nullptr);
  std::string order;
  runtime.AddExitHook([&] { order += "1"; });
  runtime.AddExitHook([&] { order += "2"; });
  runtime.RunExitHooks();
  runtime.RunExitHooks();
  EXPECT_EQ(order, "21");
}

TEST(HostRuntime, AHookTakenOutDoesNotRun) {
  HostRuntime runtime(0, nullptr);
  std::string order;
  runtime.AddExitHook([&] { order += "1"; });
  const ExitHookId second = runtime.AddExitHook([&] { order += "2"; });
  runtime.AddExitHook([&] { order += "3"; });
  runtime.RemoveExitHook(second);
  // The id is no longer in the list, so the second removal changes nothing.
  runtime.RemoveExitHook(second);
  runtime.RunExitHooks();
  EXPECT_EQ(order, "31");
}

TEST(HostRuntime, ProcessorAndHeapOverflow) {
  HostRuntime runtime(0, nullptr);
  EXPECT_TRUE(runtime.Is386());
  EXPECT_FALSE(runtime.RestrictedTo286());
  runtime.RestrictTo286();
  EXPECT_TRUE(runtime.RestrictedTo286());
  try {
    // HeapOverflow ends the program by throwing, so the exit code arrives in the exception.
    runtime.HeapOverflow();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, kHeapOverflowExitCode);
  }
}

TEST(HostInterrupts, NothingResidentAnswers) {
  HostInterrupts interrupts;
  const struct {
    uint16_t ax;
    uint16_t answer;
  } cases[] = {
      {0x1600, 0x1600},                    // AL 00h: no enhanced-mode Windows
      {0x4680, 0x4680},                    // not 0: no real/standard-mode Windows
      {0xD44D, 0xD44D},                    // no resident shell
      {0xE44D, 0xE44D}, {0x1605, 0x1605},  // broadcasts reach no listener
      {0x1606, 0x1606},
  };
  for (const auto& c : cases) {
    MuxRegisters in;
    in.ax = c.ax;
    // A marker value, which shows whether the call changed a register other than AX.
    in.cx = 0x1234;
    MuxRegisters out = interrupts.Multiplex(in);
    EXPECT_EQ(out.ax & 0x00FF, c.answer & 0x00FF) << std::hex << c.ax;
    EXPECT_EQ(out.ax, c.answer) << std::hex << c.ax;
    EXPECT_EQ(out.cx, 0x1234);
  }
  VectorTarget mux = interrupts.ReadVector(0x2F);
  EXPECT_NE(mux.farPointer, 0u);
  // CFh is the IRET instruction. A vector that pointed at one would look like an interrupt without
  // a handler.
  EXPECT_NE(mux.firstByte, 0xCF);
  EXPECT_EQ(interrupts.ReadVector(0x21).farPointer, 0u);
}

}  // namespace
}  // namespace frx::platform
