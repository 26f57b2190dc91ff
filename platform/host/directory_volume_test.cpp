#include "platform/host/directory_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/host/directory_names.h"
#include "platform/volume.h"
#include "testing/temp_dir.h"

namespace frx::platform {
namespace {

namespace fs = std::filesystem;

// A temporary directory holding the drive ("drive") and a place beside it
// that the drive must never reach ("outside").
class DirectoryVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Drive(""));
    fs::create_directories(base_ + "/outside");
    Write(base_ + "/outside/secret.txt", "secret");
    volume_ = MakeDirectoryVolume(Drive(""));
  }
  std::string Drive(const std::string& relative) const { return base_ + "/drive/" + relative; }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<std::string> Names(const VolumePath& dir) {
    std::vector<DirEntryInfo> entries;
    EXPECT_EQ(volume_->List(dir, entries), 0);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string ReadAll(const VolumePath& path, DosError* error = nullptr) {
    std::unique_ptr<VolumeFile> file;
    const DosError opened = volume_->Open(path, open_mode::kRead, file);
    if (error != nullptr) *error = opened;
    if (opened != 0) return {};
    std::string bytes(1024, '\0');
    uint32_t got = 0;
    file->Read(reinterpret_cast<uint8_t*>(&bytes[0]), 1024, got);
    bytes.resize(got);
    return bytes;
  }

  uint8_t AttributesOf(const VolumePath& path) {
    DirEntryInfo entry;
    EXPECT_EQ(volume_->Stat(path, entry), 0);
    return entry.attributes;
  }

  bool XattrsWork() {
    const std::string probe = base_ + "/probe";
    Write(probe, "");
    return setxattr(probe.c_str(), "user.frx", "1", 1, 0) == 0;
  }

  testing::TempDir temp_;
  const std::string base_ = temp_.path();
  std::unique_ptr<Volume> volume_;
};

TEST_F(DirectoryVolumeTest, GivesAliasesToLongNamesAndLaterCaseVariants) {
  Write(Drive("README.TXT"), "upper");
  Write(Drive("readme.txt"), "lower");
  Write(Drive("Long File Name.text"), "long");
  Write(Drive("long file name.text"), "long2");
  Write(Drive(".profile"), "dot");
  Write(Drive("b.txt"), "b");
  EXPECT_EQ(Names({}), (std::vector<std::string>{"B.TXT", "LONGFI~1.TEX", "LONGFI~2.TEX",
                                                 "PROFIL~1", "README.TXT", "README~1.TXT"}));
  EXPECT_EQ(ReadAll({"README.TXT"}), "upper");
  EXPECT_EQ(ReadAll({"README~1.TXT"}), "lower");
  EXPECT_EQ(ReadAll({"LONGFI~1.TEX"}), "long");
  EXPECT_EQ(ReadAll({"B.TXT"}), "b");
  EXPECT_EQ(volume_->HostPath({"LONGFI~2.TEX"}), Drive("long file name.text"));

  // Names stay for the run, even when a new host entry would sort first.
  Write(Drive("Long file name.text"), "new");
  EXPECT_EQ(ReadAll({"LONGFI~1.TEX"}), "long");
  EXPECT_EQ(ReadAll({"LONGFI~3.TEX"}), "new");
}

// A host file named as a DOS device, with or without an extension, is
// shown under an alias that DOS opens as the file; names that only begin
// like a device keep their own.
TEST_F(DirectoryVolumeTest, GivesAliasesToHostFilesNamedAsDevices) {
  for (const char* name : {"CON", "nul.txt", "Aux.c", "prn", "COM1", "com4.log", "LPT1", "lpt3.x",
                           "CLOCK$", "CONFIG.SYS", "COM5", "LPT4.TXT", "NULL"})
    Write(Drive(name), name);
  EXPECT_EQ(Names({}),
            (std::vector<std::string>{"AUX~1.C", "CLOCK$~1", "COM1~1", "COM4~1.LOG", "COM5",
                                      "CONFIG.SYS", "CON~1", "LPT1~1", "LPT3~1.X", "LPT4.TXT",
                                      "NULL", "NUL~1.TXT", "PRN~1"}));
  EXPECT_EQ(ReadAll({"CON~1"}), "CON");
  EXPECT_EQ(ReadAll({"NUL~1.TXT"}), "nul.txt");
  EXPECT_EQ(ReadAll({"CLOCK$~1"}), "CLOCK$");
  DosError error = 0;
  ReadAll({"CON"}, &error);
  EXPECT_EQ(error, dos_error::kFileNotFound);
}

TEST_F(DirectoryVolumeTest, ShowsNamesInCodePage437WhereItHasTheirCharacters) {
  Write(Drive("caf\u00e9.txt"), "cafe");          // e acute: 82h, upper case 90h
  Write(Drive("na\u00efve.txt"), "naive");        // i diaeresis: 8Bh, no capital in 437
  Write(Drive("\u65e5\u672c.txt"), "japan");      // no such characters in 437
  Write(Drive("caf\xe9.doc"), "latin-1");         // not UTF-8
  Write(Drive("CAF\u00c9.TXT"), "case variant");  // sorts first: keeps the name
  EXPECT_EQ(Names({}), (std::vector<std::string>{"CAF__~1.TXT", "CAF_~1.DOC", "CAF\x90.TXT",
                                                 "NA\x8BVE.TXT", "______~1.TXT"}));
  EXPECT_EQ(ReadAll({"CAF\x90.TXT"}), "case variant");
  EXPECT_EQ(ReadAll({"NA\x8BVE.TXT"}), "naive");
  EXPECT_EQ(ReadAll({"______~1.TXT"}), "japan");

  // A name made through the drive reaches the host in UTF-8.
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume_->Create({"\x9A"
                             "BER.TXT"},
                            0, file),
            0);  // U diaeresis
  file->Close();
  ASSERT_EQ(volume_->MakeDir({"M\x8ERZ"}), 0);  // A diaeresis
  ASSERT_EQ(volume_->Rename({"NA\x8BVE.TXT"}, {"M\x8ERZ",
                                               "NA\x8B"
                                               "F.TXT"}),
            0);
  EXPECT_TRUE(fs::exists(Drive("\u00dcBER.TXT")));
  EXPECT_TRUE(fs::exists(Drive("M\u00c4RZ/NA\u00efF.TXT")));
  EXPECT_EQ(Names({"M\x8ERZ"}), std::vector<std::string>{"NA\x8B"
                                                         "F.TXT"});
}

TEST_F(DirectoryVolumeTest, SeesHostChangesMadeRightAfterItsOwn) {
  std::unique_ptr<VolumeFile> file;
  for (const char* name : {"ONE.TXT", "TWO.TXT"}) {
    ASSERT_EQ(volume_->Create({name}, 0, file), 0);
    file->Close();
  }
  Write(Drive("three.txt"), "3");
  Write(Drive("FOUR.TXT"), "4");
  EXPECT_EQ(ReadAll({"THREE.TXT"}), "3");
  EXPECT_EQ(ReadAll({"FOUR.TXT"}), "4");
  EXPECT_EQ(volume_->Remove({"ONE.TXT"}), 0);
  Write(Drive("Five.Txt"), "5");
  EXPECT_EQ(Names({}), (std::vector<std::string>{"FIVE.TXT", "FOUR.TXT", "THREE.TXT", "TWO.TXT"}));
  fs::remove(Drive("FOUR.TXT"));
  DosError error = 0;
  ReadAll({"FOUR.TXT"}, &error);
  EXPECT_EQ(error, dos_error::kFileNotFound);
  ASSERT_EQ(volume_->Rename({"TWO.TXT"}, {"2.TXT"}), 0);
  EXPECT_EQ(Names({}), (std::vector<std::string>{"2.TXT", "FIVE.TXT", "THREE.TXT"}));
}

TEST_F(DirectoryVolumeTest, NeverShowsOrReachesWhatLiesOutsideTheDrive) {
  fs::create_directories(Drive("sub"));
  Write(Drive("sub/inner.txt"), "inner");
  fs::create_symlink(base_ + "/outside/secret.txt", Drive("secret.txt"));
  fs::create_symlink(base_ + "/outside", Drive("outdir"));
  fs::create_symlink("../outside/secret.txt", Drive("relative.txt"));
  fs::create_symlink(Drive("sub/inner.txt"), Drive("inlink.txt"));
  fs::create_symlink(Drive("sub"), Drive("sublink"));
  fs::create_symlink(Drive(""), Drive("sub/loop"));  // would make an endless tree
  fs::create_symlink(Drive("gone"), Drive("broken"));
  // A directory beside the drive whose name begins with the drive's.
  fs::create_directories(base_ + "/drive2");
  Write(base_ + "/drive2/secret.txt", "secret");
  fs::create_symlink(base_ + "/drive2/secret.txt", Drive("sibling.txt"));
  ASSERT_EQ(mkfifo(Drive("pipe").c_str(), 0644), 0);

  EXPECT_EQ(Names({}), (std::vector<std::string>{"INLINK.TXT", "SUB", "SUBLINK"}));
  EXPECT_EQ(Names({"SUB"}), (std::vector<std::string>{"INNER.TXT"}));
  EXPECT_EQ(ReadAll({"INLINK.TXT"}), "inner");
  EXPECT_EQ(ReadAll({"SUBLINK", "INNER.TXT"}), "inner");
  EXPECT_EQ(volume_->RemoveDir({"SUBLINK"}), dos_error::kAccessDenied);  // not empty
  for (const VolumePath& path :
       {VolumePath{"SECRET.TXT"}, VolumePath{"RELATIVE.TXT"}, VolumePath{"SIBLING.TXT"},
        VolumePath{"PIPE"}, VolumePath{"OUTDIR", "SECRET.TXT"}}) {
    DosError error = 0;
    EXPECT_EQ(ReadAll(path, &error), "");
    EXPECT_NE(error, 0) << path[0];
  }
  std::unique_ptr<VolumeFile> file;
  EXPECT_EQ(volume_->Create({"OUTDIR", "NEW.TXT"}, 0, file), dos_error::kPathNotFound);
  EXPECT_FALSE(fs::exists(base_ + "/outside/NEW.TXT"));

  // A link retargeted outside after it was listed is refused as well.
  fs::remove(Drive("inlink.txt"));
  fs::create_symlink(base_ + "/outside/secret.txt", Drive("inlink.txt"));
  DosError error = 0;
  EXPECT_EQ(ReadAll({"INLINK.TXT"}, &error), "");
  EXPECT_EQ(error, dos_error::kFileNotFound);

  // The drive's directory itself replaced by a link to elsewhere.
  fs::rename(Drive(""), base_ + "/moved");
  fs::create_symlink(base_ + "/outside", base_ + "/drive");
  std::vector<DirEntryInfo> entries;
  EXPECT_NE(volume_->List({}, entries), 0);
  EXPECT_EQ(volume_->CheckMedium(), dos_error::kDriveNotReady);
  EXPECT_TRUE(entries.empty());
}

TEST_F(DirectoryVolumeTest, CreatingOverALinkInsideTheDriveReplacesItsTarget) {
  fs::create_directories(Drive("sub"));
  Write(Drive("sub/target.txt"), "old content");
  fs::create_symlink(Drive("sub/target.txt"), Drive("link.txt"));
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume_->Create({"LINK.TXT"}, 0, file), 0);
  uint32_t written = 0;
  ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>("new"), 3, written), 0);
  ASSERT_EQ(file->Close(), 0);
  EXPECT_EQ(Slurp(Drive("sub/target.txt")), "new");
  EXPECT_TRUE(fs::is_symlink(Drive("link.txt")));
}

TEST_F(DirectoryVolumeTest, ALinkSwappedInMidRunThatLeadsOutsideIsStillRefused) {
  fs::create_directories(Drive("sub"));
  Write(Drive("sub/inner.txt"), "inner");
  Write(Drive("file.txt"), "file");
  Write(base_ + "/outside/inner.txt", "outside");
  EXPECT_EQ(ReadAll({"SUB", "INNER.TXT"}), "inner");  // both met before the swap
  EXPECT_EQ(ReadAll({"FILE.TXT"}), "file");

  // The directory and the file moved out of the drive, links to the
  // outside put in their places.
  fs::rename(Drive("sub"), base_ + "/sub.old");
  fs::create_symlink(base_ + "/outside", Drive("sub"));
  fs::rename(Drive("file.txt"), base_ + "/file.old");
  fs::create_symlink(base_ + "/outside/secret.txt", Drive("file.txt"));

  for (const VolumePath& path : {VolumePath{"SUB", "INNER.TXT"}, VolumePath{"FILE.TXT"}}) {
    DosError error = 0;
    EXPECT_EQ(ReadAll(path, &error), "") << path[0];
    EXPECT_NE(error, 0) << path[0];
  }
  std::unique_ptr<VolumeFile> file;
  EXPECT_NE(volume_->Create({"SUB", "NEW.TXT"}, 0, file), 0);
  EXPECT_NE(volume_->MakeDir({"SUB", "NEWDIR"}), 0);
  EXPECT_NE(volume_->SetAttributes({"FILE.TXT"}, attr::kReadOnly), 0);
  EXPECT_FALSE(fs::exists(base_ + "/outside/NEW.TXT"));
  EXPECT_FALSE(fs::exists(base_ + "/sub.old/NEW.TXT"));
  EXPECT_FALSE(fs::exists(base_ + "/outside/NEWDIR"));
  EXPECT_EQ(Names({}), std::vector<std::string>{});
  EXPECT_NE(fs::status(base_ + "/outside/secret.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);
}

TEST_F(DirectoryVolumeTest, ADirectoryRemovedAndMadeAgainOnTheHostIsTheNewOne) {
  // Inode numbers are often taken again; the open directory kept for the
  // old one holds its number until the drive lets it go.
  for (int round = 0; round < 20; ++round) {
    fs::create_directories(Drive("sub"));
    Write(Drive("sub/round.txt"), std::to_string(round));
    EXPECT_EQ(ReadAll({"SUB", "ROUND.TXT"}), std::to_string(round)) << round;
    fs::remove_all(Drive("sub"));
  }
}

// Each DOS call checks the drive before it acts; within the directory the
// last call used, or one the call's path leads to that the drive met
// before, that check looks at the directory itself. A directory changed on
// the host between two calls is seen by the next one, whether or not a
// call in another directory came between.
TEST_F(DirectoryVolumeTest, ADirectoryChangedBetweenTwoCallsIsSeenByTheNext) {
  struct Case {
    const char* what;
    std::function<void(const std::string& sub, const std::string& away)> change;
    const char* seen;   // what SUB\A.TXT reads then; nullptr: not there
    bool created;       // whether a new file goes into SUB
    bool ready = true;  // whether the drive's directory still stands
  };
  const std::vector<Case> cases = {
      {"left alone", [](const std::string&, const std::string&) {}, "old", true},
      {"moved out, a new one made in its place",
       [](const std::string& sub, const std::string& away) {
         fs::rename(sub, away);
         fs::create_directories(sub);
         Write(sub + "/a.txt", "new");
       },
       "new", true},
      {"removed", [](const std::string& sub, const std::string&) { fs::remove_all(sub); }, nullptr,
       false},
      {"moved out, a link to it in its place",
       [](const std::string& sub, const std::string& away) {
         fs::rename(sub, away);
         fs::create_symlink(away, sub);
       },
       nullptr, false},
      {"renamed within the drive",
       [this](const std::string& sub, const std::string&) { fs::rename(sub, Drive("other")); },
       nullptr, false},
      {"the drive's directory moved out, a link to it in its place",
       [this](const std::string&, const std::string& away) {
         fs::rename(base_ + "/drive", away);
         fs::create_symlink(away, base_ + "/drive");
       },
       nullptr, false, false},
  };
  // How the calls check the drive: without their path, or with it, the
  // last call before the change made in the directory or in another one.
  const struct {
    bool withPath;
    bool elsewhere;
  } orders[] = {{false, false}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    for (const auto& order : orders) {
      SCOPED_TRACE(std::string(c.what) + (order.withPath ? ", checked by path" : "") +
                   (order.elsewhere ? ", a call elsewhere last" : ""));
      const auto check = [&](const VolumePath& path) {
        return order.withPath ? volume_->CheckMediumFor(path) : volume_->CheckMedium();
      };
      fs::remove_all(base_ + "/drive");
      fs::remove_all(base_ + "/away");
      fs::create_directories(Drive("sub"));
      fs::create_directories(Drive("side"));
      Write(Drive("sub/a.txt"), "old");
      Write(Drive("side/b.txt"), "b");
      volume_ = MakeDirectoryVolume(Drive(""));
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(check({"SUB", "A.TXT"}), 0);
        EXPECT_EQ(ReadAll({"SUB", "A.TXT"}), "old");
        if (!order.elsewhere) continue;
        ASSERT_EQ(check({"SIDE", "B.TXT"}), 0);
        EXPECT_EQ(ReadAll({"SIDE", "B.TXT"}), "b");
      }

      c.change(Drive("sub"), base_ + "/away");
      EXPECT_EQ(check({"SUB", "A.TXT"}) == 0, c.ready);
      DosError error = 0;
      EXPECT_EQ(ReadAll({"SUB", "A.TXT"}, &error), c.seen ? c.seen : "");
      EXPECT_EQ(error == 0, c.seen != nullptr);
      if (order.elsewhere) {
        EXPECT_EQ(check({"SIDE", "B.TXT"}) == 0, c.ready);
        EXPECT_EQ(ReadAll({"SIDE", "B.TXT"}), c.ready ? "b" : "");
      }
      EXPECT_EQ(check({"SUB", "NEW.TXT"}) == 0, c.ready);
      std::unique_ptr<VolumeFile> file;
      const DosError created = volume_->Create({"SUB", "NEW.TXT"}, 0, file);
      EXPECT_EQ(created == 0, c.created);
      if (file) {
        EXPECT_EQ(file->Close(), 0);
      }
      EXPECT_EQ(fs::exists(Drive("sub/NEW.TXT")), c.created);
      for (const char* outside : {"/away/NEW.TXT", "/away/sub/NEW.TXT"})
        EXPECT_FALSE(fs::exists(base_ + outside)) << outside;
      EXPECT_FALSE(fs::exists(Drive("other/NEW.TXT")));
    }
  }
}

// A directory below the drive's that another program moves out of the
// drive, leaving a link to it on the way (in place of a directory above it,
// or of the drive's directory's contents), is not reached through that link
// by the next call: nothing is written outside the drive.
TEST_F(DirectoryVolumeTest, ADirectoryMovedOutBehindALinkOnTheWayIsNotWrittenTo) {
  const struct {
    const char* what;
    std::function<void(const std::string& drive, const std::string& away)> change;
  } cases[] = {
      {"the directory above it moved out, a link in its place",
       [](const std::string& drive, const std::string& away) {
         fs::rename(drive + "sub", away);
         fs::create_symlink(away, drive + "sub");
       }},
      {"the drive's contents moved out, the directory above it a link",
       [](const std::string& drive, const std::string& away) {
         fs::create_directories(away);
         fs::rename(drive + "sub", away + "/sub");
         fs::create_symlink(away + "/sub", drive + "sub");
       }},
  };
  // The last call before the change made in the directory (its check
  // without a path, as before), or in another one (the check by path then
  // looks at the one the next path leads to).
  for (const auto& c : cases) {
    for (const bool elsewhere : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (elsewhere ? ", a call elsewhere last" : ""));
      const std::string away = base_ + "/away";
      fs::remove_all(Drive(""));
      fs::remove_all(away);
      fs::create_directories(Drive("sub/deep"));
      Write(Drive("sub/deep/a.txt"), "old");
      fs::create_directories(Drive("side"));
      Write(Drive("side/b.txt"), "b");
      volume_ = MakeDirectoryVolume(Drive(""));
      const VolumePath deep = {"SUB", "DEEP", "A.TXT"};
      const VolumePath other = {"SIDE", "B.TXT"};
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(elsewhere ? volume_->CheckMediumFor(deep) : volume_->CheckMedium(), 0);
        EXPECT_EQ(ReadAll(deep), "old");
      }
      if (elsewhere) {
        ASSERT_EQ(volume_->CheckMediumFor(other), 0);
        EXPECT_EQ(ReadAll(other), "b");
      }
      c.change(Drive(""), away);
      const VolumePath made = {"SUB", "DEEP", "NEW.TXT"};
      ASSERT_EQ(elsewhere ? volume_->CheckMediumFor(made) : volume_->CheckMedium(), 0);
      std::unique_ptr<VolumeFile> file;
      EXPECT_NE(volume_->Create(made, 0, file), 0);
      if (file) {
        EXPECT_EQ(file->Close(), 0);
      }
      for (const char* outside : {"/deep/NEW.TXT", "/sub/deep/NEW.TXT"})
        EXPECT_FALSE(fs::exists(away + outside)) << outside;
    }
  }
}

TEST_F(DirectoryVolumeTest, KeepsFewDirectoriesOpenHoweverManyItMeets) {
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const int kDirectories = 300;
  for (int i = 0; i < kDirectories; ++i) {
    fs::create_directories(Drive("d" + std::to_string(i)));
    Write(Drive("d" + std::to_string(i) + "/f.txt"), std::to_string(i));
  }
  const auto before = open_descriptors();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kDirectories; ++i) {
      EXPECT_EQ(ReadAll({"D" + std::to_string(i), "F.TXT"}), std::to_string(i));
    }
  }
  EXPECT_LT(open_descriptors() - before, 100);
}

TEST_F(DirectoryVolumeTest, ReadOnlyIsTheOwnerWriteBitAndHoldsEvenForRoot) {
  Write(Drive("locked.txt"), "keep");
  chmod(Drive("locked.txt").c_str(), 0444);
  EXPECT_EQ(AttributesOf({"LOCKED.TXT"}), attr::kReadOnly | attr::kArchive);
  std::unique_ptr<VolumeFile> file;
  EXPECT_EQ(volume_->Open({"LOCKED.TXT"}, open_mode::kWrite, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Open({"LOCKED.TXT"}, open_mode::kReadWrite, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Create({"LOCKED.TXT"}, 0, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Remove({"LOCKED.TXT"}), dos_error::kAccessDenied);
  EXPECT_EQ(Slurp(Drive("locked.txt")), "keep");

  EXPECT_EQ(volume_->SetAttributes({"LOCKED.TXT"}, attr::kArchive), 0);
  EXPECT_NE(fs::status(Drive("locked.txt")).permissions() & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_EQ(volume_->Remove({"LOCKED.TXT"}), 0);
  EXPECT_FALSE(fs::exists(Drive("locked.txt")));
}

TEST_F(DirectoryVolumeTest, KeepsHiddenSystemAndArchiveInTheExtendedAttribute) {
  Write(Drive("plain.txt"), "");
  Write(Drive(".hidden"), "");
  fs::create_directories(Drive("dir"));
  EXPECT_EQ(AttributesOf({"PLAIN.TXT"}), attr::kArchive);
  EXPECT_EQ(AttributesOf({"HIDDEN~1"}), attr::kArchive | attr::kHidden);
  EXPECT_EQ(AttributesOf({"DIR"}), attr::kDirectory);
  if (!XattrsWork()) GTEST_SKIP() << "no extended attributes here";

  EXPECT_EQ(volume_->SetAttributes({"PLAIN.TXT"}, attr::kHidden | attr::kSystem | attr::kReadOnly),
            0);
  EXPECT_EQ(AttributesOf({"PLAIN.TXT"}), attr::kHidden | attr::kSystem | attr::kReadOnly);
  char value[16] = {};
  ASSERT_GT(getxattr(Drive("plain.txt").c_str(), kDosAttributeXattr, value, sizeof value - 1), 0);
  EXPECT_STREQ(value, "0x06");
  EXPECT_EQ(volume_->SetAttributes({"DIR"}, attr::kHidden | attr::kReadOnly), 0);
  EXPECT_EQ(AttributesOf({"DIR"}), attr::kDirectory | attr::kHidden);  // still usable

  // What a file server for DOS clients wrote is read back.
  Write(Drive("server.txt"), "");
  setxattr(Drive("server.txt").c_str(), kDosAttributeXattr, "0x21", 4, 0);
  EXPECT_EQ(AttributesOf({"SERVER.TXT"}), attr::kArchive);

  // A created file carries archive; a changed one gets it back.
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume_->Create({"NEW.TXT"}, attr::kHidden, file), 0);
  file->Close();
  EXPECT_EQ(AttributesOf({"NEW.TXT"}), attr::kHidden | attr::kArchive);
  ASSERT_EQ(volume_->SetAttributes({"NEW.TXT"}, 0), 0);
  ASSERT_EQ(volume_->Open({"NEW.TXT"}, open_mode::kWrite, file), 0);
  uint32_t written = 0;
  file->Write(reinterpret_cast<const uint8_t*>("x"), 1, written);
  file->Close();
  EXPECT_EQ(AttributesOf({"NEW.TXT"}), attr::kArchive);
}

TEST_F(DirectoryVolumeTest, CreatesReadOnlyFilesWritableThroughTheirHandle) {
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume_->Create({"RO.TXT"}, attr::kReadOnly, file), 0);
  uint32_t written = 0;
  EXPECT_EQ(file->Write(reinterpret_cast<const uint8_t*>("data"), 4, written), 0);
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(Slurp(Drive("RO.TXT")), "data");
  EXPECT_EQ(AttributesOf({"RO.TXT"}), attr::kReadOnly | attr::kArchive);
}

TEST_F(DirectoryVolumeTest, DateTimesArePackedInLocalTimeAndSetAtClose) {
  setenv("TZ", "UTC", 1);
  tzset();
  Write(Drive("old.txt"), "");
  Write(Drive("when.txt"), "");
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  utimensat(AT_FDCWD, Drive("old.txt").c_str(), times, 0);  // 1970
  times[1].tv_sec = 1700000001;                             // 2023-11-14 22:13:21
  utimensat(AT_FDCWD, Drive("when.txt").c_str(), times, 0);
  DirEntryInfo entry;
  ASSERT_EQ(volume_->Stat({"OLD.TXT"}, entry), 0);
  EXPECT_EQ(entry.dateTime, (1u << 21) | (1u << 16));
  ASSERT_EQ(volume_->Stat({"WHEN.TXT"}, entry), 0);
  const uint32_t packed =
      ((2023u - 1980u) << 25) | (11u << 21) | (14u << 16) | (22u << 11) | (13u << 5) | 10u;
  EXPECT_EQ(entry.dateTime, packed);

  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume_->Open({"OLD.TXT"}, open_mode::kWrite, file), 0);
  ASSERT_EQ(file->SetDateTime(packed), 0);
  uint32_t written = 0;
  file->Write(reinterpret_cast<const uint8_t*>("late"), 4, written);
  ASSERT_EQ(file->Close(), 0);
  ASSERT_EQ(volume_->Stat({"OLD.TXT"}, entry), 0);
  EXPECT_EQ(entry.dateTime, packed);
  unsetenv("TZ");
  tzset();
}

// The temporaries in the drive's directory, by host name.
std::vector<std::string> Temporaries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".frx~", 0) == 0) names.push_back(name);
  }
  return names;
}

uint32_t Put(VolumeFile& file, const std::string& bytes) {
  uint32_t written = 0;
  EXPECT_EQ(file.Write(reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<uint32_t>(bytes.size()), written),
            0);
  return written;
}

// A file being written lives under a temporary host name until it is
// closed (a new one without a name until DOS looks for it, the host
// allowing): its final name holds the old file (or nothing) until then,
// and the whole new one after. DOS sees it under its name all along, and
// it stays while open, as DOS with file sharing keeps an open file.
TEST_F(DirectoryVolumeTest, WritesAFileUnderATemporaryNameUntilItIsClosed) {
  Write(Drive("OLD.TXT"), "old contents");
  chmod(Drive("OLD.TXT").c_str(), 0640);
  const uint32_t packed = (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  struct Case {
    VolumePath path;
    bool create;
  };
  for (const Case& c :
       {Case{{"OLD.TXT"}, true}, Case{{"NEW.TXT"}, true}, Case{{"OLD.TXT"}, false}}) {
    const std::string host = Drive(c.path[0]);
    const bool existed = fs::exists(host);
    const std::string before = existed ? Slurp(host) : "";
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(c.create ? volume_->Create(c.path, 0, file)
                       : volume_->Open(c.path, open_mode::kReadWrite, file),
              0);
    ASSERT_EQ(file->Seek(file->Size()), 0);
    Put(*file, "new data");
    // The file replaced first showed that the host links unnamed files in.
    ASSERT_EQ(Temporaries(Drive("")).size(), existed ? 1u : 0u);
    if (c.create) {
      EXPECT_EQ(existed ? Slurp(host) : "", before) << "the final name changed";
    } else {
      EXPECT_FALSE(fs::exists(host));
    }
    const std::string shown = c.create ? "new data" : before + "new data";
    EXPECT_EQ(ReadAll(c.path), shown);
    EXPECT_EQ(Temporaries(Drive("")).size(), 1u);
    EXPECT_FALSE(!existed && fs::exists(host)) << "a new file took its name early";
    DirEntryInfo entry;
    ASSERT_EQ(volume_->Stat(c.path, entry), 0);
    EXPECT_EQ(entry.size, shown.size());
    const std::vector<std::string> names = Names({});
    EXPECT_EQ(std::count(names.begin(), names.end(), c.path[0]), 1);
    EXPECT_EQ(volume_->Remove(c.path), dos_error::kAccessDenied);
    EXPECT_EQ(volume_->Rename(c.path, {"OTHER.TXT"}), dos_error::kAccessDenied);
    std::unique_ptr<VolumeFile> second;
    EXPECT_EQ(volume_->Create(c.path, 0, second), dos_error::kAccessDenied);
    ASSERT_EQ(file->SetDateTime(packed), 0);
    ASSERT_EQ(file->Close(), 0);
    EXPECT_EQ(Slurp(host), shown);
    EXPECT_TRUE(Temporaries(Drive("")).empty());
    ASSERT_EQ(volume_->Stat(c.path, entry), 0);
    EXPECT_EQ(entry.dateTime, packed);
  }
  struct stat st {};
  ASSERT_EQ(stat(Drive("OLD.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permissions of the file replaced";
  EXPECT_EQ(Names({}), (std::vector<std::string>{"NEW.TXT", "OLD.TXT"}));
}

// Another program's file made in a directory while a file is written
// there, long before that file is closed, is seen once it is: the close
// does not take the directory for one only the drive changed.
TEST_F(DirectoryVolumeTest, SeesAHostChangeMadeWhileAFileWasWrittenOnceItIsClosed) {
  fs::create_directories(Drive("sub"));
  std::unique_ptr<VolumeFile> file;
  for (const char* name : {"ONE.TXT", "TWO.TXT"}) {
    ASSERT_EQ(volume_->CheckMedium(), 0);
    ASSERT_EQ(volume_->Create({"SUB", name}, 0, file), 0);
    ASSERT_EQ(file->Close(), 0);
  }
  ASSERT_EQ(volume_->CheckMedium(), 0);
  ASSERT_EQ(volume_->Create({"SUB", "NEW.TXT"}, 0, file), 0);
  Write(Drive("sub/three.txt"), "3");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Put(*file, "new");
  ASSERT_EQ(file->Close(), 0);
  ASSERT_EQ(volume_->CheckMedium(), 0);
  EXPECT_EQ(ReadAll({"SUB", "THREE.TXT"}), "3");
  ASSERT_EQ(volume_->CheckMedium(), 0);
  EXPECT_EQ(ReadAll({"SUB", "NEW.TXT"}), "new");
}

// An open file tells the identity its name has, from its handle alone: a
// new file still without a name, one replacing an existing file, an
// existing file opened to be read or written, a file created through a
// link (its target's identity). A file made new keeps that identity under
// its name once closed.
TEST_F(DirectoryVolumeTest, AnOpenFileTellsTheIdentityOfItsName) {
  Write(Drive("OLD.TXT"), "old");
  Write(Drive("READ.TXT"), "read");
  Write(Drive("target.txt"), "target");
  fs::create_symlink(Drive("target.txt"), Drive("link.txt"));
  struct Case {
    VolumePath path;
    bool create;
    uint8_t mode;
  };
  for (const Case& c :
       {Case{{"NEW.TXT"}, true, 0}, Case{{"OLD.TXT"}, true, 0},
        Case{{"READ.TXT"}, false, open_mode::kRead},
        Case{{"OLD.TXT"}, false, open_mode::kReadWrite}, Case{{"LINK.TXT"}, true, 0}}) {
    SCOPED_TRACE(c.path[0]);
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(c.create ? volume_->Create(c.path, 0, file) : volume_->Open(c.path, c.mode, file), 0);
    if (c.create || c.mode != open_mode::kRead) Put(*file, "data");
    FileKey by_handle, by_name;
    ASSERT_EQ(file->GetKey(by_handle), 0);
    ASSERT_EQ(volume_->Identify(c.path, by_name), 0);
    EXPECT_EQ(by_handle, by_name);
    ASSERT_EQ(file->Close(), 0);
    ASSERT_EQ(volume_->Identify(c.path, by_name), 0);
    EXPECT_EQ(by_handle, by_name) << "once closed";
    EXPECT_EQ(file->GetKey(by_handle), dos_error::kInvalidHandle);
  }
}

// A directory listed twice in a row is read once, yet the second listing
// shows what the drive changed in between: a file written in place
// through a link (no name of the directory changes), a file closed under
// its name, a file set read-only.
TEST_F(DirectoryVolumeTest, AListingAnsweredAgainShowsTheDrivesOwnChanges) {
  Write(Drive("target.txt"), "four");
  fs::create_symlink(Drive("target.txt"), Drive("link.txt"));
  const auto size_of = [&](const std::string& name) {
    std::vector<DirEntryInfo> entries;
    EXPECT_EQ(volume_->List({}, entries), 0);
    for (const DirEntryInfo& entry : entries)
      if (entry.name == name) return static_cast<int64_t>(entry.size);
    return int64_t{-1};
  };
  std::unique_ptr<VolumeFile> linked;
  ASSERT_EQ(volume_->Open({"LINK.TXT"}, open_mode::kReadWrite, linked), 0);
  EXPECT_EQ(size_of("TARGET.TXT"), 4);
  ASSERT_EQ(linked->Seek(4), 0);
  Put(*linked, "more");
  EXPECT_EQ(size_of("TARGET.TXT"), 8) << "written in place through the link";
  ASSERT_EQ(linked->Close(), 0);
  std::unique_ptr<VolumeFile> created;
  ASSERT_EQ(volume_->Create({"NEW.TXT"}, 0, created), 0);
  Put(*created, "abc");
  EXPECT_EQ(size_of("NEW.TXT"), 3) << "open under its name";
  ASSERT_EQ(created->Close(), 0);
  EXPECT_EQ(size_of("NEW.TXT"), 3) << "closed";
  ASSERT_EQ(volume_->SetAttributes({"NEW.TXT"}, attr::kReadOnly), 0);
  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume_->List({}, entries), 0);
  for (const DirEntryInfo& entry : entries) {
    if (entry.name == "NEW.TXT") {
      EXPECT_TRUE(entry.attributes & attr::kReadOnly);
    }
  }
}

// A new file takes its name at the close only where the name is still
// free: one another program put there meanwhile stays, and the new file
// goes with the error (the drive's first new file gets a temporary name,
// the next stays without one).
TEST_F(DirectoryVolumeTest, ANewFileNeverReplacesOneMadeWhileItWasWritten) {
  for (const std::string name : {"FIRST.TXT", "SECOND.TXT"}) {
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(volume_->Create({name}, 0, file), 0);
    Put(*file, "new data");
    Write(Drive(name), "theirs");
    EXPECT_EQ(file->Close(), dos_error::kAccessDenied) << name;
    EXPECT_EQ(Slurp(Drive(name)), "theirs") << name;
    EXPECT_TRUE(Temporaries(Drive("")).empty()) << name;
  }
}

// A file abandoned while it is written (a stopped run, a failed verify)
// leaves its name as it was: the old file whole, a new name absent, a file
// opened again for more data gone with its temporary.
TEST_F(DirectoryVolumeTest, AnAbandonedFileLeavesItsNameAsItWas) {
  Write(Drive("OLD.TXT"), "old contents");
  Write(Drive("PART.TXT"), "first half");
  struct Case {
    VolumePath path;
    bool create;
    bool left;  // the name still holds its file afterwards
  };
  for (const Case& c : {Case{{"OLD.TXT"}, true, true}, Case{{"NEW.TXT"}, true, false},
                        Case{{"PART.TXT"}, false, false}}) {
    const std::string host = Drive(c.path[0]);
    const std::string before = fs::exists(host) ? Slurp(host) : "";
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(c.create ? volume_->Create(c.path, 0, file)
                       : volume_->Open(c.path, open_mode::kReadWrite, file),
              0);
    Put(*file, "new data");
    EXPECT_TRUE(file->Abandon()) << c.path[0];
    EXPECT_TRUE(Temporaries(Drive("")).empty()) << c.path[0];
    EXPECT_EQ(fs::exists(host), c.left) << c.path[0];
    if (c.left) {
      EXPECT_EQ(Slurp(host), before);
    }
  }
  EXPECT_EQ(Names({}), (std::vector<std::string>{"OLD.TXT"}));
}

// A file closed unfinished, to be written on in a later writing phase,
// stays under its temporary: DOS sees it under its name, dated as it was
// closed, while the host name holds the old file (or nothing) until the
// file is opened again and closed whole. Removed instead (the copy
// failed), or never finished (the run ends first), it leaves the old file
// as it was; one created over meanwhile is replaced as the file it stands
// for, the old file still there until the new one is closed.
TEST_F(DirectoryVolumeTest, AFileClosedUnfinishedLeavesTheOldFileUntilItIsClosedWhole) {
  const uint32_t earliest = (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  enum class End { kClosedWhole, kRemoved, kCreatedOver, kRunEnded };
  struct Case {
    const char* name;
    bool old;  // an old file stands under the name
    End end;
  };
  for (const Case& c :
       {Case{"replaced", true, End::kClosedWhole}, Case{"new", false, End::kClosedWhole},
        Case{"removed_over_old", true, End::kRemoved}, Case{"removed_new", false, End::kRemoved},
        Case{"created_over", true, End::kCreatedOver}, Case{"run_ended", true, End::kRunEnded}}) {
    fs::remove_all(Drive(""));
    fs::create_directories(Drive(""));
    volume_ = MakeDirectoryVolume(Drive(""));
    const VolumePath path{"BIG.DAT"};
    const std::string host = Drive("BIG.DAT");
    if (c.old) Write(host, "old contents");
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(volume_->Create(path, 0, file), 0) << c.name;
    Put(*file, "first;");
    // Closed between phases twice: the file of three phases.
    for (const char* more : {"second;", "third"}) {
      ASSERT_EQ(file->SetDateTime(earliest), 0);
      ASSERT_EQ(file->CloseUnfinished(), 0) << c.name;
      EXPECT_EQ(c.old ? Slurp(host) : "", c.old ? "old contents" : "") << c.name;
      EXPECT_EQ(fs::exists(host), c.old) << c.name;
      DirEntryInfo entry;
      ASSERT_EQ(volume_->Stat(path, entry), 0) << c.name;
      EXPECT_EQ(entry.dateTime, earliest) << c.name;
      EXPECT_EQ(Names({}), std::vector<std::string>{"BIG.DAT"}) << c.name;
      EXPECT_EQ(Temporaries(Drive("")).size(), 1u) << c.name;
      std::unique_ptr<VolumeFile> again;
      EXPECT_EQ(volume_->Rename(path, {"OTHER.DAT"}), dos_error::kAccessDenied) << c.name;
      ASSERT_EQ(volume_->Open(path, open_mode::kReadWrite, file), 0) << c.name;
      EXPECT_EQ(volume_->Open(path, open_mode::kReadWrite, again), dos_error::kAccessDenied);
      ASSERT_EQ(file->Seek(file->Size()), 0);
      Put(*file, more);
    }
    ASSERT_EQ(file->CloseUnfinished(), 0) << c.name;
    std::string whole = "first;second;third";
    switch (c.end) {
      case End::kClosedWhole:
        ASSERT_EQ(volume_->Open(path, open_mode::kReadWrite, file), 0) << c.name;
        EXPECT_EQ(fs::exists(host), c.old) << c.name;
        ASSERT_EQ(file->Close(), 0) << c.name;
        break;
      case End::kRemoved:
        ASSERT_EQ(volume_->Remove(path), 0) << c.name;
        whole = c.old ? "old contents" : "";
        EXPECT_EQ(ReadAll(path), whole) << c.name;
        break;
      case End::kCreatedOver:
        ASSERT_EQ(volume_->Create(path, 0, file), 0) << c.name;
        EXPECT_EQ(Slurp(host), "old contents") << c.name;
        Put(*file, "another");
        ASSERT_EQ(file->Close(), 0) << c.name;
        whole = "another";
        break;
      case End::kRunEnded:
        file.reset();
        volume_.reset();
        whole = "old contents";
        // The next run that writes there removes the temporary left.
        volume_ = MakeDirectoryVolume(Drive(""));
        ASSERT_EQ(volume_->Create({"NEXT.DAT"}, 0, file), 0) << c.name;
        ASSERT_EQ(file->Close(), 0) << c.name;
        ASSERT_EQ(volume_->Remove({"NEXT.DAT"}), 0) << c.name;
        break;
    }
    EXPECT_EQ(fs::exists(host), !whole.empty()) << c.name;
    if (!whole.empty()) {
      EXPECT_EQ(Slurp(host), whole) << c.name;
    }
    EXPECT_TRUE(Temporaries(Drive("")).empty()) << c.name;
  }
}

// A file opened for writing and closed (or abandoned) without a change
// never leaves its name for a temporary and changes nothing on the host:
// a run cut off meanwhile finds it where it was.
TEST_F(DirectoryVolumeTest, AFileOpenedForWritingLeavesItsNameOnlyAtItsFirstChange) {
  class Counter : public HostWriteGate {
   public:
    bool AllowWrite() override { return ++writes > 0; }
    bool Stopped() const override { return false; }
    int writes = 0;
  } gate;
  Write(Drive("KEEP.TXT"), "kept");
  volume_ = MakeDirectoryVolume(Drive(""), &gate);
  for (const bool abandon : {false, true}) {
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(volume_->Open({"KEEP.TXT"}, open_mode::kReadWrite, file), 0);
    EXPECT_TRUE(fs::exists(Drive("KEEP.TXT")));
    EXPECT_TRUE(Temporaries(Drive("")).empty());
    std::unique_ptr<VolumeFile> second;
    EXPECT_EQ(volume_->Create({"KEEP.TXT"}, 0, second), dos_error::kAccessDenied);
    EXPECT_EQ(volume_->Remove({"KEEP.TXT"}), dos_error::kAccessDenied);
    if (abandon) {
      EXPECT_TRUE(file->Abandon());
    } else {
      EXPECT_EQ(file->Close(), 0);
    }
    EXPECT_EQ(gate.writes, 0) << abandon;
    EXPECT_EQ(Slurp(Drive("KEEP.TXT")), "kept");
  }
  EXPECT_EQ(volume_->Remove({"KEEP.TXT"}), 0) << "closed, it is no longer held";
  EXPECT_EQ(gate.writes, 1);
}

// A run killed while it writes leaves the old file whole and a temporary
// beside it (a new file made without a name leaves nothing); DOS never
// sees the temporary, and the next run that writes in that directory
// removes it (one another run holds stays), as it does before removing a
// directory that holds nothing else.
TEST_F(DirectoryVolumeTest, RemovesTheTemporariesKilledRunsLeft) {
  Write(Drive("KEEP.TXT"), "old contents");
  fs::create_directories(Drive("SUB"));
  Write(Drive("SUB/PART.TXT"), "old part");
  const pid_t child = fork();
  if (child == 0) {
    std::unique_ptr<Volume> volume = MakeDirectoryVolume(Drive(""));
    std::unique_ptr<VolumeFile> file;
    for (const VolumePath& path :
         {VolumePath{"KEEP.TXT"}, VolumePath{"SUB", "PART.TXT"}, VolumePath{"SUB", "NEW.TXT"}}) {
      if (volume->Create(path, 0, file) != 0 || Put(*file, "partial") != 7) _exit(1);
      file.release();  // never closed: the process is killed
    }
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Slurp(Drive("KEEP.TXT")), "old contents");
  ASSERT_EQ(Temporaries(Drive("")).size(), 1u);
  ASSERT_EQ(Temporaries(Drive("SUB")).size(), 1u);
  EXPECT_FALSE(fs::exists(Drive("SUB/NEW.TXT")));
  // One that a live run holds.
  const std::string held = Drive(".frx~0123456789abcdef.part");
  Write(held, "another run's");
  const int held_fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held_fd, LOCK_EX), 0);

  EXPECT_EQ(Names({}), (std::vector<std::string>{"KEEP.TXT", "SUB"}));
  EXPECT_EQ(Names({"SUB"}), std::vector<std::string>{"PART.TXT"});
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume_->Create({"NEW.TXT"}, 0, file), 0);
  ASSERT_EQ(file->Close(), 0);
  EXPECT_EQ(Temporaries(Drive("")), std::vector<std::string>{".frx~0123456789abcdef.part"});
  EXPECT_EQ(Slurp(Drive("SUB/PART.TXT")), "old part");
  ASSERT_EQ(volume_->Remove({"SUB", "PART.TXT"}), 0);
  EXPECT_EQ(volume_->RemoveDir({"SUB"}), 0);
  close(held_fd);
}

TEST_F(DirectoryVolumeTest, RenamesWithoutReplacingAndRemovesOnlyEmptyDirectories) {
  Write(Drive("a.txt"), "a");
  Write(Drive("b.txt"), "b");
  fs::create_directories(Drive("d1/inner"));
  EXPECT_EQ(volume_->Rename({"A.TXT"}, {"B.TXT"}), dos_error::kAccessDenied);
  EXPECT_EQ(Slurp(Drive("b.txt")), "b");
  EXPECT_EQ(volume_->Rename({"A.TXT"}, {"D1", "MOVED.TXT"}), 0);
  EXPECT_EQ(Slurp(Drive("d1/MOVED.TXT")), "a");
  EXPECT_EQ(volume_->Rename({"MISSING"}, {"X"}), dos_error::kFileNotFound);
  EXPECT_EQ(volume_->Rename({"B.TXT"}, {"NODIR", "X"}), dos_error::kPathNotFound);
  EXPECT_EQ(volume_->Rename({"D1", "INNER"}, {"INNER"}), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->RemoveDir({"D1"}), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->RemoveDir({"D1", "INNER"}), 0);
  EXPECT_EQ(volume_->MakeDir({"D1", "NEW"}), 0);
  EXPECT_TRUE(fs::is_directory(Drive("d1/NEW")));
  EXPECT_EQ(volume_->MakeDir({"D1"}), dos_error::kAccessDenied);
}

TEST_F(DirectoryVolumeTest, HandlesFilesBeyondFourGigabytes) {
  const uint64_t size = (5ull << 30) + 3;
  { std::ofstream(Drive("big.bin")); }
  fs::resize_file(Drive("big.bin"), size);
  DirEntryInfo entry;
  ASSERT_EQ(volume_->Stat({"BIG.BIN"}, entry), 0);
  EXPECT_EQ(entry.size, size);
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume_->Open({"BIG.BIN"}, open_mode::kReadWrite, file), 0);
  ASSERT_EQ(file->Seek(size - 1), 0);
  uint32_t count = 0;
  ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>("Z"), 1, count), 0);
  ASSERT_EQ(file->Seek(size - 1), 0);
  uint8_t byte = 0;
  ASSERT_EQ(file->Read(&byte, 4, count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(byte, 'Z');
  ASSERT_EQ(file->Seek(size + 10), 0);
  EXPECT_EQ(file->Truncate(), 0);
  EXPECT_EQ(file->Size(), size + 10);
}

TEST_F(DirectoryVolumeTest, HasNoSectorsNoLabelAndHostFreeSpace) {
  DiskGeometry geometry;
  EXPECT_NE(volume_->GetGeometry(geometry), 0);
  uint8_t sector[512];
  EXPECT_EQ(volume_->ReadSectors(0, 1, sector), critical_error::kGeneralFailure + 1);
  EXPECT_EQ(volume_->WriteSectors(0, 1, sector), critical_error::kGeneralFailure + 1);
  std::string label;
  EXPECT_EQ(volume_->FindLabel(label), dos_error::kNoMoreFiles);
  EXPECT_NE(volume_->CreateLabel("NEW"), 0);
  DiskFree free;
  ASSERT_EQ(volume_->GetFree(free), 0);
  EXPECT_GT(free.freeBytes, 0u);
  EXPECT_GE(free.totalBytes, free.freeBytes);
  EXPECT_GT(free.bytesPerCluster, 0u);

  auto missing = MakeDirectoryVolume(base_ + "/not-there");
  EXPECT_EQ(missing->CheckMedium(), dos_error::kDriveNotReady);
}

TEST(ShortAlias, FollowsTheLongNameStyle) {
  EXPECT_EQ(ShortAlias("long file name.text", 1), "LONGFI~1.TEX");
  EXPECT_EQ(ShortAlias(".bashrc", 2), "BASHRC~2");
  EXPECT_EQ(ShortAlias("a.b.c.txt", 1), "ABC~1.TXT");
  EXPECT_EQ(ShortAlias("x+y=z[1].c", 1), "X_Y_Z_~1.C");
  EXPECT_EQ(ShortAlias("caf\xc3\xa9.txt", 1), "CAF__~1.TXT");
  EXPECT_EQ(ShortAlias("abcdefghij", 12), "ABCDE~12");
}

// The bits read from an entry answer for it only while it is the same inode
// with the same change time (any change to its attributes moves that time),
// and only for an entry the names hold.
TEST(DirectoryNames, KnowsStoredBitsWhileTheEntryShowsTheSameChangeTime) {
  testing::TempDir temp;
  std::ofstream(temp.path() + "/file.txt") << "x";
  const int dir = open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  struct stat dir_st {};
  ASSERT_EQ(fstat(dir, &dir_st), 0);
  DirectoryNames names;
  ASSERT_TRUE(
      names.Refresh(dir, dir_st, nullptr, [](const std::string&, unsigned char) { return true; }));
  close(dir);
  struct stat st {};
  st.st_ino = 7;
  st.st_ctim = {1000, 5};
  EXPECT_EQ(names.KnownBits("file.txt", st), nullptr);
  names.KeepBits("file.txt", st, std::optional<uint8_t>());
  names.KeepBits("other.txt", st, std::optional<uint8_t>(attr::kHidden));
  ASSERT_NE(names.KnownBits("file.txt", st), nullptr);
  EXPECT_FALSE(names.KnownBits("file.txt", st)->has_value());
  EXPECT_EQ(names.KnownBits("other.txt", st), nullptr);
  struct stat changed = st;
  changed.st_ctim.tv_nsec = 6;
  struct stat replaced = st;
  replaced.st_ino = 8;
  EXPECT_EQ(names.KnownBits("file.txt", changed), nullptr);
  EXPECT_EQ(names.KnownBits("file.txt", replaced), nullptr);
  names.KeepBits("file.txt", changed, std::optional<uint8_t>(attr::kSystem));
  EXPECT_EQ(*names.KnownBits("file.txt", changed), std::optional<uint8_t>(attr::kSystem));
}

}  // namespace
}  // namespace frx::platform

namespace frx::platform {
namespace {

// The host stamp of a file: what the listing shows is what its open handle
// shows, and a change that keeps the size and date-time (its data
// rewritten and its time set back, another file renamed over it) gives the
// name another stamp.
struct StampCase {
  const char* label;
  void (*change)(const std::string& path);  // nullptr: left alone
};

void SetBackTime(const std::string& path) {
  const timespec times[2] = {{1614834368, 0}, {1614834368, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

const StampCase kStampCases[] = {
    {"left alone", nullptr},
    {"rewritten, its time set back",
     [](const std::string& path) {
       std::ofstream(path, std::ios::binary) << "other";
       SetBackTime(path);
     }},
    {"another file renamed over it",
     [](const std::string& path) {
       std::ofstream(path + ".new", std::ios::binary) << "other";
       SetBackTime(path + ".new");
       fs::rename(path + ".new", path);
     }},
};

TEST_F(DirectoryVolumeTest, AFileKeepsItsHostStampUntilTheHostChangesIt) {
  for (const StampCase& c : kStampCases) {
    const std::string path = Drive("STAMP.TXT");
    Write(path, "first");
    SetBackTime(path);
    DirEntryInfo before;
    ASSERT_EQ(volume_->Stat({"STAMP.TXT"}, before), 0) << c.label;
    EXPECT_NE(before.host.file, 0u) << c.label;
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(volume_->Open({"STAMP.TXT"}, open_mode::kRead, file), 0) << c.label;
    HostStamp open_stamp;
    ASSERT_EQ(file->GetHostStamp(open_stamp), 0) << c.label;
    EXPECT_EQ(open_stamp, before.host) << c.label;
    file->Close();
    // Change times move by the host's clock tick: the change comes a tick later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (c.change) c.change(path);
    std::vector<DirEntryInfo> listed;
    ASSERT_EQ(volume_->List({}, listed), 0) << c.label;
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [](const DirEntryInfo& e) { return e.name == "STAMP.TXT"; });
    ASSERT_NE(found, listed.end()) << c.label;
    EXPECT_EQ(found->size, before.size) << c.label;
    EXPECT_EQ(found->dateTime, before.dateTime) << c.label;
    EXPECT_EQ(found->host == before.host, c.change == nullptr) << c.label;
    fs::remove(path);
  }
}

}  // namespace
}  // namespace frx::platform
