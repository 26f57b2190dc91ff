#include "platform/host/series_keys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/series_volume.h"
#include "testing/fake_machine.h"
#include "testing/fat_test_support.h"

namespace frx::platform {
namespace {

namespace fs = std::filesystem;

const std::string kSwapKey = std::string(1, '\0') + static_cast<char>(kDiskChangeScanCode);
const std::string kQuestion =
    "\r\n\aInsufficient disk space (A:\\PHOTOS\\CITY.JPG)\r\n"
    "The destination is removeable, is a new disk available (?/Y/N/F/D)? ";

// Series drives A: and B: (each with a file on its first image) behind the
// keys of a scripted console whose output moves a fake screen's cursor.
class SeriesKeysTest : public ::testing::Test {
 protected:
  SeriesKeysTest() {
    for (char letter : {'A', 'B'}) {
      auto& volume = volumes_.emplace_back(std::make_unique<SeriesVolume>(
          *ParseSeriesName(dir_.File(std::string(1, letter) + "%d.IMG")), *FindDisketteFormat(160),
          1));
      EXPECT_EQ(volume->Insert(), "");
      EXPECT_EQ(volume->MakeDir({"FULL"}), 0);
    }
  }
  SeriesKeys Keys(bool automatic) {
    return SeriesKeys(console_, bios_, {{'A', volumes_[0].get()}, {'B', volumes_[1].get()}},
                      automatic);
  }
  void Show(const std::string& text) {
    console_.Write(kStdErr, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  size_t Images(size_t drive) { return volumes_[drive]->images().size(); }
  // The keys the program reads until input ends.
  std::string Read(SeriesKeys& keys) {
    std::string got;
    while (keys.KeyReady()) {
      const int key = keys.ReadKey();
      if (key < 0) break;
      got += static_cast<char>(key);
    }
    return got;
  }

  testing::TempDir dir_;
  std::vector<std::unique_ptr<SeriesVolume>> volumes_;
  testing::FakeBios bios_;
  testing::ScriptedConsole console_{bios_};
};

// The disk-change key never reaches the program: it changes the diskette
// of the drive the question names (the first series drive elsewhere); an
// empty diskette stays, with a bell. Other function keys pass.
TEST_F(SeriesKeysTest, TheDiskChangeKeyChangesTheDisketteAndIsTakenOut) {
  SeriesKeys keys = Keys(false);
  Show("Copy C:\\X.TXT (Y/N)? ");
  console_.script.AddKeys("a" + kSwapKey + std::string(1, '\0') + ";Y");
  EXPECT_EQ(Read(keys), std::string("a\0;Y", 4));
  EXPECT_EQ(Images(0), 2u);
  EXPECT_TRUE(fs::exists(dir_.File("A2.IMG")));

  ASSERT_EQ(volumes_[0]->MakeDir({"FULL"}), 0);
  Show(kQuestion);
  console_.script.AddKeys(kSwapKey + kSwapKey + "Y");
  EXPECT_EQ(Read(keys), "Y");
  EXPECT_EQ(Images(0), 3u);
  EXPECT_EQ(Images(1), 1u);
  EXPECT_FALSE(fs::exists(dir_.File("A4.IMG")));
  EXPECT_NE(console_.script.Output(kStdErr).find('\a', kQuestion.size()), std::string::npos);

  std::string text = kQuestion;
  text.replace(text.find("A:"), 1, "B");
  Show(text);
  console_.script.AddKeys(kSwapKey + "N");
  EXPECT_EQ(Read(keys), "N");
  EXPECT_EQ(Images(1), 2u);
}

// Automatic changes answer only the question whether a new disk is
// available, and only when a new diskette can help: the drive changes and
// the answer is Y; keys waiting stay for later questions.
TEST_F(SeriesKeysTest, AutomaticChangesAnswerTheQuestionWithY) {
  SeriesKeys keys = Keys(true);
  console_.script.AddKeys("N");
  Show("Copy C:\\X.TXT (Y/N)? ");
  EXPECT_EQ(Read(keys), "N");
  EXPECT_EQ(Images(0), 1u);

  Show(kQuestion);
  console_.script.AddKeys("D");
  ASSERT_TRUE(keys.KeyReady());
  EXPECT_EQ(keys.ReadKey(), 'Y');
  EXPECT_EQ(Images(0), 2u);
  Show("Y\b\r\n");
  EXPECT_EQ(Read(keys), "D");

  // The new diskette is empty: what did not fit fits on no other one.
  Show(kQuestion);
  console_.script.AddKeys("N");
  EXPECT_EQ(Read(keys), "N");
  EXPECT_EQ(Images(0), 2u);

  // A drive that is no series is the user's to change.
  std::string text = kQuestion;
  text.replace(text.find("A:"), 1, "C");
  Show(text);
  console_.script.AddKeys("Y");
  EXPECT_EQ(Read(keys), "Y");
  EXPECT_EQ(Images(0), 2u);
  EXPECT_EQ(Images(1), 1u);
}

TEST_F(SeriesKeysTest, ALineReadAfterAKeyLookStartsWithThatKey) {
  SeriesKeys keys = Keys(false);
  console_.script.AddKeys("YES\r" + kSwapKey + "A:\r");
  ASSERT_TRUE(keys.KeyReady());
  std::string line;
  ASSERT_TRUE(keys.ReadLine(line, 80));
  EXPECT_EQ(line, "YES");
  ASSERT_TRUE(keys.ReadLine(line, 80));
  EXPECT_EQ(line, kSwapKey + "A:");
}

}  // namespace
}  // namespace frx::platform
