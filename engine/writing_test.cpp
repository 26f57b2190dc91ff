/*
 * Checks the helpers of writing at their boundaries: sizes that just fill or just pass a cluster,
 * equal date-times, and a zero count.
 */
#include "engine/writing.h"

#include <gtest/gtest.h>

#include "engine/reading.h"

namespace frx {
namespace {

TEST(ClusterRound, RoundsUpToWholeClusters) {
  struct Case {
    int64_t size;
    int64_t rounded;
  } cases[] = {{0, 0}, {1, 512}, {512, 512}, {513, 1024}, {5LL << 30, 5LL << 30}};
  // The 5 GB case needs the 64-bit size: cut to 32 bits it would come out as 1 GB.
  for (const Case& c : cases) EXPECT_EQ(ClusterRound(c.size, 512), c.rounded) << c.size;
}

TEST(DirSpace, CountsWholeClustersOfDirectoryEntries) {
  EXPECT_EQ(DirSpace(0, 10), 0u);
  EXPECT_EQ(DirSpace(512, 0), 512u);
  EXPECT_EQ(DirSpace(512, 15), 512u);
  EXPECT_EQ(DirSpace(512, 16), 1024u);
  EXPECT_EQ(DirSpace(512, 31), 1024u);
  // Counted 16 bits wide: a directory reaching 64 KB wraps as DOS counts it.
  EXPECT_EQ(DirSpace(32768, 1024), 0u);
}

TEST(BuffersEqual, FindsADifferenceInTheLastByte) {
  const uint8_t a[] = {1, 2, 3, 4, 5};
  const uint8_t b[] = {1, 2, 3, 4, 6};
  EXPECT_TRUE(BuffersEqual(4, a, b));
  EXPECT_FALSE(BuffersEqual(5, a, b));
  // With a count of zero neither pointer is read, so null is accepted.
  EXPECT_TRUE(BuffersEqual(0, nullptr, nullptr));
}

TEST(SourceIsNewer, OnlyAStrictlyLaterSource) {
  EXPECT_TRUE(SourceIsNewer(0x52A60001, 0x52A60000));
  EXPECT_FALSE(SourceIsNewer(0x52A60000, 0x52A60000));
  EXPECT_FALSE(SourceIsNewer(0x52A60000, 0x52A60001));
  // The first value has its top bit set, so a signed comparison would take it for negative and
  // thus earlier.
  EXPECT_TRUE(SourceIsNewer(0x80210000, 0x52A60000));  // 2044 is later than 2021
}

}  // namespace
}  // namespace frx
