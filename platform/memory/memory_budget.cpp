#include "platform/memory/memory_budget.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <vector>

namespace frx::platform {
namespace {

constexpr uint64_t kPageBytes = 4096;
constexpr uint64_t kHugePageBytes = 2 << 20;
// The start of the arena that is left to ordinary pages (see Arena).
constexpr uint64_t kOrdinaryStartBytes = 256 << 10;
// The arena is cut in units of this many bytes: a small piece takes little
// more than its size, so the memory held stays close to the budget.
constexpr uint64_t kArenaUnit = 64;
// The arena holds twice the budget, so that blocks rounded up to whole
// units still find room in it; blocks it cannot place come from the heap.
constexpr uint64_t kArenaPerBudgetByte = 2;

uint64_t AlignUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Free extents of a space of offsets: first fit, freed neighbours joined.
class FreeExtents {
 public:
  explicit FreeExtents(uint64_t size) : size_(size) {
    if (size > 0) free_[0] = size;
  }

  // The offset of a free extent of length units, or false.
  bool Take(uint64_t length, uint64_t& offset) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      const uint64_t start = it->first, end = it->first + it->second;
      if (start + length > end) continue;
      // The rest of the extent keeps its node: no allocation per block.
      const auto next = std::next(it);
      auto node = free_.extract(it);
      if (start + length < end) {
        node.key() = start + length;
        node.mapped() = end - start - length;
        free_.insert(next, std::move(node));
      }
      offset = start;
      held_ += length;
      return true;
    }
    return false;
  }

  void Give(uint64_t offset, uint64_t length) {
    held_ -= length;
    auto next = free_.lower_bound(offset);
    if (next != free_.end() && offset + length == next->first) {
      length += next->second;
      next = free_.erase(next);
    }
    if (next != free_.begin()) {
      auto previous = std::prev(next);
      if (previous->first + previous->second == offset) {
        previous->second += length;
        return;
      }
    }
    free_[offset] = length;
  }

  uint64_t FreeUnits() const { return size_ - held_; }
  uint64_t HeldUnits() const { return held_; }
  uint64_t LargestExtent() const {
    uint64_t largest = 0;
    for (const auto& extent : free_) largest = std::max(largest, extent.second);
    return largest;
  }

 private:
  uint64_t size_;
  uint64_t held_ = 0;
  std::map<uint64_t, uint64_t> free_;  // offset -> length
};

// A swap space with its free extents (in bytes); alive while the budget or
// any block in it still uses it.
class SwapArea {
 public:
  explicit SwapArea(std::shared_ptr<SwapSpace> space)
      : space_(std::move(space)), extents_(space_->Size()) {}
  FreeExtents& extents() { return extents_; }
  uint8_t* At(uint64_t offset) { return space_->At(offset); }

 private:
  std::shared_ptr<SwapSpace> space_;
  FreeExtents extents_;
};

// Address space for the budget's blocks, so that blocks taken one after
// the other lie side by side. Every block takes only the units it needs,
// with no gap before it: the pages the blocks touch stay as many as the
// bytes they hold (the pieces of many small files held at once no longer
// leave the rest of a page empty after each file).
class Arena {
 public:
  explicit Arena(uint64_t budget)
      : bytes_(AlignUp(budget * kArenaPerBudgetByte, kPageBytes)),
        mapped_(bytes_ == 0 ? 0 : bytes_ + kHugePageBytes),
        extents_(bytes_ / kArenaUnit) {
    void* map = mapped_ == 0 ? MAP_FAILED
                             : mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    map_ = map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
    if (map_ == nullptr) return;
    // The arena's first kOrdinaryStartBytes, where a small reading phase
    // stays, are ordinary pages, so that it clears no more memory than it
    // uses; the huge pages after them (where the host gives them) make a
    // larger reading phase fault in a few times instead of once a page.
    // Only whole huge pages inside the budget are asked for, so the memory
    // held never passes the budget by more than before.
    const uintptr_t at = reinterpret_cast<uintptr_t>(map_);
    base_ = map_ + (AlignUp(at + kOrdinaryStartBytes, kHugePageBytes) - kOrdinaryStartBytes - at);
    if (budget > kOrdinaryStartBytes) {
      const uint64_t huge = (budget - kOrdinaryStartBytes) / kHugePageBytes * kHugePageBytes;
      if (huge > 0) madvise(base_ + kOrdinaryStartBytes, huge, MADV_HUGEPAGE);
    }
  }
  ~Arena() {
    if (map_ != nullptr) munmap(map_, mapped_);
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // The start of room for size bytes, or nullptr.
  uint8_t* Take(uint32_t size) {
    uint64_t unit = 0;
    if (base_ == nullptr || !extents_.Take(Units(size), unit)) return nullptr;
    return base_ + unit * kArenaUnit;
  }
  void Give(uint8_t* data, uint32_t size) {
    extents_.Give(static_cast<uint64_t>(data - base_) / kArenaUnit, Units(size));
  }

 private:
  static uint64_t Units(uint32_t size) { return AlignUp(size, kArenaUnit) / kArenaUnit; }

  uint64_t bytes_;
  uint64_t mapped_;  // with room to place the huge pages on their boundaries
  uint8_t* map_ = nullptr;
  uint8_t* base_ = nullptr;
  FreeExtents extents_;
};

struct PageFree {
  void operator()(uint8_t* data) const { std::free(data); }
};
using PageMemory = std::unique_ptr<uint8_t, PageFree>;

}  // namespace

struct MemoryBudget::State {
  explicit State(uint64_t bytes) : base(bytes), arena(bytes) {}

  uint64_t base;
  uint64_t heapHeld = 0;
  Arena arena;
  std::shared_ptr<SwapArea> swap;

  uint64_t HeapFree() const { return base - heapHeld; }
};

namespace {

// A block within the budget, counted as held while it lives.
class BudgetBlock : public MemoryBlock {
 public:
  BudgetBlock(std::shared_ptr<MemoryBudget::State> budget, uint32_t size)
      : budget_(std::move(budget)), size_(size) {
    budget_->heapHeld += size_;
  }
  ~BudgetBlock() override { budget_->heapHeld -= size_; }
  uint32_t Size() const override { return size_; }

 protected:
  MemoryBudget::State& budget() { return *budget_; }

 private:
  std::shared_ptr<MemoryBudget::State> budget_;
  uint32_t size_;
};

// A block in the arena, given back to it when freed. It holds no more than
// it needs: every piece in memory has one.
class ArenaBlock : public BudgetBlock {
 public:
  ArenaBlock(std::shared_ptr<MemoryBudget::State> budget, uint8_t* data, uint32_t size)
      : BudgetBlock(std::move(budget), size), data_(data) {}
  ~ArenaBlock() override { budget().arena.Give(data_, Size()); }
  uint8_t* Data() override { return data_; }

 private:
  uint8_t* data_;
};

// A block from the heap, page-aligned, when the arena has no room for it.
class PageBlock : public BudgetBlock {
 public:
  PageBlock(std::shared_ptr<MemoryBudget::State> budget, PageMemory own, uint32_t size)
      : BudgetBlock(std::move(budget), size), own_(std::move(own)) {}
  uint8_t* Data() override { return own_.get(); }

 private:
  PageMemory own_;
};

class SwapBlock : public MemoryBlock {
 public:
  SwapBlock(std::shared_ptr<SwapArea> area, uint64_t offset, uint64_t length, uint32_t size)
      : area_(std::move(area)), offset_(offset), length_(length), size_(size) {}
  ~SwapBlock() override { area_->extents().Give(offset_, length_); }
  uint8_t* Data() override { return area_->At(offset_); }
  uint32_t Size() const override { return size_; }

 private:
  std::shared_ptr<SwapArea> area_;
  uint64_t offset_;
  uint64_t length_;
  uint32_t size_;
};

class VectorSwapSpace : public SwapSpace {
 public:
  explicit VectorSwapSpace(uint64_t size) : bytes_(size) {}
  uint64_t Size() const override { return bytes_.size(); }
  uint8_t* At(uint64_t offset) override { return bytes_.data() + offset; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

MemoryBudget::MemoryBudget(uint64_t budget) : state_(std::make_shared<State>(budget)) {}

MemoryBudget::~MemoryBudget() = default;

std::unique_ptr<MemoryBlock> MemoryBudget::Allocate(uint32_t size) {
  if (size == 0 || size > kMaxBlockSize) return nullptr;
  if (size <= state_->HeapFree()) {
    if (uint8_t* data = state_->arena.Take(size)) {
      return std::make_unique<ArenaBlock>(state_, data, size);
    }
    PageMemory own(
        static_cast<uint8_t*>(std::aligned_alloc(kPageBytes, AlignUp(size, kPageBytes))));
    if (!own) return nullptr;  // the host itself has no memory left
    return std::make_unique<PageBlock>(state_, std::move(own), size);
  }
  if (!state_->swap) return nullptr;
  const uint64_t length = AlignUp(size, kSwapAlignment);
  uint64_t offset = 0;
  if (!state_->swap->extents().Take(length, offset)) return nullptr;
  return std::make_unique<SwapBlock>(state_->swap, offset, length, size);
}

uint64_t MemoryBudget::FreeMemory() const {
  return state_->HeapFree() + (state_->swap ? state_->swap->extents().FreeUnits() : 0);
}

uint64_t MemoryBudget::LargestBlock() const {
  return std::max(state_->HeapFree(), state_->swap ? state_->swap->extents().LargestExtent() : 0);
}

uint64_t MemoryBudget::HeldBytes() const {
  return state_->heapHeld + (state_->swap ? state_->swap->extents().HeldUnits() : 0);
}

void MemoryBudget::AttachSwap(std::shared_ptr<SwapSpace> space) {
  if (state_->swap || !space) return;
  state_->swap = std::make_shared<SwapArea>(std::move(space));
}

void MemoryBudget::DetachSwap() { state_->swap.reset(); }

bool MemoryBudget::HasSwap() const { return state_->swap != nullptr; }

std::shared_ptr<SwapSpace> MakeMemorySwapSpace(uint64_t size) {
  return std::make_shared<VectorSwapSpace>(size);
}

}  // namespace frx::platform
