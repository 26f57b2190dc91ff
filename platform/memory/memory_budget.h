// The runtime manager's memory accounting, one implementation for every
// runtime: blocks of 1 to 32,768 bytes from a budget of bytes and, beyond
// it, from the swap file's space; free memory and the largest free block as
// the program sees them. Blocks within the budget start on a 64-byte
// boundary, and blocks taken one after the other lie side by side where
// there is room, so that consecutive pieces of a file can reach the host in
// one call.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/runtime.h"

namespace frx::platform {

// The memory behind a swap file: Size() bytes, addressed by offset.
class SwapSpace {
 public:
  virtual ~SwapSpace() = default;
  virtual uint64_t Size() const = 0;
  // The memory at a byte offset into the space (valid while the space lives).
  virtual uint8_t* At(uint64_t offset) = 0;
};

// Blocks in the swap space start on this boundary.
constexpr uint64_t kSwapAlignment = 16;

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t budget);
  ~MemoryBudget();
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // A block of size bytes: from the budget while it has room (64-byte
  // aligned at least), else from the swap space (first fit,
  // kSwapAlignment-aligned). nullptr for 0 bytes or more than kMaxBlockSize,
  // and when neither can give it. A block may outlive the budget.
  std::unique_ptr<MemoryBlock> Allocate(uint32_t size);
  // The budget less the blocks it holds, plus what the swap space has free.
  uint64_t FreeMemory() const;
  // The larger of the budget's rest and the swap space's largest free
  // extent.
  uint64_t LargestBlock() const;
  // The bytes the blocks hold, in the budget and in the swap space.
  uint64_t HeldBytes() const;
  // Adds the space to the budget (one at a time; a second is ignored).
  void AttachSwap(std::shared_ptr<SwapSpace> space);
  // The space gives and counts no more; its blocks stay valid until freed.
  void DetachSwap();
  bool HasSwap() const;

  struct State;  // shared with the blocks

 private:
  std::shared_ptr<State> state_;
};

// A swap space in ordinary memory, for runtimes without a host file.
std::shared_ptr<SwapSpace> MakeMemorySwapSpace(uint64_t size);

}  // namespace frx::platform
