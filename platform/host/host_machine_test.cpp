/*
 * Tests the quoting of the command tail by itself, then whole machines built from environment
 * strings over a temporary directory tree. The constructor reads the working directory to choose
 * the current DOS drive, so a test calls Enter before Build when its place matters. The fixture
 * holds one machine at a time, and the tests reach its DOS and runtime through references that end
 * with it.
 */
#include "platform/host/host_machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/host/directory_volume.h"
#include "platform/host/host_runtime.h"
#include "platform/host/settings.h"
#include "platform/host/tools_volume.h"
#include "testing/temp_dir.h"

namespace frx::platform {
namespace {

namespace fs = std::filesystem;

// Each argument is preceded by one space. An argument that is empty or holds a space or tab is
// quoted, as it would otherwise vanish or split when the tail is read back.
TEST(CommandTail, JoinsAndQuotesArguments) {
  const struct {
    std::vector<std::string> arguments;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"C:\\DOCS\\*.TXT", "A:\\", "/V"}, " C:\\DOCS\\*.TXT A:\\ /V"},
      {{"my file.txt", "x"}, " \"my file.txt\" x"},
      {{"tab\there"}, " \"tab\there\""},
      {{"", "A:\\"}, " \"\" A:\\"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(BuildCommandTail(c.arguments), c.tail);
    EXPECT_EQ(SplitCommandTail(c.tail), c.arguments) << c.tail;
  }
}

// The leading space counts towards the limit: 254 characters make a tail of 255, while 255 make
// 256 and are refused. The two arguments make 1 + 200 + 1 + 60 = 262.
TEST(CommandTail, UpTo255CharactersPassWholeAndLongerAreRefused) {
  std::string tail = BuildCommandTail({std::string(254, 'x')});
  EXPECT_EQ(tail.size(), 255u);
  EXPECT_EQ(tail.substr(1), std::string(254, 'x'));
  EXPECT_THROW(BuildCommandTail({std::string(255, 'x')}), std::runtime_error);
  EXPECT_THROW(BuildCommandTail({std::string(200, 'x'), std::string(60, 'y')}), std::runtime_error);
}

// A temporary tree, the process's working directory moved into it as a
// test needs, and a machine built over environment settings.
class HostMachineTest : public ::testing::Test {
 protected:
  // The name workshop begins with work, which catches a prefix match that ignores the path
  // separator; the long name has no 8.3 form of its own and needs an alias.
  void SetUp() override {
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    saved_cwd_ = saved;
    fs::create_directories(root_ + "/c/work/Long Directory Name/sub");
    fs::create_directories(root_ + "/c/other");
    fs::create_directories(root_ + "/c/workshop");
  }
  void TearDown() override {
    // The machine shuts down while the tree still exists, and the process leaves the tree before
    // temp_ is destroyed.
    machine_.reset();
    EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
  }

  // Builds a machine over the given settings, with FRX_HOME inside the temporary tree. The new
  // machine is complete before the assignment destroys the previous one, so a reference taken from
  // an earlier Build must not be used after the next.
  HostMachine &Build(std::vector<std::string> env, const std::vector<std::string> &args = {}) {
    env.push_back("FRX_HOME=" + root_ + "/home");
    env_text_ = env;
    env_.clear();
    // The pointers refer to the strings held in env_text_, so they are taken only after the copy
    // is in place; the null pointer added below ends the array.
    for (std::string &entry : env_text_) env_.push_back(entry.data());
    env_.push_back(nullptr);
    machine_ = std::make_unique<HostMachine>(args, env_.data());
    return *machine_;
  }

  void Enter(const std::string &relative) {
    ASSERT_EQ(chdir((root_ + "/" + relative).c_str()), 0) << relative;
  }

  // The current drive and directory as "D:\DIR".
  std::string Current() {
    // Drive 0 asks for the directory of the current drive, while GetCurrentDrive counts from 0 for
    // A:.
    Dos &dos = machine_->machine().dos;
    std::string directory;
    EXPECT_EQ(dos.GetCurrentDirectory(0, directory), 0);
    return std::string(1, static_cast<char>('A' + dos.GetCurrentDrive())) + ":\\" + directory;
  }

  std::string saved_cwd_;
  testing::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it.
  const std::string root_ = temp_.path();
  std::vector<std::string> env_text_;
  std::vector<char *> env_;
  std::unique_ptr<HostMachine> machine_;
};

TEST_F(HostMachineTest, CurrentDriveIsTheDeepestMappedDirectory) {
  const std::string c = "FRX_DRIVE_C=" + root_ + "/c";
  const std::string d = "FRX_DRIVE_D=" + root_ + "/c/work";
  const std::string e = "FRX_DRIVE_E=" + root_ + "/c/other";
  const std::string alias = ShortAlias("Long Directory Name", 1);
  const struct {
    std::vector<std::string> env;
    std::string cwd;
    std::string current;
  } cases[] = {
      {{c, d}, "c", "C:\\"},
      {{c, d}, "c/other", "C:\\OTHER"},
      {{c, d}, "c/work", "D:\\"},
      {{c, d}, "c/workshop", "C:\\WORKSHOP"},  // beside D:'s directory, not in it
      {{c, d}, "c/work/Long Directory Name/sub", "D:\\" + alias + "\\SUB"},
      {{c}, "c/work/Long Directory Name", "C:\\WORK\\" + alias},
      {{c, d}, ".", "C:\\"},    // outside every drive: C: at its root
      {{d, e}, ".", "C:\\"},    // C: stays the current directory
      {{}, "c/other", "C:\\"},  // no drives mapped: C: is the current directory
  };
  // Where several drives hold the directory, the longest host path wins: in c/work both C: and D:
  // match, but D:'s path is longer by the five characters of /work. The rest of the path is then
  // followed on that drive, one component at a time.
  for (const auto &k : cases) {
    Enter(k.cwd);
    Build(k.env);
    EXPECT_EQ(Current(), k.current) << k.cwd;
  }
}

TEST_F(HostMachineTest, ProgramPathPathAndCommandTail) {
  Enter("c");
  Dos &dos = Build({"FRX_DRIVE_C=" + root_ + "/c", "TEMP=C:\\TMP"}, {"*.TXT", "A B"}).machine().dos;
  EXPECT_EQ(dos.GetProgramPath(), "Z:\\FRX.EXE");
  EXPECT_EQ(dos.GetEnvironment("PATH"), "Z:\\");
  EXPECT_EQ(dos.GetEnvironment("TEMP"), "C:\\TMP");
  EXPECT_EQ(dos.GetCommandTail(), " *.TXT \"A B\"");

  // With Z: taken by a directory the tools drive moves to Y:, and both the program path and the
  // default PATH must follow it.
  Dos &moved = Build({"FRX_DRIVE_Z=" + root_ + "/c"}).machine().dos;
  EXPECT_EQ(moved.GetProgramPath(), "Y:\\FRX.EXE");
  EXPECT_EQ(moved.GetEnvironment("PATH"), "Y:\\");
  EXPECT_EQ(Build({"FRX_PATH=C:\\BIN"}).machine().dos.GetEnvironment("PATH"), "C:\\BIN");

  // The tail is built before the terminal is set up, so this refusal comes before any change of
  // its mode.
  EXPECT_THROW(Build({}, {std::string(300, 'x')}), std::runtime_error);
}

TEST_F(HostMachineTest, ToolsDriveHoldsTheProgramsAndTheConfiguration) {
  Enter("c");
  Dos &dos = Build({"FRX_DRIVE_C=" + root_ + "/c"}).machine().dos;
  for (const char *name : {"Z:\\FORMAT.COM", "Z:\\FRX.EXE"}) {
    // The search mask 27h also admits read-only, hidden, system and archive files; bit 01h, tested
    // below, is read-only.
    FindRecord found;
    ASSERT_EQ(dos.FindFirst(name, 0x27, found), 0) << name;
    EXPECT_TRUE(found.attributes & 0x01) << name;
    uint16_t handle = 0;
    // Mode 1 asks for write access, which the read-only tools must refuse.
    EXPECT_EQ(dos.Open(name, 1, handle), dos_error::kAccessDenied) << name;
    EXPECT_EQ(dos.Delete(name), dos_error::kAccessDenied) << name;
  }
  uint8_t answer = 0;
  // Drive numbers count from 1 for A: in this call, so 26 is Z:.
  EXPECT_EQ(dos.IoctlRemovable(26, answer), 0);
  EXPECT_EQ(answer, 1);  // fixed

  // The configuration file at the program's root lands in the user's
  // directory, made when first needed, and not in the current directory.
  EXPECT_FALSE(fs::exists(root_ + "/home"));
  uint16_t handle = 0;
  ASSERT_EQ(dos.Create("Z:\\KELPWARE.INI", 0, handle), 0);
  dos.Close(handle);
  EXPECT_TRUE(fs::exists(root_ + "/home/KELPWARE.INI"));
  EXPECT_FALSE(fs::exists(root_ + "/c/KELPWARE.INI"));
}

TEST_F(HostMachineTest, SwapFileLandsOnlyOnADirectoryDrive) {
  Enter("c");
  Runtime &runtime =
      Build({"FRX_DRIVE_C=" + root_ + "/c", "FRX_DRIVE_A=" + root_ + "/a.img", "FRX_MEMORY=64K"})
          .machine()
          .runtime;
  // A: is mapped to an image file, so the request must create nothing on the host and leave free
  // memory at the 64K set by FRX_MEMORY.
  runtime.SetUpSwapFile("A:\\FERRY.SWP", 65536);
  EXPECT_FALSE(fs::exists(root_ + "/a.img"));
  EXPECT_EQ(runtime.FreeMemory(), 65536u);

  runtime.SetUpSwapFile("OTHER\\FERRY.SWP", 65536);  // relative to C:\ as current
  EXPECT_EQ(fs::file_size(root_ + "/c/other/FERRY.SWP"), 65536u);
  // The 64K of the swap file is added to the 64K budget, 131072 bytes in all.
  EXPECT_EQ(runtime.FreeMemory(), 2 * 65536u);

  // The file behind the blocks cannot be cut short or deleted through DOS.
  std::vector<std::unique_ptr<MemoryBlock>> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back(runtime.AllocateBlock(kMaxBlockSize));
  ASSERT_NE(blocks.back(), nullptr);
  std::memset(blocks.back()->Data(), 'x', kMaxBlockSize);
  Dos &dos = machine_->machine().dos;
  uint16_t handle = 0;
  EXPECT_EQ(dos.Create("C:\\OTHER\\FERRY.SWP", 0, handle), dos_error::kAccessDenied);
  EXPECT_EQ(dos.Open("C:\\OTHER\\FERRY.SWP", 1, handle), dos_error::kAccessDenied);
  EXPECT_EQ(dos.Delete("C:\\OTHER\\FERRY.SWP"), dos_error::kAccessDenied);
  // A file cut short loses its end first, so the last byte of the last block is the one to check.
  EXPECT_EQ(blocks.back()->Data()[kMaxBlockSize - 1], 'x');
  // The blocks are given up before the swap file that may hold their data is closed.
  blocks.clear();
  uint16_t delete_flag = 1;
  runtime.CloseSwapFile(delete_flag);
  EXPECT_FALSE(fs::exists(root_ + "/c/other/FERRY.SWP"));
}

TEST_F(HostMachineTest, TodaysDateIsTheHostsLocalDate) {
  // Reads the clock afresh at each call; tm_year counts from 1900 and tm_mon from 0, hence the
  // additions.
  const auto local_today = [] {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return DosDate{static_cast<uint16_t>(local.tm_year + 1900),
                   static_cast<uint8_t>(local.tm_mon + 1), static_cast<uint8_t>(local.tm_mday),
                   static_cast<uint8_t>(local.tm_wday)};
  };
  const auto same = [](const DosDate &a, const DosDate &b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.dayOfWeek == b.dayOfWeek;
  };
  Dos &dos = Build({}).machine().dos;
  const DosDate before = local_today();
  const DosDate today = dos.GetDate();
  const DosDate after = local_today();  // the day may turn meanwhile
  EXPECT_TRUE(same(today, before) || same(today, after))
      << today.year << "-" << int{today.month} << "-" << int{today.day};
}

// Shutdown runs three times here, the last time from the destructor; a flag set by the first call
// makes the others return before they reach the hooks.
TEST_F(HostMachineTest, ExitHooksRunOnceAtShutdown) {
  HostMachine &host = Build({});
  int runs = 0;
  host.machine().runtime.AddExitHook([&] { ++runs; });
  host.Shutdown();
  host.Shutdown();
  machine_.reset();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace frx::platform
