#include "platform/host/host_runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <new>

#include "platform/host/ending_signals.h"
#include "platform/process.h"

namespace frx::platform {
namespace {

// Blocks in the swap file start on this boundary.
constexpr uint64_t kSwapAlignment = 16;

uint64_t AlignUp(uint64_t value) {
  return (value + kSwapAlignment - 1) / kSwapAlignment * kSwapAlignment;
}

// The mapped swap file and its free extents; alive while the runtime or any
// block in it still uses it.
class SwapArea {
 public:
  SwapArea(int fd, uint8_t* base, uint64_t size) : fd_(fd), base_(base), size_(size) {
    free_[0] = size;
  }
  ~SwapArea() {
    munmap(base_, size_);
    close(fd_);
  }
  SwapArea(const SwapArea&) = delete;
  SwapArea& operator=(const SwapArea&) = delete;

  // The offset of a free extent of length bytes (first fit), or nothing.
  bool Take(uint64_t length, uint64_t& offset) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second < length) continue;
      offset = it->first;
      uint64_t rest = it->second - length;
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
  uint64_t LargestExtent() const {
    uint64_t largest = 0;
    for (const auto& extent : free_) largest = std::max(largest, extent.second);
    return largest;
  }
  uint8_t* At(uint64_t offset) { return base_ + offset; }

 private:
  int fd_;
  uint8_t* base_;
  uint64_t size_;
  uint64_t held_ = 0;
  std::map<uint64_t, uint64_t> free_;  // offset -> length
};

// What the budget has handed out, shared with the blocks so that a block
// may outlive the runtime.
struct Budget {
  uint64_t base = 0;
  uint64_t heapHeld = 0;
  std::shared_ptr<SwapArea> swap;  // the open swap file, if any

  uint64_t HeapFree() const { return base - heapHeld; }
};

class HeapBlock : public MemoryBlock {
 public:
  HeapBlock(std::unique_ptr<uint8_t[]> data, uint32_t size, std::shared_ptr<Budget> budget)
      : data_(std::move(data)), size_(size), budget_(std::move(budget)) {
    budget_->heapHeld += size_;
  }
  ~HeapBlock() override { budget_->heapHeld -= size_; }
  uint8_t* Data() override { return data_.get(); }
  uint32_t Size() const override { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_;
  std::shared_ptr<Budget> budget_;
};

class SwapBlock : public MemoryBlock {
 public:
  SwapBlock(std::shared_ptr<SwapArea> area, uint64_t offset, uint64_t length, uint32_t size)
      : area_(std::move(area)), offset_(offset), length_(length), size_(size) {}
  ~SwapBlock() override { area_->Give(offset_, length_); }
  uint8_t* Data() override { return area_->At(offset_); }
  uint32_t Size() const override { return size_; }

 private:
  std::shared_ptr<SwapArea> area_;
  uint64_t offset_;
  uint64_t length_;
  uint32_t size_;
};

std::unique_ptr<MemoryBlock> FromHeap(const std::shared_ptr<Budget>& budget, uint32_t size) {
  std::unique_ptr<uint8_t[]> data;
  try {
    data = std::make_unique<uint8_t[]>(size);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the host itself has no memory left
  }
  return std::make_unique<HeapBlock>(std::move(data), size, budget);
}

std::unique_ptr<MemoryBlock> FromSwap(const std::shared_ptr<SwapArea>& area, uint32_t size) {
  uint64_t length = AlignUp(size);
  uint64_t offset = 0;
  if (!area->Take(length, offset)) return nullptr;
  return std::make_unique<SwapBlock>(area, offset, length, size);
}

// The open swap file for the ending-signal handlers, which reach no
// object: the one piece of process-wide state of the runtime. Only the
// runtime that made the file arms it.
struct SwapOnSignal {
  volatile sig_atomic_t armed = 0;
  char path[PATH_MAX] = {};
};
SwapOnSignal swapOnSignal;

// Deletes the swap file when a signal ends the process.
void DeleteArmedSwapFile() {
  if (swapOnSignal.armed) {
    swapOnSignal.armed = 0;
    unlink(swapOnSignal.path);
  }
}

void ArmSwapDeletion(const std::string& host_path) {
  if (host_path.size() >= sizeof swapOnSignal.path) return;
  swapOnSignal.armed = 0;
  std::memcpy(swapOnSignal.path, host_path.c_str(), host_path.size() + 1);
  RunOnEndingSignals(DeleteArmedSwapFile);
  swapOnSignal.armed = 1;
}

void DisarmSwapDeletion(const std::string& host_path) {
  if (host_path == swapOnSignal.path) swapOnSignal.armed = 0;
}

// Makes the file and maps it; nullptr (and no file) when anything fails.
// The file is read-only on the host, so that DOS refuses to cut it short
// (which would pull the pages from under the blocks) or to delete it.
std::shared_ptr<SwapArea> CreateSwapArea(const std::string& host_path, uint32_t size) {
  int fd = open(host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
  if (fd < 0) return nullptr;
  void* base = MAP_FAILED;
  if (posix_fallocate(fd, 0, static_cast<off_t>(size)) == 0) {
    base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (base == MAP_FAILED) {
    close(fd);
    unlink(host_path.c_str());
    return nullptr;
  }
  return std::make_shared<SwapArea>(fd, static_cast<uint8_t*>(base), size);
}

}  // namespace

struct HostRuntime::State {
  std::shared_ptr<Budget> budget = std::make_shared<Budget>();
  HostPathResolver resolver;
  std::string swapPath;  // host path of the open swap file
  bool restricted = false;
  std::deque<std::function<void()>> exitHooks;  // newest first
};

HostRuntime::HostRuntime(uint64_t budget, HostPathResolver resolver)
    : state_(std::make_unique<State>()) {
  state_->budget->base = budget;
  state_->resolver = std::move(resolver);
}

HostRuntime::~HostRuntime() {
  if (state_->swapPath.empty()) return;
  DisarmSwapDeletion(state_->swapPath);
  unlink(state_->swapPath.c_str());
}

std::unique_ptr<MemoryBlock> HostRuntime::AllocateBlock(uint32_t size) {
  if (size == 0 || size > kMaxBlockSize) return nullptr;
  const auto& budget = state_->budget;
  if (size <= budget->HeapFree()) return FromHeap(budget, size);
  if (budget->swap) return FromSwap(budget->swap, size);
  return nullptr;
}

uint64_t HostRuntime::FreeMemory() {
  const auto& budget = state_->budget;
  return budget->HeapFree() + (budget->swap ? budget->swap->FreeBytes() : 0);
}

uint64_t HostRuntime::LargestBlock() {
  const auto& budget = state_->budget;
  return std::max(budget->HeapFree(), budget->swap ? budget->swap->LargestExtent() : 0);
}

void HostRuntime::SetUpSwapFile(const std::string& path, uint32_t size) {
  if (size == 0 || !state_->swapPath.empty()) return;
  std::string host_path = state_->resolver ? state_->resolver(path) : std::string();
  if (host_path.empty()) return;
  std::shared_ptr<SwapArea> area = CreateSwapArea(host_path, size);
  if (!area) return;
  state_->budget->swap = std::move(area);
  state_->swapPath = host_path;
  ArmSwapDeletion(host_path);
}

void HostRuntime::CloseSwapFile(uint16_t& delete_flag) {
  if (state_->swapPath.empty()) return;
  state_->budget->swap.reset();
  DisarmSwapDeletion(state_->swapPath);
  if (delete_flag == 1) unlink(state_->swapPath.c_str());
  state_->swapPath.clear();
}

bool HostRuntime::Is386() { return true; }

void HostRuntime::RestrictTo286() { state_->restricted = true; }

bool HostRuntime::RestrictedTo286() const { return state_->restricted; }

std::string HostRuntime::SwapFileHostPath() const { return state_->swapPath; }

void HostRuntime::AddExitHook(std::function<void()> hook) {
  state_->exitHooks.push_front(std::move(hook));
}

void HostRuntime::RunExitHooks() {
  // Each hook is taken off before it runs, so none runs twice even when one
  // ends the process again.
  while (!state_->exitHooks.empty()) {
    std::function<void()> hook = std::move(state_->exitHooks.front());
    state_->exitHooks.pop_front();
    if (hook) hook();
  }
}

void HostRuntime::HeapOverflow() { throw ProcessExit{kHeapOverflowExitCode}; }

}  // namespace frx::platform
