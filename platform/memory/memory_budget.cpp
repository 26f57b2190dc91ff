#include "platform/memory/memory_budget.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <new>
#include <vector>

namespace frx::platform {
namespace {

uint64_t AlignUp(uint64_t value) {
  return (value + kSwapAlignment - 1) / kSwapAlignment * kSwapAlignment;
}

// The free extents of one swap space; alive while the budget or any block
// in it still uses it.
class SwapExtents {
 public:
  explicit SwapExtents(std::shared_ptr<SwapSpace> space)
      : space_(std::move(space)), size_(space_->Size()) {
    if (size_ > 0) free_[0] = size_;
  }

  // The offset of a free extent of length bytes (first fit), or false.
  bool Take(uint64_t length, uint64_t& offset) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second < length) continue;
      offset = it->first;
      const uint64_t rest = it->second - length;
      free_.erase(it);
      if (rest > 0) free_[offset + length] = rest;
      held_ += length;
      return true;
    }
    return false;
  }

  // Returns an extent, joining it with free neighbours.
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

  uint64_t FreeBytes() const { return size_ - held_; }
  uint64_t HeldBytes() const { return held_; }
  uint64_t LargestExtent() const {
    uint64_t largest = 0;
    for (const auto& extent : free_) largest = std::max(largest, extent.second);
    return largest;
  }
  uint8_t* At(uint64_t offset) { return space_->At(offset); }

 private:
  std::shared_ptr<SwapSpace> space_;
  uint64_t size_;
  uint64_t held_ = 0;
  std::map<uint64_t, uint64_t> free_;  // offset -> length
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

struct MemoryBudget::State {
  uint64_t base = 0;
  uint64_t heapHeld = 0;
  std::shared_ptr<SwapExtents> swap;

  uint64_t HeapFree() const { return base - heapHeld; }
};

namespace {

class HeapBlock : public MemoryBlock {
 public:
  HeapBlock(std::unique_ptr<uint8_t[]> data, uint32_t size,
            std::shared_ptr<MemoryBudget::State> budget)
      : data_(std::move(data)), size_(size), budget_(std::move(budget)) {
    budget_->heapHeld += size_;
  }
  ~HeapBlock() override { budget_->heapHeld -= size_; }
  uint8_t* Data() override { return data_.get(); }
  uint32_t Size() const override { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_;
  std::shared_ptr<MemoryBudget::State> budget_;
};

class SwapBlock : public MemoryBlock {
 public:
  SwapBlock(std::shared_ptr<SwapExtents> extents, uint64_t offset, uint64_t length, uint32_t size)
      : extents_(std::move(extents)), offset_(offset), length_(length), size_(size) {}
  ~SwapBlock() override { extents_->Give(offset_, length_); }
  uint8_t* Data() override { return extents_->At(offset_); }
  uint32_t Size() const override { return size_; }

 private:
  std::shared_ptr<SwapExtents> extents_;
  uint64_t offset_;
  uint64_t length_;
  uint32_t size_;
};

}  // namespace

MemoryBudget::MemoryBudget(uint64_t budget) : state_(std::make_shared<State>()) {
  state_->base = budget;
}

MemoryBudget::~MemoryBudget() = default;

std::unique_ptr<MemoryBlock> MemoryBudget::Allocate(uint32_t size) {
  if (size == 0 || size > kMaxBlockSize) return nullptr;
  if (size <= state_->HeapFree()) {
    std::unique_ptr<uint8_t[]> data;
    try {
      data = std::make_unique<uint8_t[]>(size);
    } catch (const std::bad_alloc&) {
      return nullptr;  // the host itself has no memory left
    }
    return std::make_unique<HeapBlock>(std::move(data), size, state_);
  }
  if (!state_->swap) return nullptr;
  const uint64_t length = AlignUp(size);
  uint64_t offset = 0;
  if (!state_->swap->Take(length, offset)) return nullptr;
  return std::make_unique<SwapBlock>(state_->swap, offset, length, size);
}

uint64_t MemoryBudget::FreeMemory() const {
  return state_->HeapFree() + (state_->swap ? state_->swap->FreeBytes() : 0);
}

uint64_t MemoryBudget::LargestBlock() const {
  return std::max(state_->HeapFree(), state_->swap ? state_->swap->LargestExtent() : 0);
}

uint64_t MemoryBudget::HeldBytes() const {
  return state_->heapHeld + (state_->swap ? state_->swap->HeldBytes() : 0);
}

void MemoryBudget::AttachSwap(std::shared_ptr<SwapSpace> space) {
  if (state_->swap || !space) return;
  state_->swap = std::make_shared<SwapExtents>(std::move(space));
}

void MemoryBudget::DetachSwap() { state_->swap.reset(); }

bool MemoryBudget::HasSwap() const { return state_->swap != nullptr; }

std::shared_ptr<SwapSpace> MakeMemorySwapSpace(uint64_t size) {
  return std::make_shared<VectorSwapSpace>(size);
}

}  // namespace frx::platform
