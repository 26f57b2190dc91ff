// End-to-end runs onto a series drive (FRX_DRIVE_A=disks/DISK%02d.IMG):
// the fill over the images of the series, unattended and with the disk-change
// key, compared with the same fill on diskettes changed by hand; moves onto
// a series; the format offer on its images; what the run names at its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/fat_test_support.h"
#include "testing/tmux_session.h"
#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fat = frx::testing;
namespace fs = std::filesystem;

const std::string kSwapKey = std::string(1, '\0') + "\x86";
const std::string kNewDisk = "is a new disk available (?/Y/N/F/D)? ";
const std::string kFormatQuestion = "If you wish to format the destination enter \"YES\": NO\b\b";
const std::string kInsertDiskette = "press ENTER when ready...";
const std::string kFormat = std::string(FRX_BUILD_DIR) + "/frx-format";
constexpr uint64_t k360Clusters = 354;  // 1,024-byte clusters of a 360 KB diskette
constexpr uint64_t k360Cluster = 1024;

// The photos: ten files in two years, 890,000 bytes, on at least three
// 360 KB diskettes.
const std::map<std::string, size_t> kPhotos = {
    {"2023/A.JPG", 150000}, {"2023/B.JPG", 120000}, {"2023/C.JPG", 90000}, {"2023/D.JPG", 60000},
    {"2024/E.JPG", 200000}, {"2024/F.JPG", 80000},  {"2024/G.JPG", 45000}, {"2024/H.JPG", 30000},
    {"I.JPG", 100000},      {"J.JPG", 15000},
};

// The files an image holds (directories left out), by path.
std::set<std::string> FilesOn(const std::string& image) {
  std::set<std::string> files;
  for (const std::string& name : fat::ImageNames(image)) {
    if (name.back() != '/') files.insert(name);
  }
  return files;
}

std::string Mtype(const std::string& image, const std::string& name) {
  std::string out;
  EXPECT_EQ(fat::Shell("mtype -i " + fat::Quote(image) + " ::" + fat::Quote(name), &out), 0)
      << image << " " << name;
  return out;
}

class SeriesRun : public ::testing::Test {
 protected:
  SeriesRun() {
    for (const char* name : {"c", "disks", "home"}) fs::create_directories(dir_ / name);
    env_ = BaseEnvironment(dir_);
    env_["FRX_DRIVE_C"] = (dir_ / "c").string();
    env_["FRX_DRIVE_A"] = "disks/DISK%02d.IMG";
  }

  Result Frx(const std::vector<std::string>& args, const std::string& input = "") {
    return RunFrx(args, env_, dir_.path(), input);
  }
  Result Talk(const std::vector<std::string>& args, const std::vector<Turn>& turns) {
    return RunConversation(FRX_BINARY, args, env_, dir_.path(), turns);
  }
  // Source files below C:\ with test data; their data by path.
  std::map<std::string, std::string> Put(const std::string& under,
                                         const std::map<std::string, size_t>& sizes) {
    std::map<std::string, std::string> data;
    for (const auto& [name, size] : sizes) {
      data[name] = fat::Pattern(size, static_cast<unsigned>(size + name.size()));
      WriteFile(dir_ / "c" / under / name, data[name]);
    }
    return data;
  }
  std::string Image(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "disks/DISK%02d.IMG", number);
    return (dir_ / name).string();
  }
  // The images of the series there are, in order.
  std::vector<std::string> Images() const {
    std::vector<std::string> images;
    for (int number = 1; fs::exists(Image(number)); ++number) images.push_back(Image(number));
    return images;
  }
  // Every image clean, and the files across them exactly data, byte for byte.
  void ExpectHolds(const std::vector<std::string>& images,
                   const std::map<std::string, std::string>& data) {
    std::map<std::string, std::string> found;
    for (const std::string& image : images) {
      fat::ExpectClean(image);
      for (const std::string& name : FilesOn(image)) {
        EXPECT_EQ(found.count(name), 0u) << name << " twice";
        found[name] = Mtype(image, name);
      }
    }
    EXPECT_EQ(found.size(), data.size());
    for (const auto& [name, bytes] : data) {
      EXPECT_TRUE(found.count(name) && found[name] == bytes) << name;
    }
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

// The fewest 360 KB diskettes the photos can fill, counted in clusters.
uint64_t PhotosLowerBound() {
  uint64_t clusters = 0;
  for (const auto& [name, size] : kPhotos) clusters += (size + k360Cluster - 1) / k360Cluster;
  return (clusters + k360Clusters - 1) / k360Clusters;
}

// The photos filled onto a series of 360 KB images in one unattended run:
// the same diskettes, file for file, as the fill gives when the user
// changes real diskettes by hand, as few as the lower bound; each image
// clean, and the run names them and writes their disk list.
TEST_F(SeriesRun, AnUnattendedFillGivesTheDiskettesOfAFillByHand) {
  const auto photos = Put("PHOTOS", kPhotos);
  env_["FRX_SERIES_SIZE"] = "360";
  env_["FRX_SERIES_AUTO"] = "1";
  env_["FRX_SERIES_LIST"] = "disks/photos.m3u";
  const Result r = Frx({"C:\\PHOTOS", "A:\\", "/S", "/F"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> images = Images();
  ASSERT_EQ(images.size(), PhotosLowerBound()) << r.err;
  ExpectHolds(images, photos);
  EXPECT_NE(r.err.find(Crlf("Insufficient disk space (A:\\)\n"
                            "The destination is removeable, is a new disk available "
                            "(?/Y/N/F/D)? Y\b\n")),
            std::string::npos)
      << r.err;
  const std::string report = Crlf(
      "Done copying.\n"
      "\n"
      "Diskette images written in drive A:\n"
      "  disks/DISK01.IMG  (no label)      2 files    350,000 bytes\n"
      "  disks/DISK02.IMG  (no label)      4 files    355,000 bytes\n"
      "  disks/DISK03.IMG  (no label)      4 files    185,000 bytes\n"
      "Disk list disks/photos.m3u\n");
  EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), report.size())), report);
  EXPECT_EQ(ReadFile(dir_ / "disks/photos.m3u"), "DISK01.IMG\nDISK02.IMG\nDISK03.IMG\n");

  // By hand: one image file in the drive, moved aside at every question
  // and replaced by a freshly formatted one.
  const std::string drive = (dir_ / "a.img").string();
  env_["FRX_DRIVE_A"] = drive;
  ASSERT_EQ(fat::Shell("printf '\\n' | FRX_DRIVE_A=" + fat::Quote(drive) + " " + kFormat +
                       " A: /F:360 >/dev/null"),
            0);
  std::vector<Turn> turns;
  for (size_t change = 1; change < images.size(); ++change) {
    const std::string aside = (dir_ / ("hand" + std::to_string(change) + ".img")).string();
    turns.push_back({kNewDisk,
                     [=] {
                       fs::rename(drive, aside);
                       fat::Shell("printf '\\n' | FRX_DRIVE_A=" + fat::Quote(drive) + " " +
                                  kFormat + " A: /F:360 >/dev/null");
                     },
                     "Y"});
  }
  const Result hand = Talk({"C:\\PHOTOS", "A:\\", "/S", "/F"}, turns);
  ASSERT_EQ(hand.exitCode, 0) << hand.err;
  for (size_t change = 1; change < images.size(); ++change) {
    EXPECT_EQ(FilesOn((dir_ / ("hand" + std::to_string(change) + ".img")).string()),
              FilesOn(images[change - 1]));
  }
  EXPECT_EQ(FilesOn(drive), FilesOn(images.back()));
}

}  // namespace
}  // namespace frx::e2e

namespace frx::e2e {
namespace {

// A thousand small files over 1.44 MB images with the fill, into the root
// directory (224 entries a diskette): every one arrives once, byte for
// byte, on as few images as the root directories allow, each clean.
TEST_F(SeriesRun, AThousandSmallFilesFillHighDensityImages) {
  std::map<std::string, size_t> sizes;
  for (int i = 0; i < 1000; ++i) {
    sizes["F" + std::to_string(i) + ".DAT"] = 1000 + static_cast<size_t>(i * 7919 % 9000);
  }
  const auto data = Put("SMALL", sizes);
  env_["FRX_SERIES_AUTO"] = "1";
  const Result r = Frx({"C:\\SMALL", "A:\\", "/F"});
  ASSERT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 2000));
  const std::vector<std::string> images = Images();
  EXPECT_EQ(images.size(), 5u);
  ExpectHolds(images, data);
}

// A thousand small files filled into a subdirectory made on each 1.44 MB
// image: the directory grows by a cluster for every 16 entries, so the
// first image takes 929 files of three clusters and the 59 clusters of
// their directory (one cluster stays free), and the rest go on to the next
// image; no write fails.
TEST_F(SeriesRun, AFillIntoASubdirectoryThatMustGrowGoesOnToTheNextImage) {
  std::map<std::string, size_t> sizes;
  for (int i = 0; i < 1000; ++i) sizes["F" + std::to_string(i) + ".DAT"] = 1500;
  std::map<std::string, std::string> expected;
  for (const auto& [name, bytes] : Put("SMALL", sizes)) expected["SUB/" + name] = bytes;
  env_["FRX_SERIES_AUTO"] = "1";
  const Result r = Frx({"C:\\SMALL", "A:\\SUB", "/F", "/AMD"});
  ASSERT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 2000));
  EXPECT_EQ(r.err.find("Fatal Error"), std::string::npos);
  const std::vector<std::string> images = Images();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(FilesOn(images[0]).size(), 929u);
  ExpectHolds(images, expected);
}

// A move onto a series: every source is erased, and each one's file is on
// an image of the series.
TEST_F(SeriesRun, AMoveErasesEverySourceWhoseFileIsOnAnImage) {
  const auto photos = Put("PHOTOS", kPhotos);
  env_["FRX_SERIES_SIZE"] = "360";
  env_["FRX_SERIES_AUTO"] = "1";
  const Result r = Frx({"C:\\PHOTOS", "A:\\", "/S", "/F", "/MV"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectHolds(Images(), photos);
  for (const auto& [name, bytes] : photos) EXPECT_FALSE(fs::exists(dir_ / "c/PHOTOS" / name));
}

// F at the question formats the image in the drive: the full one only on
// a Y of its own to FRX and to the format program (N keeps it whole), after
// the disk-change key the new one.
TEST_F(SeriesRun, TheFormatOfferFormatsTheImageInTheDrive) {
  const auto photos = Put("PHOTOS", {{"A.JPG", 200000}, {"B.JPG", 200000}});
  env_["FRX_SERIES_SIZE"] = "360";
  env_["FRX_PATH"] = "Z:\\";
  const Result r =
      Talk({"C:\\PHOTOS", "A:\\", "/F"}, {{kNewDisk, nullptr, "F"},
                                          {kFormatQuestion, nullptr, "YES\n"},
                                          {"Format it all the same (Y/N)? ", nullptr, "Y"},
                                          {"Z:\\FORMAT.COM ", nullptr, "A: /F:720\n"},
                                          {kInsertDiskette, nullptr, "\n", true},
                                          {"Format it all the same (Y/N)? ", nullptr, "N\n", true},
                                          {kFormatQuestion, nullptr, "\n"},
                                          {kNewDisk, nullptr, kSwapKey + "F"},
                                          {kFormatQuestion, nullptr, "YES\n"},
                                          {"Z:\\FORMAT.COM ", nullptr, "A: /F:720\n"},
                                          {kInsertDiskette, nullptr, "\n", true},
                                          {kFormatQuestion, nullptr, "\n"}});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("Format terminated."), std::string::npos) << r.out;
  const std::vector<std::string> images = Images();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(fs::file_size(images[0]), 360u * 1024);
  EXPECT_EQ(fs::file_size(images[1]), 720u * 1024);
  ExpectHolds(images, photos);
}

TEST_F(SeriesRun, AnUnusableSeriesSettingRefusesTheStart) {
  env_["FRX_SERIES_SIZE"] = "1000";
  const Result r = Frx({"C:\\", "A:\\"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err,
            "FRX: FRX_SERIES_SIZE: '1000' is not a diskette size in KB (160, 180, 320, 360, 720, "
            "1200, 1440 or 2880)\r\n");
  EXPECT_TRUE(Images().empty());
}

}  // namespace
}  // namespace frx::e2e

namespace frx::e2e {
namespace {

// On a terminal: F12 at the question changes the diskette (a second F12 on
// the empty new one changes nothing), D lists the new one, Y goes on.
TEST_F(SeriesRun, OnATerminalTheDiskChangeKeyAndYGoOn) {
  if (!frx::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  const auto photos = Put("PHOTOS", kPhotos);
  frx::testing::TmuxSession session("frx-series-" + std::to_string(getpid()));
  const std::string command = "cd " + dir_.path() + " && FRX_HOME=" + (dir_ / "home").string() +
                              " FRX_DRIVE_C=" + (dir_ / "c").string() +
                              " FRX_DRIVE_A=disks/DISK%02d.IMG FRX_SERIES_SIZE=360 " + FRX_BINARY +
                              " C:\\\\PHOTOS A:\\\\ /S /F; echo rc=$? > rc; sleep 600";
  if (!session.Start(command, 100, 40)) GTEST_SKIP() << "no tmux server could start";
  session.WaitFor("(?/Y/N/F/D)?");
  session.Keys("F12");
  session.Keys("F12");
  session.Keys("D");
  session.WaitFor("File not found");
  session.Keys("Y");
  // Typed ahead, the keys wait for the question on the second diskette.
  session.Keys("F12");
  session.Keys("Y");
  ASSERT_TRUE(frx::testing::WaitForFile((dir_ / "rc").string())) << session.Pane();
  EXPECT_EQ(ReadFile(dir_ / "rc"), "rc=0\n") << session.Pane();
  ExpectHolds(Images(), photos);
  EXPECT_EQ(Images().size(), 3u) << session.Pane();
}

}  // namespace
}  // namespace frx::e2e
