// What a run leaves when something else is at work beside it: another run
// or a disk-image tool holding the image, a run killed mid-copy.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <thread>

#include "testing/fat_test_support.h"
#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fs = std::filesystem;
namespace fat = frx::testing;

class BesideRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "c");
    env_ = BaseEnvironment(dir_);
    env_["FRX_DRIVE_C"] = (dir_ / "c").string();
    env_["FRX_DRIVE_A"] = Image();
  }

  std::string Image() const { return (dir_ / "a.img").string(); }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

// A locked image is refused at once, before anything is written, with a
// message naming it: whoever holds the lock (another run waiting at a
// key, or a disk-image tool's flock) keeps it to itself.
TEST_F(BesideRun, ASecondWriterOfALockedImageIsRefusedAtOnce) {
  fat::MakeImage(Image(), 1440);
  WriteFile(dir_ / "c" / "ONE.TXT", "first run's file");
  WriteFile(dir_ / "c" / "TWO.TXT", "second run's file");
  const std::string refused =
      Crlf("FRX: the image " + Image() +
           " is in use by another program (it is locked); nothing was written\n");

  // The first run holds the image while it waits at its first key.
  Result second;
  std::string before_second;
  const Result first =
      RunConversation(FRX_BINARY, {"C:\\ONE.TXT", "A:\\", "/W"}, env_, dir_.path(),
                      {{"press any key to begin reading",
                        [&] {
                          before_second = ReadFile(Image());
                          second = RunFrx({"C:\\TWO.TXT", "A:\\"}, env_, dir_.path());
                        },
                        " "},
                       {"press any key to begin writing", nullptr, " "}});
  EXPECT_EQ(second.err, refused);
  EXPECT_EQ(second.exitCode, 4);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(fat::ImageNames(Image()), std::set<std::string>{"ONE.TXT"});
  fat::ExpectClean(Image());

  // A disk-image tool's lock: flock on the image, shared or exclusive.
  for (int mode : {LOCK_SH, LOCK_EX}) {
    const std::string image_before = ReadFile(Image());
    const int fd = open(Image().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(fd, mode), 0);
    const Result r = RunFrx({"C:\\TWO.TXT", "A:\\"}, env_, dir_.path());
    close(fd);
    EXPECT_EQ(r.err, refused);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(ReadFile(Image()) == image_before) << "the image changed";
  }
}

}  // namespace
}  // namespace frx::e2e
