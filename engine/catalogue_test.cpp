/*
 * Exercises the catalogue's parts from the bottom up: the directory pool, the file entries that
 * hold its texts, the two lists and the pieces. The pool tests compare addresses as well as
 * contents, because a holder is known by the address it was given. Wherever entries are built, the
 * pool is declared before them, so that it is destroyed after them and can still take their
 * releases. The piece tests use a fake machine whose memory can be limited and counted.
 */
#include "engine/catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/fake_machine.h"

namespace frx {
namespace {

using Nodes = std::vector<std::pair<std::string, int32_t>>;

TEST(DirNamePool, SharesOneTextPerDirectoryAndEmptiesWhenAllAreReleased) {
  DirNamePool pool;
  auto a1 = pool.AcquireDir("C:\\A\\");
  auto a2 = pool.AcquireDir("C:\\A\\");
  auto b = pool.AcquireDir("C:\\B\\");
  // The cursor stands on B by now, so this call finds A by the scan, while the second one found it
  // under the cursor.
  auto a3 = pool.AcquireDir("C:\\A\\");
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(a1, a3);
  EXPECT_EQ(*a1, "C:\\A\\");
  EXPECT_EQ(pool.Nodes(), (Nodes{{"C:\\A\\", 3}, {"C:\\B\\", 1}}));
  EXPECT_EQ(pool.AcquireDir(""), nullptr);

  for (auto text : {a1, a2, a3}) pool.ReleaseDir(text);
  EXPECT_EQ(pool.Nodes(), (Nodes{{"C:\\B\\", 1}}));
  EXPECT_EQ(pool.AcquireDir("C:\\B\\"), b);
  pool.ReleaseDir(b);
  // The first release removed the last node, so this repeated one meets an empty pool and returns
  // without a search.
  pool.ReleaseDir(b);
  EXPECT_TRUE(pool.Nodes().empty());
  // Shows that the cursor is still usable after the pool has run empty.
  EXPECT_EQ(*pool.AcquireDir("C:\\A\\"), "C:\\A\\");
  EXPECT_EQ(pool.Nodes(), (Nodes{{"C:\\A\\", 1}}));
}

// After each way a release can go, every text still held is found again
// as the same text, and a new one joins at the end.
TEST(DirNamePool, EveryReleaseLeavesTheHeldTextsFound) {
  // The pool looks texts up by address on release, so this one must change no count although its
  // content matches.
  const std::string foreign = "A";  // equal to one of the pool's, but not its
  struct Case {
    const char* release;
    std::vector<const char*> texts;  // released in turn; "foreign": the text above
    Nodes left;
  };
  const Case cases[] = {
      {"one of two holders", {"A"}, {{"A", 1}, {"B", 1}, {"C", 1}}},
      {"the first text's last holder", {"A", "A"}, {{"B", 1}, {"C", 1}}},
      {"the middle text", {"B"}, {{"A", 2}, {"C", 1}}},
      {"the text last acquired", {"C"}, {{"A", 2}, {"B", 1}}},
      {"a text never handed out", {"foreign"}, {{"A", 2}, {"B", 1}, {"C", 1}}},
      {"every text", {"A", "B", "A", "C"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    DirNamePool pool;
    std::map<std::string, DirNamePool::SharedText> held;
    // Leaves A with two holders, B and C with one each, and the cursor on C. Both acquisitions of
    // A store the same address in held.
    for (const char* text : {"A", "B", "A", "C"}) held[text] = pool.AcquireDir(text);
    // Each name becomes a std::string, so the test for "foreign" compares contents and not
    // pointers.
    for (const std::string text : c.texts)
      pool.ReleaseDir(text == "foreign" ? &foreign : held[text]);
    EXPECT_EQ(pool.Nodes(), c.left);
    // Only surviving texts are looked up, as the held address of a removed one no longer points to
    // anything. Each acquire is paired with a release, so the counts stay as they were.
    for (const auto& node : c.left) {
      EXPECT_EQ(pool.AcquireDir(node.first), held[node.first]) << node.first;
      pool.ReleaseDir(held[node.first]);
    }
    EXPECT_EQ(*pool.AcquireDir("E"), "E");
    EXPECT_EQ(pool.Nodes().back(), (std::pair<std::string, int32_t>{"E", 1}));
  }
}

// The attribute and date-time are fixed, so records made here differ only in name and size.
FoundEntry Found(const std::string& name, int64_t size) {
  return FoundEntry{0x20, 0x12345678, size, name, {}};
}

TEST(FileEntry, SplitsAndCutsItsPathAndKeepsAPoolHoldOfItsOwnWhenCopied) {
  DirNamePool pool;
  // LONGERNAME is cut to 8 characters and .TEXT to 4 with its dot, giving LONGERNA.TEX. The entry
  // is on the heap so that it can be destroyed before its copy.
  auto entry = std::make_unique<FileEntry>(pool, "C:\\DOCS\\LONGERNAME.TEXT", "SUB\\LONGERNA.TEX",
                                           Found("LONGERNA.TEX", 10), 10, 12);
  EXPECT_EQ(entry->DirName(), "C:\\DOCS\\");
  EXPECT_EQ(entry->FileName(), "LONGERNA.TEX");
  EXPECT_EQ(entry->SourcePath(), "C:\\DOCS\\LONGERNA.TEX");
  EXPECT_EQ(entry->DataSize(), 12);

  FileEntry copy(*entry);
  EXPECT_TRUE(EntriesEqual(copy, *entry));
  EXPECT_EQ(pool.Nodes(), (Nodes{{"C:\\DOCS\\", 2}}));
  // Drops the count from 2 to 1. Had the copy no hold of its own, its directory text would go
  // here.
  entry.reset();
  EXPECT_EQ(copy.DirName(), "C:\\DOCS\\");
  EXPECT_EQ(pool.Nodes(), (Nodes{{"C:\\DOCS\\", 1}}));

  FileEntry other(pool, "C:\\DOCS\\LONGERNA.TEX", "SUB\\LONGERNA.TEX", Found("LONGERNA.TEX", 10),
                  10, 13);
  EXPECT_FALSE(EntriesEqual(copy, other));  // the data size differs
}

// Entries that differ in any one of their parts are not equal.
TEST(FileEntry, EveryPartTellsEntriesApart) {
  struct Variant {
    const char* differs;
    std::string source;
    std::string rel;
    FoundEntry found;
    int64_t stored;
    int64_t data;
  };
  const FoundEntry found = Found("A.TXT", 10);
  const FoundEntry other_attribute{0x21, found.dateTime, found.size, found.name, {}};
  const FoundEntry other_time{found.attribute, found.dateTime + 1, found.size, found.name, {}};
  // The first row is the control that must compare equal. Every other row changes one part, so a
  // comparison missing from EntriesEqual fails the row named after it.
  const Variant variants[] = {
      {"nothing", "C:\\D\\A.TXT", "A.TXT", found, 10, 10},
      {"directory", "C:\\E\\A.TXT", "A.TXT", found, 10, 10},
      {"file name", "C:\\D\\B.TXT", "A.TXT", found, 10, 10},
      {"relative path", "C:\\D\\A.TXT", "B.TXT", found, 10, 10},
      {"attribute", "C:\\D\\A.TXT", "A.TXT", other_attribute, 10, 10},
      {"date-time", "C:\\D\\A.TXT", "A.TXT", other_time, 10, 10},
      {"found size", "C:\\D\\A.TXT", "A.TXT", Found("A.TXT", 11), 10, 10},
      {"found name", "C:\\D\\A.TXT", "A.TXT", Found("B.TXT", 10), 10, 10},
      {"stored size", "C:\\D\\A.TXT", "A.TXT", found, 11, 10},
      {"data size", "C:\\D\\A.TXT", "A.TXT", found, 10, 11},
  };
  DirNamePool pool;
  const FileEntry base(pool, "C:\\D\\A.TXT", "A.TXT", found, 10, 10);
  for (const Variant& v : variants) {
    const FileEntry entry(pool, v.source, v.rel, v.found, v.stored, v.data);
    EXPECT_EQ(EntriesEqual(base, entry), std::string(v.differs) == "nothing") << v.differs;
    // Asked the other way round as well, since equality must not depend on the order of the
    // arguments.
    EXPECT_EQ(EntriesEqual(entry, base), std::string(v.differs) == "nothing") << v.differs;
  }
}

TEST(FileEntry, AFileAtADriveRootHasTheDriveAsItsDirectory) {
  DirNamePool pool;
  FileEntry entry(pool, "A:\\X.TXT", "X.TXT", Found("X.TXT", 1), 1, 1);
  EXPECT_EQ(entry.DirName(), "A:\\");
  EXPECT_EQ(entry.FileName(), "X.TXT");
}

TEST(DirDepthList, KeepsAscendingDepthWithEqualDepthsNewestFirst) {
  DirDepthList list(kCatalogueCapacity, kListGrowth);
  // The depths are 1, 1, 2, 1 and 0. B goes in front of A, A\X to the end, C in front of B, and
  // the base to the very front.
  for (const char* dir : {"A\\", "B\\", "A\\X\\", "C\\", ""})
    list.Insert(std::make_unique<DirRecord>(dir, 1));
  std::vector<std::string> order;
  for (const auto& record : list) order.push_back(record->RelDir);
  EXPECT_EQ(order, (std::vector<std::string>{"", "C\\", "B\\", "A\\", "A\\X\\"}));
}

TEST(EntryList, The16381stItemIsAnOverflowAndLeavesTheListWhole) {
  EntryList<DirRecord> list(kCatalogueCapacity, kListGrowth);
  for (size_t i = 0; i < kMaxListEntries; ++i) list.Insert(std::make_unique<DirRecord>("", 0));
  // From 128, 1015 steps of 16 reach 16,368; the next step would pass the limit and is held at
  // 16,380.
  EXPECT_EQ(list.capacity(), kMaxListEntries);
  try {
    // The limit is checked before the table is touched, so the throw leaves the earlier items in
    // place.
    list.Insert(std::make_unique<DirRecord>("", 0));
    FAIL() << "no overflow";
  } catch (const CollectionError& error) {
    EXPECT_EQ(error.code, kListOverflow);
  }
  EXPECT_EQ(list.size(), kMaxListEntries);
  EXPECT_THROW(list[kMaxListEntries], CollectionError);
  list.Clear();
  EXPECT_EQ(list.capacity(), kCatalogueCapacity);
}

TEST(FileChunk, AnEmptyPieceHoldsNoBlockAndNeverFails) {
  testing::FakeSetup setup;
  // With no memory to give, a piece of size 0 still succeeds because it asks for no block, while a
  // single byte fails.
  setup.memory = 0;
  testing::FakeMachine fake(setup);
  DirNamePool pool;
  FileEntry entry(pool, "C:\\E.TXT", "E.TXT", Found("E.TXT", 0), 0, 0);
  auto empty = FileChunk::Create(fake.runtime, entry, 0, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Data(), nullptr);
  EXPECT_EQ(FileChunk::Create(fake.runtime, entry, 1, 0), nullptr);
}

TEST(FileChunk, AnOddPieceHasAnEvenBlockThatGoesBackWhenItIsDestroyed) {
  testing::FakeMachine fake;
  DirNamePool pool;
  FileEntry entry(pool, "C:\\F.TXT", "F.TXT", Found("F.TXT", 3), 3, 3);
  auto piece = FileChunk::Create(fake.runtime, entry, 3, 0);
  ASSERT_TRUE(piece);
  // The odd size 3 is rounded up to 4, and the block is taken at that size, as the runtime's count
  // shows.
  EXPECT_EQ(piece->EvenSize(), 4u);
  EXPECT_EQ(fake.runtime.Held(), 4u);
  piece.reset();
  EXPECT_EQ(fake.runtime.Held(), 0u);
}

}  // namespace
}  // namespace frx
