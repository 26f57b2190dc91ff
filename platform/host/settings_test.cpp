/*
 * Tests how ReadSettings turns a set of environment variables, a current directory and an optional
 * drive map into a MachineSettings. The fixture builds a temporary directory with two image files
 * and a subdirectory, and its Read helper points FRX_HOME inside it before calling ReadSettings.
 * Tests that need a drive map write it to home/drives under that directory first, since the map is
 * read again on each call. Accepted input is checked field by field, while rejected input must
 * throw std::runtime_error with a message naming the setting or the map line at fault. A last test
 * covers EnvironmentFromArray, which builds the environment from a C array.
 */
#include "platform/host/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "testing/loop_device.h"
#include "testing/temp_dir.h"

namespace frx::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh instance and so its own directory, which lets tests overwrite images and
// drive maps without disturbing one another. The home directory is not made here: a test that
// wants a drive map has to create it.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ + "/dir");
    // 1474560 bytes are 1440 KiB, a diskette's size, while big.img at 32 MiB is larger than any
    // diskette.
    MakeFile("floppy.img", 1474560);
    MakeFile("big.img", 32 * 1024 * 1024);
  }

  // The stream only creates the file, because resize_file needs an existing one; the resize then
  // extends it with zero bytes. The name may contain directories, but they must exist already.
  void MakeFile(const std::string& name, uint64_t size) {
    std::ofstream(root_ + "/" + name).close();
    fs::resize_file(root_ + "/" + name, size);
  }

  // The settings with FRX_HOME set, so that nothing depends on the user.
  MachineSettings Read(Environment env) {
    // emplace leaves an existing entry alone, so a caller that passes its own FRX_HOME keeps it.
    // env is a by-value copy, so the tables of cases below stay unchanged.
    env.emplace("FRX_HOME", root_ + "/home");
    return ReadSettings(env, root_);
  }

  // Declared before root_ because members are initialised in declaration order and root_ takes its
  // value from temp_.path().
  testing::TempDir temp_;
  const std::string root_ = temp_.path();
};

// Covers relative and absolute paths, an existing image, a missing one and a directory. No setting
// mentions C, so its row checks that the default survives when other letters are mapped.
TEST_F(SettingsTest, DrivesByKindWithDefaultRemovable) {
  MachineSettings s = Read({{"FRX_DRIVE_A", "floppy.img"},
                            {"FRX_DRIVE_B", root_ + "/missing.img"},
                            {"FRX_DRIVE_D", root_ + "/big.img"},
                            {"FRX_DRIVE_E", "dir"}});
  const struct {
    char letter;
    DriveKind kind;
    std::string path;
    bool removable;
  } cases[] = {
      {'A', DriveKind::kImage, root_ + "/floppy.img", true},
      {'B', DriveKind::kNoDisk, root_ + "/missing.img", true},
      {'C', DriveKind::kDirectory, root_, false},  // C: stays the current directory
      {'D', DriveKind::kImage, root_ + "/big.img", false},
      {'E', DriveKind::kDirectory, root_ + "/dir", false},
  };
  for (const auto& c : cases) {
    // Drives are indexed by letter from A, so 'D' - 'A' gives drives[3].
    const DriveSetting& d = s.drives[static_cast<size_t>(c.letter - 'A')];
    EXPECT_EQ(d.kind, c.kind) << c.letter;
    EXPECT_EQ(d.hostPath, c.path) << c.letter;
    EXPECT_EQ(d.removable, c.removable) << c.letter;
  }
}

// A missing path counts as a drive without a disk in two cases: the letter is A or B, whatever the
// name ("new"), or the name has an image extension in either case ("hd.IMG"). Anything else is
// taken for a typing mistake and refused.
TEST_F(SettingsTest, MissingPathsAreEmptyDrivesOnlyWherePlainlyMeant) {
  MachineSettings s = Read({{"FRX_DRIVE_A", "new"},
                            {"FRX_DRIVE_B", "b.dsk"},
                            {"FRX_DRIVE_D", "hd.IMG"},
                            {"FRX_DRIVE_E", "x.ima"},
                            {"FRX_DRIVE_F", "x.vfd"},
                            {"FRX_DRIVE_G", "x.flp"}});
  for (char letter : std::string("ABDEFG"))
    EXPECT_EQ(s.drives[static_cast<size_t>(letter - 'A')].kind, DriveKind::kNoDisk) << letter;
  // The failure is recorded inside the try block, after Read, so it is reached only if nothing was
  // thrown. The whole message is compared, including the path made absolute against root_.
  try {
    Read({{"FRX_DRIVE_D", "mistyped"}});
    ADD_FAILURE() << "a mistyped directory became a drive";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "FRX_DRIVE_D: '" + root_ +
                  "/mistyped' does not exist (a directory drive needs an existing directory; an "
                  "image drive with no disk yet needs A:, B: or a name ending in .img, .ima, "
                  ".vfd or .flp)");
  }
}

// Follows one map through its forms: paths relative to the map, ~ for the home directory, blanks
// inside a path, quotes, and a closing fixed or removable that overrides the drive's default.
TEST_F(SettingsTest, DriveMapWithSettingsOverridingIt) {
  fs::create_directories(root_ + "/home/disks");
  fs::create_directories(root_ + "/user/images");
  MakeFile("home/disks/a.img", 368640);
  MakeFile("dir/with blank.img", 368640);
  // The comment and the empty line must be skipped. In the d: line the path runs up to the last
  // word, so "with blank.img" stays whole and only "removable" is taken as an option. The
  // temporary stream closes at the end of the statement, which puts the text on disk before Read
  // runs.
  std::ofstream(root_ + "/home/drives") << "# my drives\n"
                                        << "\n"
                                        << "a: disks/a.img\n"
                                        << "  B:  ~/images/b.img   fixed\n"
                                        << "d: " << root_ << "/dir/with blank.img removable\n"
                                        << "e: \"" << root_ << "/dir\" removable\n"
                                        << "f: " << root_ << "/dir\n";
  const struct {
    char letter;
    DriveKind kind;
    std::string path;
    bool removable;
  } cases[] = {
      {'A', DriveKind::kImage, root_ + "/home/disks/a.img", true},  // relative to the map
      {'B', DriveKind::kNoDisk, root_ + "/user/images/b.img", false},
      {'C', DriveKind::kDirectory, root_, false},
      {'D', DriveKind::kImage, root_ + "/dir/with blank.img", true},
      {'E', DriveKind::kDirectory, root_ + "/dir", true},
      {'F', DriveKind::kImage, root_ + "/floppy.img", true},  // the setting wins
  };
  // HOME decides what ~ means, so ~/images/b.img becomes root_ + "/user/images/b.img". FRX_DRIVE_F
  // competes with the map's f: line and has to replace it completely, kind and path alike.
  MachineSettings s = Read({{"HOME", root_ + "/user"}, {"FRX_DRIVE_F", "floppy.img"}});
  for (const auto& c : cases) {
    const DriveSetting& d = s.drives[static_cast<size_t>(c.letter - 'A')];
    EXPECT_EQ(d.kind, c.kind) << c.letter;
    EXPECT_EQ(d.hostPath, c.path) << c.letter;
    EXPECT_EQ(d.removable, c.removable) << c.letter;
  }
}

TEST_F(SettingsTest, DriveMapMistakesNameTheLine) {
  fs::create_directories(root_ + "/home");
  const std::string map = root_ + "/home/drives";
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"a: x.img\nd x.img\n",
       map + ", line 2: 'd x.img' is not LETTER: PATH [options] (such as a: ~/disks/a.img)"},
      {"a: x.img\nA: y.img\n", map + ", line 2: drive A: is mapped twice"},
      {"\nd: nowhere\n", map + ", line 2: '" + root_ + "/home/nowhere' does not exist"},
      {"d:\n", map + ", line 1: no path for the drive"},
  };
  for (const auto& c : cases) {
    // Opening the stream truncates the file, so each case replaces the map of the one before it.
    std::ofstream(map) << c.text;
    try {
      Read({});
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const std::runtime_error& e) {
      // Only the start of the message is compared, so a case can leave out the explanation that
      // may follow, as with the path that does not exist.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
}

// With "e:" in the list, directory drive E becomes removable and image drive A, removable by
// default, does not. The list is thus the full set of removable drives and is not added to the
// defaults.
TEST_F(SettingsTest, RemovableListReplacesTheDefault) {
  MachineSettings s =
      Read({{"FRX_DRIVE_A", "floppy.img"}, {"FRX_DRIVE_E", "dir"}, {"FRX_REMOVABLE", "e:"}});
  EXPECT_FALSE(s.drives[0].removable);
  EXPECT_TRUE(s.drives[4].removable);
  s = Read({{"FRX_DRIVE_A", "floppy.img"}, {"FRX_REMOVABLE", ""}});
  EXPECT_FALSE(s.drives[0].removable);
}

// Pins the values used when the environment holds nothing but FRX_HOME. The DOS version keeps the
// major number in the high byte and the minor in the low one, so 0x0616 is 6.22 (0x16 = 22).
TEST_F(SettingsTest, DefaultsWithoutSettings) {
  MachineSettings s = Read({});
  EXPECT_EQ(s.drives[2].kind, DriveKind::kDirectory);
  EXPECT_EQ(s.drives[2].hostPath, root_);
  EXPECT_FALSE(s.drives[2].removable);
  EXPECT_EQ(s.toolsLetter, 'Z');
  EXPECT_EQ(s.dosPath, "Z:\\");
  EXPECT_EQ(s.dosVersion, 0x0616);
  EXPECT_EQ(s.switchChar, '/');
  EXPECT_EQ(s.country, 1);
  EXPECT_EQ(s.screenColumns, 0);
  EXPECT_EQ(s.memory, 16u * 1024 * 1024);
  EXPECT_EQ(s.diet, DietState::kAbsent);
}

// The tools drive takes the last free letter: with Z and Y both mapped it falls back to X, and the
// default DOS path follows it.
TEST_F(SettingsTest, ToolsDriveMovesAsideForAMappedZ) {
  MachineSettings s = Read({{"FRX_DRIVE_Z", "dir"}, {"FRX_DRIVE_Y", "dir"}});
  EXPECT_EQ(s.toolsLetter, 'X');
  EXPECT_EQ(s.dosPath, "X:\\");
  // A path given in FRX_PATH is kept exactly as written, with no tools drive added.
  EXPECT_EQ(Read({{"FRX_PATH", "C:\\BIN;Z:\\"}}).dosPath, "C:\\BIN;Z:\\");
}

// The order is FRX_HOME, then XDG_CONFIG_HOME, then HOME. A relative FRX_HOME is resolved against
// the current directory, whereas a relative XDG_CONFIG_HOME is ignored and HOME is used instead.
TEST_F(SettingsTest, ToolsHomeFallbacks) {
  const struct {
    Environment env;
    std::string home;
  } cases[] = {
      {{{"FRX_HOME", "/h/frx"}, {"HOME", "/u"}}, "/h/frx"},
      {{{"FRX_HOME", "rel"}}, root_ + "/rel"},
      {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/u"}}, "/x/frx"},
      {{{"XDG_CONFIG_HOME", "not-absolute"}, {"HOME", "/u"}}, "/u/.config/frx"},
      {{{"HOME", "/u"}}, "/u/.config/frx"},
  };
  // Calls ReadSettings directly because Read would add FRX_HOME and hide the fallbacks.
  for (const auto& c : cases) EXPECT_EQ(ReadSettings(c.env, root_).toolsHome, c.home);
  // With none of the three variables there is no place for the home directory, which is an error
  // and not a silent default.
  EXPECT_THROW(ReadSettings({}, root_), std::runtime_error);
}

// These accessors widen fields of different types to uint64_t, so that one table can pair each
// setting with a plain function pointer and an expected number.
uint64_t DosVersion(const MachineSettings& s) { return s.dosVersion; }
uint64_t Memory(const MachineSettings& s) { return s.memory; }
uint64_t SwitchChar(const MachineSettings& s) { return static_cast<uint64_t>(s.switchChar); }
uint64_t Country(const MachineSettings& s) { return s.country; }
uint64_t Diet(const MachineSettings& s) { return static_cast<uint64_t>(s.diet); }

// A single minor digit counts as tens: "3.3" means 3.30, hence 0x031E (0x1E = 30), while "2.11"
// gives 0x020B. Memory takes K, M or G in either case, or plain bytes: "640K" is 655360.
TEST_F(SettingsTest, AcceptedValues) {
  const struct {
    const char* name;
    const char* value;
    uint64_t (*field)(const MachineSettings&);
    uint64_t expected;
  } cases[] = {
      {"FRX_DOSVER", "3.30", DosVersion, 0x031E},
      {"FRX_DOSVER", "3.3", DosVersion, 0x031E},
      {"FRX_DOSVER", "6.22", DosVersion, 0x0616},
      {"FRX_DOSVER", "5", DosVersion, 0x0500},
      {"FRX_DOSVER", "2.11", DosVersion, 0x020B},
      {"FRX_MEMORY", "640K", Memory, 640 * 1024},
      {"FRX_MEMORY", "16m", Memory, 16 << 20},
      {"FRX_MEMORY", "2G", Memory, 2ull << 30},
      {"FRX_MEMORY", "100000", Memory, 100000},
      {"FRX_SWITCHCHAR", "-", SwitchChar, '-'},
      {"FRX_COUNTRY", "49", Country, 49},
      {"FRX_DIET", "on", Diet, static_cast<uint64_t>(DietState::kOn)},
      {"FRX_DIET", "OFF", Diet, static_cast<uint64_t>(DietState::kOff)},
      {"FRX_DIET", "absent", Diet, static_cast<uint64_t>(DietState::kAbsent)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.field(Read({{c.name, c.value}})), c.expected) << c.name << "=" << c.value;
  }
  // The screen size is written columns x rows and fills two fields, so it is checked outside the
  // table.
  MachineSettings s = Read({{"FRX_SCREEN", "132x43"}, {"FRX_SCREEN_DUMP", "/tmp/s.txt"}});
  EXPECT_EQ(s.screenColumns, 132);
  EXPECT_EQ(s.screenRows, 43);
  EXPECT_EQ(s.screenDump, "/tmp/s.txt");
}

// LC_ALL wins over LC_NUMERIC and LANG: the French case gives 33 though the others name Germany
// and Japan. The territory decides and the encoding suffix is dropped. A locale without a known
// country code, such as C or pt_BR, falls back to 1, and FRX_COUNTRY overrides the locale.
TEST_F(SettingsTest, CountryFromTheHostLocale) {
  const struct {
    Environment env;
    uint16_t country;
  } cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, 49},
      {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_NUMERIC", "de_DE"}, {"LANG", "ja_JP"}}, 33},
      {{{"LC_ALL", ""}, {"LC_NUMERIC", "nl_NL@euro"}, {"LANG", "ja_JP"}}, 31},
      {{{"LANG", "en_GB.UTF-8"}}, 44},
      {{{"LANG", "ja_JP.eucJP"}}, 81},
      {{{"LANG", "C.UTF-8"}}, 1},
      {{{"LANG", "pt_BR.UTF-8"}}, 1},
      {{{"LANG", "de_DE"}, {"FRX_COUNTRY", "44"}}, 44},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.env).country, c.country);
}

TEST_F(SettingsTest, UnusableValuesNameTheSetting) {
  // A named pipe exists but is neither a regular file, a directory nor a block device, so it
  // cannot become a drive.
  mkfifo((root_ + "/fifo").c_str(), 0600);
  // Where two drives clash, the later letter is blamed. A series clashes with any file it could
  // name: D%02d.IMG yields D07.IMG for image 7. 17179869184G is 2^34 times 2^30, which is 2^64 and
  // would wrap to 0 in 64 bits, so the multiplication by the suffix must be checked as well as the
  // digits.
  const struct {
    Environment env;
    const char* setting;
  } cases[] = {
      {{{"FRX_DRIVE_A", "fifo"}}, "FRX_DRIVE_A"},
      {{{"FRX_DRIVE_A", "floppy.img/x"}}, "FRX_DRIVE_A"},
      {{{"FRX_DRIVE_A", "floppy.img"}, {"FRX_DRIVE_B", root_ + "/floppy.img"}}, "FRX_DRIVE_B"},
      {{{"FRX_DRIVE_A", "new.img"}, {"FRX_DRIVE_B", "new.img"}}, "FRX_DRIVE_B"},
      {{{"FRX_DRIVE_D", "mistyped"}}, "FRX_DRIVE_D"},  // no image name: not an empty drive
      {{{"FRX_DRIVE_D", "\"new.img"}}, "FRX_DRIVE_D"},
      {{{"FRX_DRIVE_D", "\"new.img\" sideways"}}, "FRX_DRIVE_D"},
      {{{"FRX_DRIVE_D", "fixed"}}, "FRX_DRIVE_D"},
      {{{"FRX_REMOVABLE", "A1"}}, "FRX_REMOVABLE"},
      {{{"FRX_DOSVER", "six"}}, "FRX_DOSVER"},
      {{{"FRX_DOSVER", "1.0"}}, "FRX_DOSVER"},
      {{{"FRX_DOSVER", "6.222"}}, "FRX_DOSVER"},
      {{{"FRX_DOSVER", "10.0"}}, "FRX_DOSVER"},
      {{{"FRX_SWITCHCHAR", "//"}}, "FRX_SWITCHCHAR"},
      {{{"FRX_SWITCHCHAR", "a"}}, "FRX_SWITCHCHAR"},
      {{{"FRX_COUNTRY", "999"}}, "FRX_COUNTRY"},
      {{{"FRX_COUNTRY", "us"}}, "FRX_COUNTRY"},
      {{{"FRX_SCREEN", "80"}}, "FRX_SCREEN"},
      {{{"FRX_SCREEN", "80x"}}, "FRX_SCREEN"},
      {{{"FRX_SCREEN", "1000x25"}}, "FRX_SCREEN"},
      {{{"FRX_SCREEN", "80x2"}}, "FRX_SCREEN"},
      {{{"FRX_MEMORY", "16Q"}}, "FRX_MEMORY"},
      {{{"FRX_MEMORY", "K"}}, "FRX_MEMORY"},
      {{{"FRX_MEMORY", "99999999999999999999"}}, "FRX_MEMORY"},
      {{{"FRX_MEMORY", "17179869184G"}}, "FRX_MEMORY"},
      {{{"FRX_DIET", "maybe"}}, "FRX_DIET"},
      {{{"FRX_DRIVE_A", "DISK%5d.IMG"}}, "FRX_DRIVE_A"},
      {{{"FRX_DRIVE_A", "DISK%02d-%d.IMG"}}, "FRX_DRIVE_A"},
      {{{"FRX_DRIVE_A", "set%d/DISK.IMG"}}, "FRX_DRIVE_A"},
      {{{"FRX_DRIVE_A", "nowhere/DISK%d.IMG"}}, "FRX_DRIVE_A"},
      {{{"FRX_DRIVE_A", "D%02d.IMG"}, {"FRX_DRIVE_B", "D%02d.IMG"}}, "FRX_DRIVE_B"},
      {{{"FRX_DRIVE_A", "D%02d.IMG"}, {"FRX_DRIVE_B", "D07.IMG"}}, "FRX_DRIVE_B"},
      {{{"FRX_DRIVE_A", "D7.IMG"}, {"FRX_DRIVE_B", "D%d.IMG"}}, "FRX_DRIVE_B"},
      {{{"FRX_SERIES_SIZE", "1000"}}, "FRX_SERIES_SIZE"},
      {{{"FRX_SERIES_SIZE", "1.44M"}}, "FRX_SERIES_SIZE"},
      {{{"FRX_SERIES_FIRST", "-1"}}, "FRX_SERIES_FIRST"},
      {{{"FRX_SERIES_FIRST", "100000"}}, "FRX_SERIES_FIRST"},
      {{{"FRX_SERIES_AUTO", "yes"}}, "FRX_SERIES_AUTO"},
      {{{"FRX_SERIES_LIST", "disks.txt"}}, "FRX_SERIES_LIST"},
      {{{"FRX_DRIVE_A", "A%d.IMG"}, {"FRX_DRIVE_B", "B%d.IMG"}, {"FRX_SERIES_LIST", "l.m3u"}},
       "FRX_SERIES_LIST"},
  };
  for (const auto& c : cases) {
    try {
      Read(c.env);
      ADD_FAILURE() << "accepted " << c.env.begin()->first << "=" << c.env.begin()->second;
    } catch (const std::runtime_error& e) {
      // rfind with position 0 can match only at the start, so the message must begin with the
      // setting's name.
      EXPECT_EQ(std::string(e.what()).rfind(c.setting, 0), 0u) << e.what();
    }
  }
}

// A path with one image number is a series drive, always removable; other
// percent signs are the name's own.
TEST_F(SettingsTest, SeriesDrives) {
  // FRX_REMOVABLE lists only C, yet the series in A must still be removable. "100%.img" and
  // "a%%d.img" hold no image number, so D and E remain ordinary image drives without a disk.
  MachineSettings s = Read({{"FRX_DRIVE_A", "DISK%02d.IMG"},
                            {"FRX_DRIVE_B", root_ + "/dir/%d"},
                            {"FRX_DRIVE_D", "100%.img"},
                            {"FRX_DRIVE_E", "a%%d.img"},
                            {"FRX_REMOVABLE", "C"}});
  const DriveSetting& a = s.drives[0];
  EXPECT_EQ(a.kind, DriveKind::kSeries);
  EXPECT_TRUE(a.removable);
  // PathOf puts the image number into the pattern, padded as its width asks: 7 in DISK%02d.IMG
  // gives DISK07.IMG. series holds the absolute path, while seriesShown keeps the path as the user
  // wrote it.
  EXPECT_EQ(a.series.PathOf(7), root_ + "/DISK07.IMG");
  EXPECT_EQ(a.seriesShown.PathOf(7), "DISK07.IMG");
  EXPECT_EQ(s.drives[1].series.PathOf(123), root_ + "/dir/123");
  EXPECT_EQ(s.drives[3].kind, DriveKind::kNoDisk);
  EXPECT_EQ(s.drives[3].hostPath, root_ + "/100%.img");
  EXPECT_EQ(s.drives[4].kind, DriveKind::kNoDisk);

  // The first Read set no FRX_SERIES_ variable, so these are the defaults.
  EXPECT_EQ(s.series.kilobytes, 1440u);
  EXPECT_EQ(s.series.first, 1u);
  EXPECT_FALSE(s.series.automatic);
  EXPECT_EQ(s.series.listPath, "");
  s = Read({{"FRX_SERIES_SIZE", "360"},
            {"FRX_SERIES_FIRST", "0"},
            {"FRX_SERIES_AUTO", "1"},
            {"FRX_SERIES_LIST", "set.M3U"}});
  EXPECT_EQ(s.series.kilobytes, 360u);
  EXPECT_EQ(s.series.first, 0u);
  EXPECT_TRUE(s.series.automatic);
  EXPECT_EQ(s.series.listPath, root_ + "/set.M3U");

  // In the drive map a series is relative to the map's directory, as any path.
  fs::create_directories(root_ + "/home/disks");
  // "fixed" has no effect on a series, because its images are meant to be changed. The map is
  // written only now, so the two reads above ran without it.
  std::ofstream(root_ + "/home/drives") << "b: disks/B%03d.IMG fixed\n";
  s = Read({});
  EXPECT_EQ(s.drives[1].kind, DriveKind::kSeries);
  EXPECT_TRUE(s.drives[1].removable);
  EXPECT_EQ(s.drives[1].series.PathOf(0), root_ + "/home/disks/B000.IMG");
  EXPECT_EQ(s.drives[1].seriesShown.PathOf(0), "disks/B000.IMG");
}

// A block device is an image drive over what it holds, fixed or removable
// as the kernel says (a loop device: fixed, even at a diskette's size)
// unless its options or FRX_REMOVABLE say otherwise; one device under two
// letters, or one holding no FAT volume, is refused.
TEST_F(SettingsTest, ABlockDeviceIsAnImageDriveRemovableAsTheKernelSays) {
  testing::LoopDevice device(root_ + "/floppy.img");
  // Where no loop device can be set up, the test is skipped with the reason and not failed.
  if (device.path().empty()) GTEST_SKIP() << device.why();
  const std::string dev = device.path();
  const struct {
    Environment env;
    bool removable;
  } drives[] = {
      {{{"FRX_DRIVE_A", dev}}, false},
      {{{"FRX_DRIVE_A", dev + " removable"}}, true},
      {{{"FRX_DRIVE_A", dev}, {"FRX_REMOVABLE", "A"}}, true},
  };
  for (const auto& d : drives) {
    // The settings are kept in a named object because the reference below points into it.
    const MachineSettings read = Read(d.env);
    const DriveSetting& a = read.drives[0];
    EXPECT_EQ(a.kind, DriveKind::kImage);
    EXPECT_EQ(a.hostPath, dev);
    EXPECT_EQ(a.removable, d.removable) << d.env.begin()->second;
  }
  // The drive read second is refused, and the message names the drive that already holds the
  // device.
  const std::string twice = "FRX_DRIVE_E: '" + dev + "' is already the image of drive D:";
  try {
    Read({{"FRX_DRIVE_D", dev}, {"FRX_DRIVE_E", dev}});
    ADD_FAILURE() << "one device under two letters";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), twice);
  }
  // Opening with both in and out keeps the file's length. Only the first four bytes are
  // overwritten, which is enough to spoil the boot record while the device keeps its size.
  std::ofstream(root_ + "/floppy.img", std::ios::in | std::ios::out | std::ios::binary) << "junk";
  try {
    Read({{"FRX_DRIVE_A", dev}});
    ADD_FAILURE() << "accepted a device without a FAT volume";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "FRX_DRIVE_A: '" + dev +
                  "' is not a FAT volume (no FAT12/FAT16 boot record, no partition table)");
  }
}

TEST(EnvironmentFromArray, SplitsAtTheFirstEquals) {
  // The strings must outlive the call because entries points into them. data() gives the writable
  // char* that the array type needs, and the closing nullptr marks its end.
  std::string a = "A=1", b = "B=x=y", c = "NOEQUALS";
  char* entries[] = {a.data(), b.data(), c.data(), nullptr};
  Environment env = EnvironmentFromArray(entries);
  // "B=x=y" keeps its second equals sign in the value, and an entry without one is dropped.
  EXPECT_EQ(env, (Environment{{"A", "1"}, {"B", "x=y"}}));
}

}  // namespace
}  // namespace frx::platform
