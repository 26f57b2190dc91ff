// End-to-end runs on block devices as drives: loop devices over diskette
// and hard-disk images, as a USB stick or floppy drive would be. Judged by
// fsck.fat and mtools on the device and on the image behind it. Where no
// loop device can be made (not root, no loop driver) the tests say so and
// are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host/unique_fd.h"
#include "testing/fat_test_support.h"
#include "testing/loop_device.h"
#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ImageNames;
using testing::LoopDevice;
using testing::Pattern;
using testing::Quote;
using testing::Shell;

constexpr uint64_t kDiskBytes = 64ull << 20;
constexpr uint64_t kSector = 512;
const std::string kNewDisk = "is a new disk available (?/Y/N/F/D)? ";

class DeviceRun : public ::testing::Test {
 protected:
  DeviceRun() {
    env_ = BaseEnvironment(dir_);
    fs::create_directories(dir_ / "c");
  }

  std::string Diskette(const std::string& name, int kilobytes) {
    const std::string image = (dir_ / name).string();
    testing::MakeImage(image, kilobytes);
    return image;
  }

  std::string Source(const std::string& name, size_t size) {
    const std::string data = Pattern(size, static_cast<unsigned>(name.size() * 131 + size));
    WriteFile(dir_ / "c" / name, data);
    return data;
  }

  // A file of the image or device, as mtools reads it.
  std::string Mtype(const std::string& image, const std::string& name) {
    const fs::path copy = dir_ / "mtools.copy";
    std::string out;
    EXPECT_EQ(
        Shell("mcopy -n -o -i " + Quote(image) + " ::/" + name + " " + Quote(copy.string()), &out),
        0)
        << out;
    return ReadFile(copy);
  }

  Result Frx(const std::vector<std::string>& args) { return RunFrx(args, env_, dir_ / "c"); }
  Result Converse(const std::vector<std::string>& args, const std::vector<Turn>& turns) {
    return RunConversation(FRX_BINARY, args, env_, dir_ / "c", turns, 120);
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

// A tree onto a diskette in a loop device and back, verified: the device
// and the image behind it are clean and hold the same files.
TEST_F(DeviceRun, ADisketteOnALoopDeviceTakesATreeAndGivesItBack) {
  const std::string image = Diskette("a.img", 1440);
  LoopDevice device(image);
  if (device.path().empty()) GTEST_SKIP() << device.why();
  const std::string big = Source("SRC/BIG.BIN", 300000);
  const std::string small = Source("SRC/SUB/SMALL.TXT", 1000);
  env_["FRX_DRIVE_A"] = device.path();
  const Result to = Frx({"C:\\SRC", "A:\\OUT", "/S", "/V", "/AMD"});
  EXPECT_EQ(to.exitCode, 0) << to.err;
  EXPECT_NE(to.err.find("Done copying."), std::string::npos) << to.err;
  const std::set<std::string> names = {"OUT/", "OUT/BIG.BIN", "OUT/SUB/", "OUT/SUB/SMALL.TXT"};
  for (const std::string& judged : {device.path(), image}) {
    testing::ExpectClean(judged);
    EXPECT_EQ(ImageNames(judged), names) << judged;
    EXPECT_TRUE(Mtype(judged, "OUT/BIG.BIN") == big) << judged;
  }
  const Result back = Frx({"A:\\OUT", "C:\\BACK", "/S", "/V", "/AMD"});
  EXPECT_EQ(back.exitCode, 0) << back.err;
  EXPECT_TRUE(ReadFile(dir_ / "c" / "BACK" / "BIG.BIN") == big);
  EXPECT_EQ(ReadFile(dir_ / "c" / "BACK" / "SUB" / "SMALL.TXT"), small);
}

// A hard disk in a loop device: its first FAT partition, the one
// partition=2 names, and the partition's own device, each taking a file
// (then a tree, and giving it back), verified; a partition under a second
// letter beside its disk is refused.
TEST_F(DeviceRun, APartitionedDiskOnALoopDeviceIsADriveByPartition) {
  if (Shell("command -v sfdisk") != 0) GTEST_SKIP() << "sfdisk (package fdisk) is not installed";
  const std::string image = (dir_ / "hd.img").string();
  const uint64_t start = 2048;
  std::string out;
  ASSERT_EQ(Shell("truncate -s " + std::to_string(kDiskBytes) + " " + Quote(image) +
                      " && printf 'start=63, size=1985, type=83\\nstart=2048, type=6\\n' | "
                      "sfdisk -q " +
                      Quote(image) + " && mkfs.fat -F 16 --offset " + std::to_string(start) + " " +
                      Quote(image) + " " + std::to_string((kDiskBytes / kSector - start) / 2),
                  &out),
            0)
      << out;
  LoopDevice device(image);
  if (device.path().empty()) GTEST_SKIP() << device.why();
  const std::string partition = device.PartitionNode(2, dir_.path());
  ASSERT_FALSE(partition.empty()) << "the kernel shows no partition 2 on " << device.path();
  const struct {
    std::string spec;
    std::string name;
  } drives[] = {
      {device.path(), "FIRST.TXT"},
      {device.path() + " partition=2", "SECOND.TXT"},
      {partition, "THIRD.TXT"},
  };
  std::set<std::string> names;
  for (const auto& d : drives) {
    const std::string data = Source(d.name, 5000 + names.size());
    env_["FRX_DRIVE_D"] = d.spec;
    const Result r = Frx({d.name, "D:\\", "/V"});
    EXPECT_EQ(r.exitCode, 0) << d.spec << r.err;
    names.insert(d.name);
    testing::ExpectClean(partition);
    EXPECT_EQ(ImageNames(partition), names) << d.spec;
    EXPECT_EQ(Mtype(image + "@@" + std::to_string(start * kSector), d.name), data) << d.spec;
  }
  // A tree onto the partition and off it again, verified.
  const std::string big = Source("SRC/BIG.BIN", 300000);
  const std::string small = Source("SRC/SUB/SMALL.TXT", 1000);
  env_["FRX_DRIVE_D"] = device.path() + " partition=2";
  const Result to = Frx({"C:\\SRC", "D:\\OUT", "/S", "/V", "/AMD"});
  EXPECT_EQ(to.exitCode, 0) << to.err;
  testing::ExpectClean(partition);
  EXPECT_TRUE(Mtype(partition, "OUT/SUB/SMALL.TXT") == small);
  const Result back = Frx({"D:\\OUT", "C:\\BACK", "/S", "/V", "/AMD"});
  EXPECT_EQ(back.exitCode, 0) << back.err;
  EXPECT_TRUE(ReadFile(dir_ / "c" / "BACK" / "BIG.BIN") == big);
  EXPECT_EQ(ReadFile(dir_ / "c" / "BACK" / "SUB" / "SMALL.TXT"), small);

  env_["FRX_DRIVE_E"] = partition;
  env_["FRX_DRIVE_D"] = device.path();
  const Result twice = Frx({"FIRST.TXT", "D:\\"});
  EXPECT_EQ(twice.err,
            "FRX: FRX_DRIVE_E: '" + partition + "' is already the image of drive D:\r\n");
  EXPECT_EQ(twice.exitCode, 4);
}

// A device another program holds exclusively (as a mount or a partition
// tool does) is refused before anything is written, naming it.
TEST_F(DeviceRun, AnExclusivelyHeldDeviceIsRefusedAndLeftAsItWas) {
  const std::string image = Diskette("a.img", 1440);
  LoopDevice device(image);
  if (device.path().empty()) GTEST_SKIP() << device.why();
  const std::string before = ReadFile(image);
  Source("A.TXT", 100);
  const platform::UniqueFd held(::open(device.path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC));
  ASSERT_TRUE(held);
  env_["FRX_DRIVE_A"] = device.path();
  const Result r = Frx({"A.TXT", "A:\\"});
  EXPECT_EQ(r.err, "FRX: the device " + device.path() +
                       " is in use by another program, which holds it exclusively (as a mount, a "
                       "partition tool or another run does); nothing was written\r\n");
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(ReadFile(image) == before);
}

// A device the kernel keeps from writes is a write-protected diskette:
// nothing reaches it.
TEST_F(DeviceRun, AReadOnlyDeviceIsAWriteProtectedDiskette) {
  const std::string image = Diskette("a.img", 1440);
  LoopDevice device(image, true);
  if (device.path().empty()) GTEST_SKIP() << device.why();
  const std::string before = ReadFile(image);
  Source("A.TXT", 100);
  env_["FRX_DRIVE_A"] = device.path();
  const Result r = Frx({"A.TXT", "A:\\"});
  EXPECT_NE(r.err.find("Fatal Error: Disk is write protected (A:\\A.TXT)"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(ReadFile(image) == before);
}

// A device with no medium in it (here a loop device over nothing) is a
// drive with no disk, as an image drive whose image file is not there:
// removable, both ask for a disk at the first file.
TEST_F(DeviceRun, ADeviceWithoutAMediumIsADriveWithNoDisk) {
  const std::string empty = (dir_ / "empty").string();
  WriteFile(empty, "");
  LoopDevice device(empty);
  if (device.path().empty()) GTEST_SKIP() << device.why();
  Source("A.TXT", 100);
  env_["FRX_REMOVABLE"] = "A";
  env_["FRX_DRIVE_A"] = device.path();
  const Result on_device = Frx({"A.TXT", "A:\\"});
  env_["FRX_DRIVE_A"] = (dir_ / "none.img").string();
  const Result no_image = Frx({"A.TXT", "A:\\"});
  EXPECT_EQ(on_device.err, no_image.err);
  EXPECT_EQ(on_device.out, no_image.out);
  EXPECT_EQ(on_device.exitCode, no_image.exitCode);
  EXPECT_NE(no_image.err.find("Insufficient disk space (A:\\A.TXT)\r\nThe destination is "
                              "removeable, is a new disk available"),
            std::string::npos)
      << no_image.err;
  EXPECT_EQ(no_image.err.find("Destination path does not exist"), std::string::npos);
}

// A mount, undone when the test ends.
class Mounted {
 public:
  Mounted(const std::string& device, const std::string& point, const std::string& type)
      : point_(point),
        done_(::mount(device.c_str(), point.c_str(), type.c_str(), 0, nullptr) == 0) {}
  ~Mounted() {
    if (done_) ::umount(point_.c_str());
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  bool done() const { return done_; }

 private:
  std::string point_;
  bool done_;
};

TEST_F(DeviceRun, AMountedDeviceIsRefusedNamingWhereItIsMounted) {
  if (Shell("command -v mkfs.ext2") != 0)
    GTEST_SKIP() << "mkfs.ext2 (package e2fsprogs) is not installed";
  const std::string image = (dir_ / "linux.img").string();
  std::string out;
  ASSERT_EQ(Shell("truncate -s 4M " + Quote(image) + " && mkfs.ext2 -q " + Quote(image), &out), 0)
      << out;
  LoopDevice device(image);
  if (device.path().empty()) GTEST_SKIP() << device.why();
  const std::string point = (dir_ / "mnt").string();
  fs::create_directories(point);
  const Mounted mounted(device.path(), point, "ext2");
  if (!mounted.done()) GTEST_SKIP() << "an ext2 file system cannot be mounted here";
  Source("A.TXT", 100);
  env_["FRX_DRIVE_A"] = device.path();
  const Result r = Frx({"A.TXT", "A:\\"});
  EXPECT_EQ(r.err, "FRX: FRX_DRIVE_A: '" + device.path() + "' is mounted at " + point +
                       " (unmount it first)\r\n");
  EXPECT_EQ(r.exitCode, 4);
}

// A removable device whose medium changes while the disk-full question
// waits. Rewritten under the loop device (the host still caching the
// first diskette's sectors, as another program has the device open):
// another diskette of the same size, where only the boot record differs,
// or of another size. Or the loop device detached and attached to another
// image, as a user changes diskettes: FRX lets go of the device while it
// waits for the key. The full diskette holds its files, written through
// before the question; the new one gets the rest, laid out by its own boot
// record.
TEST_F(DeviceRun, AChangedMediumIsNoticedAtTheDiskFullQuestion) {
  const struct {
    int kilobytes;
    bool reattach;
  } changes[] = {{360, false}, {720, false}, {720, true}};
  for (const auto& change : changes) {
    for (const char* name : {"c", "a.img", "next.img", "full.img"}) fs::remove_all(dir_ / name);
    const std::string image = Diskette("a.img", 360);
    LoopDevice device(image);
    if (device.path().empty()) GTEST_SKIP() << device.why();
    std::map<std::string, std::string> files;
    for (const char* name : {"F1.BIN", "F2.BIN", "F3.BIN"})
      files[name] = Source(std::string("SRC/") + name, 150000);
    const platform::UniqueFd watcher(
        change.reattach ? -1 : ::open(device.path().c_str(), O_RDONLY | O_CLOEXEC));
    env_["FRX_DRIVE_A"] = device.path() + " removable";
    const std::string next = Diskette("next.img", change.kilobytes);
    const std::string full = change.reattach ? image : (dir_ / "full.img").string();
    const std::string fresh = change.reattach ? next : image;
    const auto swap = [&] {
      if (change.reattach) {
        EXPECT_TRUE(device.Reattach(next));
        return;
      }
      fs::copy_file(image, full);
      WriteFile(image, ReadFile(next));
      EXPECT_TRUE(device.Resize());
    };
    const Result r = Converse({"C:\\SRC", "A:\\"}, {{kNewDisk, swap, "Y"}});
    const std::string what =
        std::to_string(change.kilobytes) + (change.reattach ? " attached" : "");
    EXPECT_EQ(r.exitCode, 0) << what << r.err;
    EXPECT_EQ(r.err.find("Fatal Error"), std::string::npos) << r.err;
    testing::ExpectClean(full);
    testing::ExpectClean(fresh);
    EXPECT_EQ(fs::file_size(fresh), change.kilobytes * 1024u);
    EXPECT_EQ(ImageNames(full), (std::set<std::string>{"F1.BIN", "F2.BIN"})) << what;
    EXPECT_EQ(ImageNames(fresh), (std::set<std::string>{"F3.BIN"})) << what;
    EXPECT_TRUE(Mtype(full, "F2.BIN") == files["F2.BIN"]) << what;
    EXPECT_TRUE(Mtype(fresh, "F3.BIN") == files["F3.BIN"]) << what;
  }
}

}  // namespace
}  // namespace frx::e2e
