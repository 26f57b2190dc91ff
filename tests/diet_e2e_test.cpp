// End-to-end runs with the emulated resident compressor (FRX_DIET): files
// packed by frx-dlz are catalogued with their stored and data sizes while
// it is active, the data size counting in the totals, the space checks and
// the fill, and arrive expanded; without it they are copied as stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/fat_test_support.h"
#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fat = frx::testing;
using fat::ImageNames;
namespace fs = std::filesystem;

const std::string kBanner =
    "Ferry Transfer Utility  Version 2.00-DPMI\n"
    "Use FRX /? for help and see documentation for disclaimers\n";
const std::string kDietNote = " (DIET TSR active, this may take long)\rEvaluating source files:";

std::string Evaluation(const std::string& source, const std::string& dest, bool note,
                       long long files, long long bytes) {
  char totals[160];
  std::snprintf(totals, sizeof totals,
                "  Total Count            Total Size    \n"
                "                           %10lld files      %10lld bytes\n",
                files, bytes);
  return kBanner + "\nCopying " + source + " to " + dest +
         " . . .\n\nEvaluating source files:" + (note ? kDietNote : "") + "/\b" + totals;
}

// Data that compresses to a small part of its size.
std::string Compressible(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i / 100) % 26);
  return data;
}

std::string FromImage(const std::string& image, const std::string& name, const fs::path& host) {
  std::string out;
  EXPECT_EQ(fat::Shell(
                "mcopy -n -i " + fat::Quote(image) + " ::" + name + " " + fat::Quote(host.string()),
                &out),
            0)
      << out;
  return ReadFile(host);
}

// The reading bar on its own line with the cells it showed, then erased.
std::string ReadingBar(const std::vector<std::string>& shown) {
  std::string text = "\nReading files [          ]\b";
  for (const std::string& cells : shown) text += std::string(10, '\b') + cells;
  return text + "\r" + std::string(26, ' ') + "\r";
}

class DietRun : public ::testing::Test {
 protected:
  DietRun() {
    for (const char* name : {"c", "d", "home"}) fs::create_directories(dir_ / name);
    env_ = BaseEnvironment(dir_);
    env_["FRX_DRIVE_C"] = (dir_ / "c").string();
    env_["FRX_DRIVE_D"] = (dir_ / "d").string();
  }

  Result Frx(const std::string& diet, const std::vector<std::string>& args,
             const std::string& input = "") {
    env_["FRX_DIET"] = diet;
    return RunFrx(args, env_, dir_ / "c", input);
  }
  fs::path C(const std::string& name) const { return dir_ / "c" / name; }
  fs::path D(const std::string& name) const { return dir_ / "d" / name; }

  // Writes the data to drive C packed by the project's tool; answers the
  // packed bytes.
  std::string Packed(const std::string& name, const std::string& data) {
    const fs::path plain = dir_ / "plain";
    WriteFile(plain, data);
    fs::create_directories(C(name).parent_path());
    const Result r = RunProgram(std::string(FRX_BUILD_DIR) + "/frx-dlz",
                                {"pack", plain.string(), C(name).string()}, {}, dir_.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFile(C(name));
  }
  std::string FloppyA(int kilobytes) {
    const std::string image = (dir_ / "a.img").string();
    fs::remove(image);
    fat::MakeImage(image, kilobytes);
    env_["FRX_DRIVE_A"] = image;
    return image;
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

// With expansion on at start the header carries the note, the totals count
// the data size and the file arrives expanded; with the compressor absent
// or its expansion off the file is what is stored.
TEST_F(DietRun, ACompressedFileIsCataloguedWithItsDataSizeAndArrivesExpanded) {
  const std::string data = Compressible(100000);
  const std::string packed = Packed("SRC/P.TXT", data);
  WriteFile(C("SRC/Q.TXT"), "plain");
  ASSERT_LT(packed.size(), 10000u);

  const Result on = Frx("on", {"C:\\SRC", "D:\\"});
  EXPECT_EQ(on.err, Crlf(Evaluation("C:\\SRC", "D:\\", true, 2, 100005) +
                         ReadingBar({"OOO       ", "OOOOOO.   ", "OOOOOOOOOo", "OOOOOOOOOO"}) +
                         "Writing D:\\P.TXT, D:\\Q.TXT\nDone copying.\n"));
  EXPECT_EQ(on.exitCode, 0);
  EXPECT_TRUE(ReadFile(D("P.TXT")) == data);
  EXPECT_EQ(ReadFile(D("Q.TXT")), "plain");
  EXPECT_EQ(ReadFile(C("SRC/P.TXT")), packed);

  for (const char* state : {"off", "absent"}) {
    fs::remove(D("P.TXT"));
    fs::remove(D("Q.TXT"));
    const Result r = Frx(state, {"C:\\SRC", "D:\\"});
    EXPECT_EQ(
        r.err.substr(0, r.err.find("Done")),
        Crlf(Evaluation("C:\\SRC", "D:\\", false, 2, static_cast<long long>(packed.size()) + 5) +
             ReadingBar({"OOOOOOOOOo", "OOOOOOOOOO"}) + "Writing D:\\P.TXT, D:\\Q.TXT\n"))
        << state;
    EXPECT_EQ(r.exitCode, 0) << state;
    EXPECT_EQ(ReadFile(D("P.TXT")), packed) << state;
  }
}

// A 160 KB diskette holds 160,256 bytes of data. By data size the
// compressed file (120,000) is the best fit and the plain one (100,000)
// no longer fits after it; by stored size both fit.
TEST_F(DietRun, TheFillAndTheSpaceCheckGoByTheDataSize) {
  const std::string data = Compressible(120000);
  const std::string packed = Packed("SRC/P.TXT", data);
  const std::string plain = fat::Pattern(100000, 7);
  WriteFile(C("SRC/Q.DAT"), plain);

  std::string image = FloppyA(160);
  const Result on = Frx("on", {"C:\\SRC", "A:\\", "/F"}, "N");
  EXPECT_EQ(on.exitCode, 6) << on.err;
  fat::ExpectClean(image);
  EXPECT_EQ(ImageNames(image), std::set<std::string>{"P.TXT"});
  EXPECT_TRUE(FromImage(image, "P.TXT", dir_ / "copy") == data);

  image = FloppyA(160);
  const Result absent = Frx("absent", {"C:\\SRC", "A:\\", "/F"}, "N");
  EXPECT_EQ(absent.exitCode, 0) << absent.err;
  fat::ExpectClean(image);
  EXPECT_EQ(ImageNames(image), (std::set<std::string>{"P.TXT", "Q.DAT"}));
  EXPECT_EQ(FromImage(image, "P.TXT", dir_ / "copy"), packed);
}

TEST_F(DietRun, ACompressedFileWhoseDataDoesNotFitStopsAtTheSpaceCheck) {
  Packed("SRC/P.TXT", Compressible(300000));
  const std::string image = FloppyA(160);
  const Result r = Frx("on", {"C:\\SRC", "A:\\"}, "N");
  EXPECT_EQ(r.exitCode, 6) << r.err;
  fat::ExpectClean(image);
  EXPECT_TRUE(ImageNames(image).empty());
}

// The magic in the last ten bytes of a short file: the header's read
// comes back short.
TEST_F(DietRun, AHeaderCutShortIsADiskReadError) {
  WriteFile(C("SRC/SHORT.BIN"), std::string(12, 'x') + "dlz" + "12345");
  const Result r = Frx("on", {"C:\\SRC", "D:\\"});
  const std::string header =
      kBanner + "\nCopying C:\\SRC to D:\\ . . .\n\nEvaluating source files:" + kDietNote + "/\b";
  EXPECT_EQ(r.err.substr(0, Crlf(header).size()), Crlf(header));
  EXPECT_NE(r.err.find(Crlf("\aFatal Error: Disk read error (C:\\SRC\\SHORT.BIN)\n")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_FALSE(fs::exists(D("SHORT.BIN")));
}

// The packer and unpacker: a round trip keeps the data and the date; what
// a header cannot describe, or what is not a compressed file, is refused
// with a message and leaves the target alone.
TEST(DlzTool, PacksUnpacksAndRefusesWhatTheFormCannotHold) {
  TempDir dir;
  const std::string tool = std::string(FRX_BUILD_DIR) + "/frx-dlz";
  auto dlz = [&](const std::vector<std::string>& args) {
    return RunProgram(tool, args, {}, dir.path());
  };
  const std::string data = Compressible(70000);
  WriteFile(dir / "plain", data);
  const fs::file_time_type stamp = fs::last_write_time(dir / "plain");
  ASSERT_EQ(dlz({"pack", "plain", "packed"}).exitCode, 0);
  EXPECT_EQ(ReadFile(dir / "packed").substr(0, 3), "dlz");
  EXPECT_EQ(fs::last_write_time(dir / "packed"), stamp);
  ASSERT_EQ(dlz({"unpack", "packed", "back"}).exitCode, 0);
  EXPECT_TRUE(ReadFile(dir / "back") == data);

  WriteFile(dir / "big", std::string(4243456, 'x'));
  const Result big = dlz({"pack", "big", "big.dlz"});
  EXPECT_EQ(big.exitCode, 1);
  EXPECT_EQ(big.err,
            "frx-dlz: big: 4243456 bytes; a compressed file holds at most 4243455 bytes of data\n");
  WriteFile(dir / "noise", fat::Pattern(1100000, 3));
  const Result noise = dlz({"pack", "noise", "noise.dlz"});
  EXPECT_EQ(noise.exitCode, 1);
  EXPECT_NE(noise.err.find("a compressed file is at most 1048575 bytes long"), std::string::npos)
      << noise.err;
  const Result plain = dlz({"unpack", "plain", "out"});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_NE(plain.err.find("plain: not a compressed file"), std::string::npos) << plain.err;
  EXPECT_EQ(dlz({"squeeze", "plain"}).exitCode, 2);
  for (const char* target : {"big.dlz", "noise.dlz", "out"}) EXPECT_FALSE(fs::exists(dir / target));
}

}  // namespace
}  // namespace frx::e2e
