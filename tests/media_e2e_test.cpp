// End-to-end runs on hard-disk images: a partition table, then a FAT16
// partition, as PC emulators keep their disks. Judged by fsck.fat on the
// partition and by mtools reading the image at the partition's offset.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/fat_test_support.h"
#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ImageNames;
using testing::Pattern;
using testing::Quote;
using testing::Shell;

// 67,108,864 bytes, or 131,072 sectors.
constexpr uint64_t kDiskBytes = 64ull << 20;
// Partition starts are counted in these sectors, while mtools wants its offset in bytes, so the
// tests multiply by this.
constexpr uint64_t kSector = 512;

class MediaRun : public ::testing::Test {
 protected:
  MediaRun() {
    env_ = BaseEnvironment(dir_);
    fs::create_directories(dir_ / "c");
  }

  // A 64 MB disk image whose partition table sfdisk writes from `table`;
  // the FAT16 volume mkfs.fat puts at sector `start`, up to the disk's end.
  std::string HardDisk(const std::string& name, const std::string& table, uint64_t start) {
    const std::string image = (dir_ / name).string();
    // What is left behind the partition's start: 131,072 - 63 = 131,009 sectors. mkfs.fat counts
    // in blocks of 1024 bytes, so half of that is passed, 65,504, and the odd sector is dropped.
    const uint64_t sectors = kDiskBytes / kSector - start;
    std::string out;
    // The steps are joined by &&, so the status is that of the first one to fail. The file gets
    // its full size first, because the partition table and the volume are laid out within it. The
    // table is set between single quotes as printf's format: it must hold no quote or percent
    // sign, and its line ends are written "\\n" for printf to turn into newlines.
    const int status =
        Shell("truncate -s " + std::to_string(kDiskBytes) + " " + Quote(image) + " && printf '" +
                  table + "' | sfdisk -q " + Quote(image) + " && mkfs.fat -F 16 --offset " +
                  std::to_string(start) + " " + Quote(image) + " " + std::to_string(sectors / 2),
              &out);
    EXPECT_EQ(status, 0) << out;
    return image;
  }

  // Started in the c folder, so the bare name A.TXT means c/A.TXT.
  Result Frx(const std::vector<std::string>& args) { return RunFrx(args, env_, dir_ / "c"); }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

// The partition at sector 63 (the old cylinder alignment) and the one at
// 2048 behind a partition of another kind: the drive is the first FAT one.
TEST_F(MediaRun, ATreeGoesOntoAPartitionedImageAndBackWithVerification) {
  if (Shell("command -v sfdisk") != 0) GTEST_SKIP() << "sfdisk (package fdisk) is not installed";
  const struct {
    const char* name;
    // In the second table the type 83 partition takes sectors 63 to 2047 (63 + 1985 = 2048), so it
    // ends right where the FAT one starts.
    std::string table;
    uint64_t start;
  } disks[] = {
      {"hd63.img", "start=63, type=6\\n", 63},
      {"hd2048.img", "start=63, size=1985, type=83\\nstart=2048, type=6\\n", 2048},
  };
  const std::string big = Pattern(300000, 1);
  const std::string small = Pattern(1000, 2);
  for (const auto& disk : disks) {
    // Without this, the BACK folder of the first disk would still be there and could satisfy the
    // checks of the second.
    fs::remove_all(dir_ / "c");
    WriteFile(dir_ / "c" / "SRC" / "BIG.BIN", big);
    WriteFile(dir_ / "c" / "SRC" / "SUB" / "SMALL.TXT", small);
    const std::string image = HardDisk(disk.name, disk.table, disk.start);
    env_["FRX_DRIVE_D"] = image;
    const Result to = Frx({"C:\\SRC", "D:\\OUT", "/S", "/V", "/AMD"});
    EXPECT_EQ(to.exitCode, 0) << disk.name << to.err;
    // mtools takes a byte offset after "@@": 63 * 512 = 32,256 for the first disk, 2048 * 512 =
    // 1,048,576 for the second.
    const std::string at = image + "@@" + std::to_string(disk.start * kSector);
    EXPECT_EQ(ImageNames(at),
              (std::set<std::string>{"OUT/", "OUT/BIG.BIN", "OUT/SUB/", "OUT/SUB/SMALL.TXT"}))
        << disk.name;
    std::string out;
    EXPECT_EQ(Shell("mtype -i " + Quote(at) + " ::/OUT/SUB/SMALL.TXT", &out), 0);
    EXPECT_EQ(out, small) << disk.name;
    const std::string partition = (dir_ / "partition.img").string();
    // Cuts the partition out into a file of its own, so that the volume checked starts at byte 0.
    // The second disk's copy replaces the first's.
    ASSERT_EQ(Shell("dd if=" + Quote(image) + " of=" + Quote(partition) +
                    " bs=512 status=none skip=" + std::to_string(disk.start)),
              0);
    testing::ExpectClean(partition);

    // The copy back reads what the program itself wrote, and is compared with the original bytes,
    // not with the image.
    const Result back = Frx({"D:\\OUT", "C:\\BACK", "/S", "/V", "/AMD"});
    EXPECT_EQ(back.exitCode, 0) << disk.name << back.err;
    EXPECT_EQ(ReadFile(dir_ / "c" / "BACK" / "BIG.BIN"), big) << disk.name;
    EXPECT_EQ(ReadFile(dir_ / "c" / "BACK" / "SUB" / "SMALL.TXT"), small) << disk.name;
  }
}

TEST_F(MediaRun, AnImageWithoutAUsableFatVolumeIsRefusedAtTheStartSayingWhatItHolds) {
  if (Shell("command -v sfdisk") != 0) GTEST_SKIP() << "sfdisk (package fdisk) is not installed";
  const std::string linux_disk = (dir_ / "linux.img").string();
  ASSERT_EQ(Shell("truncate -s 8M " + Quote(linux_disk) + " && printf 'type=83\\n' | sfdisk -q " +
                  Quote(linux_disk)),
            0);
  WriteFile(dir_ / "random.bin", Pattern(100000, 3));
  const std::string random = (dir_ / "random.bin").string();
  const std::string fat =
      HardDisk("hd.img", "start=63, size=1985, type=83\\nstart=2048, type=6\\n", 2048);
  const struct {
    // The value is the image's path, optionally followed by " partition=N", with N counted from 1.
    // The message is what must follow the variable's name on standard error.
    std::string value;
    std::string message;
  } cases[] = {
      {linux_disk, "'" + linux_disk +
                       "' holds a partition table without a FAT12/FAT16 partition (partitions 1: "
                       "type 83h)"},
      {random,
       "'" + random + "' is not a FAT volume (no FAT12/FAT16 boot record, no partition table)"},
      {fat + " partition=1", "partition 1 of '" + fat +
                                 "' is no FAT12/FAT16 partition (partitions 1: type 83h, 2: type "
                                 "06h)"},
      {random + " partition=2",
       "'" + random + "' has no partition table: partition=2 cannot be used"},
  };
  // The source file exists, so the drive is the only reason for a run to be refused.
  WriteFile(dir_ / "c" / "A.TXT", "a");
  for (const auto& c : cases) {
    env_["FRX_DRIVE_D"] = c.value;
    const Result r = Frx({"A.TXT", "D:\\"});
    // The whole of standard error is compared, so the refusal must be the only thing printed.
    EXPECT_EQ(r.err, "FRX: FRX_DRIVE_D: " + c.message + "\r\n");
    EXPECT_EQ(r.exitCode, 4);
  }
  // The same image that was refused with partition=1 is accepted with partition=2. The exact set
  // of names also shows that the refused run left nothing on the volume.
  env_["FRX_DRIVE_D"] = fat + " partition=2";
  const Result named = Frx({"A.TXT", "D:\\"});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(ImageNames(fat + "@@" + std::to_string(2048 * kSector)),
            (std::set<std::string>{"A.TXT"}));
}

}  // namespace
}  // namespace frx::e2e
