#include "platform/memory/memory_budget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace frx::platform {
namespace {

TEST(MemoryBudget, HandsOutBlocksOfOneTo32768BytesFromTheBudget) {
  MemoryBudget budget(100000);
  EXPECT_EQ(budget.FreeMemory(), 100000u);
  EXPECT_EQ(budget.Allocate(0), nullptr);
  EXPECT_EQ(budget.Allocate(kMaxBlockSize + 1), nullptr);
  {
    std::vector<std::unique_ptr<MemoryBlock>> held;
    for (int i = 0; i < 3; ++i) {
      held.push_back(budget.Allocate(kMaxBlockSize));
      ASSERT_NE(held.back(), nullptr);
      EXPECT_EQ(held.back()->Size(), kMaxBlockSize);
    }
    EXPECT_EQ(budget.FreeMemory(), 100000u - 3 * kMaxBlockSize);
    EXPECT_EQ(budget.LargestBlock(), budget.FreeMemory());
    EXPECT_EQ(budget.Allocate(kMaxBlockSize), nullptr);  // 1,696 bytes left
    auto small = budget.Allocate(1000);
    ASSERT_NE(small, nullptr);
    std::memset(small->Data(), 0xAA, small->Size());
    EXPECT_EQ(budget.FreeMemory(), 100000u - 3 * kMaxBlockSize - 1000);
    EXPECT_EQ(budget.HeldBytes(), 3 * kMaxBlockSize + 1000);
  }
  EXPECT_EQ(budget.FreeMemory(), 100000u);
}

TEST(MemoryBudget, BlocksFollowEachOtherWithNoGap) {
  MemoryBudget budget(1 << 20);
  std::vector<std::unique_ptr<MemoryBlock>> held;
  for (int i = 0; i < 4; ++i) held.push_back(budget.Allocate(kMaxBlockSize));
  ASSERT_NE(held[0], nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(held[0]->Data()) % 4096, 0u);
  for (size_t i = 1; i < held.size(); ++i) {
    EXPECT_EQ(held[i]->Data(), held[i - 1]->Data() + kMaxBlockSize) << i;
  }
  // Each block takes whole 64-byte units and the next one follows at once,
  // a block of a page or more too (the last piece of one file and the
  // first of the next, as the reading phase takes them).
  const struct {
    uint32_t size;
    uint32_t units;
  } blocks[] = {{100, 128}, {1000, 1024}, {5000, 5056}, {kMaxBlockSize, kMaxBlockSize}, {1, 64}};
  uint8_t* next = held.back()->Data() + kMaxBlockSize;
  for (const auto& b : blocks) {
    held.push_back(budget.Allocate(b.size));
    ASSERT_NE(held.back(), nullptr) << b.size;
    EXPECT_EQ(held.back()->Data(), next) << b.size;
    next += b.units;
  }
  // A freed run is taken again by blocks that fit it.
  uint8_t* first = held[1]->Data();
  held[1].reset();
  held[2].reset();
  auto again = budget.Allocate(kMaxBlockSize);
  EXPECT_EQ(again->Data(), first);
}

TEST(MemoryBudget, TheSwapSpaceStretchesTheBudgetAndItsBlocksOutliveIt) {
  MemoryBudget budget(kMaxBlockSize);
  auto in_budget = budget.Allocate(kMaxBlockSize);
  ASSERT_NE(in_budget, nullptr);
  EXPECT_EQ(budget.Allocate(100), nullptr);

  budget.AttachSwap(MakeMemorySwapSpace(4 * kMaxBlockSize));
  EXPECT_TRUE(budget.HasSwap());
  EXPECT_EQ(budget.FreeMemory(), 4u * kMaxBlockSize);
  std::vector<std::unique_ptr<MemoryBlock>> swapped;
  for (int i = 0; i < 4; ++i) {
    swapped.push_back(budget.Allocate(kMaxBlockSize));
    ASSERT_NE(swapped.back(), nullptr) << i;
    std::memset(swapped.back()->Data(), 'a' + i, kMaxBlockSize);
  }
  EXPECT_EQ(budget.FreeMemory(), 0u);
  EXPECT_EQ(budget.Allocate(1), nullptr);
  // Freed extents join again into whole blocks; a small block takes a
  // multiple of the swap alignment.
  swapped[1].reset();
  swapped[2].reset();
  EXPECT_EQ(budget.LargestBlock(), 2u * kMaxBlockSize);
  auto small = budget.Allocate(100);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(budget.LargestBlock(), 2u * kMaxBlockSize - 112);
  EXPECT_EQ(budget.HeldBytes(), 3u * kMaxBlockSize + 112);

  budget.DetachSwap();
  EXPECT_FALSE(budget.HasSwap());
  EXPECT_EQ(budget.FreeMemory(), 0u);
  EXPECT_EQ(swapped[3]->Data()[0], 'd');
}

}  // namespace
}  // namespace frx::platform
