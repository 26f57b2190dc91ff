#include "platform/host/directory_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "testing/temp_dir.h"

namespace frx::platform {
namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct ChangeCase {
  const char* label;
  std::function<void(const testing::TempDir&)> change;
};

// Every way the file a name stands for can change, or stand for another.
const ChangeCase kChanges[] = {
    {"written through another descriptor",
     [](const testing::TempDir& d) {
       const int fd = ::open(d.File("disk.img").c_str(), O_WRONLY);
       ASSERT_EQ(::pwrite(fd, "x", 1, 100), 1);
       ::close(fd);
     }},
    {"cut",
     [](const testing::TempDir& d) { ASSERT_EQ(::truncate(d.File("disk.img").c_str(), 10), 0); }},
    {"its mode set (write-protected)",
     [](const testing::TempDir& d) { ASSERT_EQ(::chmod(d.File("disk.img").c_str(), 0444), 0); }},
    {"its times set",
     [](const testing::TempDir& d) {
       ASSERT_EQ(::utimensat(AT_FDCWD, d.File("disk.img").c_str(), nullptr, 0), 0);
     }},
    {"another file renamed over it",
     [](const testing::TempDir& d) {
       WriteFile(d.File("other.img"), "other");
       ASSERT_EQ(::rename(d.File("other.img").c_str(), d.File("disk.img").c_str()), 0);
     }},
    {"moved aside",
     [](const testing::TempDir& d) {
       ASSERT_EQ(::rename(d.File("disk.img").c_str(), d.File("aside.img").c_str()), 0);
     }},
    {"removed",
     [](const testing::TempDir& d) { ASSERT_EQ(::unlink(d.File("disk.img").c_str()), 0); }},
    {"removed and made anew",
     [](const testing::TempDir& d) {
       ASSERT_EQ(::unlink(d.File("disk.img").c_str()), 0);
       WriteFile(d.File("disk.img"), "new");
     }},
    {"the directory's mode set",
     [](const testing::TempDir& d) { ASSERT_EQ(::chmod(d.path().c_str(), 0750), 0); }},
    {"renamed over by another process",
     [](const testing::TempDir& d) {
       WriteFile(d.File("other.img"), "other");
       const pid_t child = ::fork();
       if (child == 0) _exit(::rename(d.File("other.img").c_str(), d.File("disk.img").c_str()));
       int status = 0;
       ASSERT_EQ(::waitpid(child, &status, 0), child);
       ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
     }},
};

// A look at a name as the image drive makes it: Arm, the look, Found.
void Look(DirectoryWatch& watch, const std::string& path) {
  watch.Arm();
  struct stat st {};
  watch.Found(::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
}

// A watch vouches for the last look at a name until any change of it or
// of its file is made, and after the change until the next look.
TEST(DirectoryWatchTest, VouchesForALookUntilTheNameOrItsFileChanges) {
  for (const ChangeCase& c : kChanges) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    WriteFile(dir.File("disk.img"), "a diskette");
    const UniqueFd fd(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    DirectoryWatch watch(fd.get());
    EXPECT_FALSE(watch.Unchanged()) << "it vouches before any look";
    Look(watch, dir.File("disk.img"));
    if (!watch.Unchanged()) GTEST_SKIP() << "the host gives no watch on this file system";
    EXPECT_TRUE(watch.Unchanged()) << "asking again is no change";
    c.change(dir);
    EXPECT_FALSE(watch.Unchanged());
    EXPECT_FALSE(watch.Unchanged()) << "the change is forgotten before the next look";
    Look(watch, dir.File("disk.img"));
    EXPECT_EQ(watch.Unchanged(), ::access(dir.File("disk.img").c_str(), F_OK) == 0)
        << "a new look is vouched for when it found a file";
  }
}

// A look that found no regular file at the name itself is never vouched
// for: a symbolic link leads to a file elsewhere, whose changes the watch
// would not see.
TEST(DirectoryWatchTest, VouchesForNoLookThatFoundNoRegularFile) {
  testing::TempDir dir;
  testing::TempDir elsewhere;
  WriteFile(elsewhere.File("real.img"), "real");
  ASSERT_EQ(::symlink(elsewhere.File("real.img").c_str(), dir.File("link.img").c_str()), 0);
  const UniqueFd fd(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  DirectoryWatch watch(fd.get());
  for (const char* name : {"link.img", "missing.img"}) {
    SCOPED_TRACE(name);
    Look(watch, dir.File(name));
    EXPECT_FALSE(watch.Unchanged());
  }
}

}  // namespace
}  // namespace frx::platform
