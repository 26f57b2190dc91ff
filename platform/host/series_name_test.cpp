/*
 * Checks the split of series names in tables of paths: forms that are accepted, paths that hold no
 * number form, forms that are refused, and which paths belong to a series. The tests work on
 * strings alone, so the paths need not exist.
 */
#include "platform/host/series_name.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace frx::platform {
namespace {

TEST(SeriesName, NumberFormsAndPaths) {
  const struct {
    const char* path;
    uint32_t number;
    const char* image;
  } cases[] = {
      {"DISK%d.IMG", 7, "DISK7.IMG"},
      {"DISK%d.IMG", 1234, "DISK1234.IMG"},
      {"disks/DISK%02d.IMG", 7, "disks/DISK07.IMG"},
      {"disks/DISK%02d.IMG", 100, "disks/DISK100.IMG"},
      {"/usb/%03d.img", 0, "/usb/000.img"},
      {"/usb/%03d", 42, "/usb/042"},
      {"100%%/set%d.img", 3, "100%%/set3.img"},
  };
  // Each case goes both ways: the number gives the path, and that path is recognized as one of the
  // series.
  for (const auto& c : cases) {
    const auto series = ParseSeriesName(c.path);
    ASSERT_TRUE(series) << c.path;
    EXPECT_EQ(series->PathOf(c.number), c.image) << c.path;
    EXPECT_TRUE(series->Names(c.image)) << c.path;
  }
}

TEST(SeriesName, PathsWithoutANumberAreNone) {
  // In a%%d.img the first sign takes the second with it, so the d after them starts no form.
  for (const char* path : {"a.img", "100%.img", "a%%d.img", "50%x.img", "%"}) {
    EXPECT_FALSE(ParseSeriesName(path)) << path;
  }
}

TEST(SeriesName, OtherFormsAreRefused) {
  // A%dB%d.IMG has two good forms and fails at the second; set%d/DISK.IMG fails for the slash
  // after its number.
  for (const char* path :
       {"DISK%5d.IMG", "DISK%04d.IMG", "DISK%1d.IMG", "A%dB%d.IMG", "set%d/DISK.IMG"}) {
    EXPECT_THROW(ParseSeriesName(path), std::runtime_error) << path;
  }
}

TEST(SeriesName, NamesOnlyItsOwnImages) {
  const SeriesName series = *ParseSeriesName("/d/DISK%02d.IMG");
  for (const char* path : {"/d/DISK01.IMG", "/d/DISK99.IMG", "/d/DISK100.IMG"}) {
    EXPECT_TRUE(series.Names(path)) << path;
  }
  // DISK001 has only digits but is refused, since number 1 at width 2 is written 01.
  for (const char* path : {"/d/DISK1.IMG", "/d/DISK001.IMG", "/d/DISK.IMG", "/d/DISKx1.IMG",
                           "/e/DISK01.IMG", "/d/DISK01.IMG.bak"}) {
    EXPECT_FALSE(series.Names(path)) << path;
  }
}

}  // namespace
}  // namespace frx::platform
