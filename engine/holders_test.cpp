#include "engine/holders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace frx {
namespace {

// The files of one drive and disk come out in byte order, however they
// were held; those of another drive or disk, or dropped, stay out.
TEST(Holders, TheFilesOnADiskComeInByteOrder) {
  DirNamePool pool;
  FoundEntry found;
  const FileEntry entry(pool, "C:\\X.DAT", "X.DAT", found, 1, 1);
  const DiskIdentity disk{0x1234, "ONE"};
  const DiskIdentity other{0x5678, "TWO"};
  Holders holders;
  const char* const held[] = {"A:\\S\\B.DAT", "A:\\Z.DAT",  "A:\\S\\A.DAT", "A:\\M\\Q.DAT",
                              "A:\\C.DAT",    "A:\\S\\AA",  "A:\\B.DAT",    "A:\\M\\P.DAT",
                              "A:\\GONE.DAT", "A:\\Y\\X.A", "A:\\A.DAT",    "A:\\D"};
  for (const char* target : held) holders.Hold(target, entry, true, disk);
  holders.Hold("B:\\A.DAT", entry, true, disk);
  holders.Hold("A:\\OTHER.DAT", entry, true, other);
  holders.Drop("A:\\GONE.DAT");
  const std::vector<std::string> expected = {
      "A:\\A.DAT",    "A:\\B.DAT", "A:\\C.DAT",    "A:\\D",      "A:\\M\\P.DAT", "A:\\M\\Q.DAT",
      "A:\\S\\A.DAT", "A:\\S\\AA", "A:\\S\\B.DAT", "A:\\Y\\X.A", "A:\\Z.DAT"};
  EXPECT_EQ(holders.On('A', disk), expected);
  EXPECT_EQ(holders.On('A', other), std::vector<std::string>{"A:\\OTHER.DAT"});
}

}  // namespace
}  // namespace frx
