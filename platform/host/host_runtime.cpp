#include "platform/host/host_runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/host/ending_signals.h"
#include "platform/memory/memory_budget.h"
#include "platform/process.h"

namespace frx::platform {
namespace {

// The swap file mapped into memory; unmapped and closed when the budget
// and the last block in it let it go.
class MappedSwapFile : public SwapSpace {
 public:
  MappedSwapFile(int fd, uint8_t* base, uint64_t size) : fd_(fd), base_(base), size_(size) {}
  ~MappedSwapFile() override {
    munmap(base_, size_);
    close(fd_);
  }
  MappedSwapFile(const MappedSwapFile&) = delete;
  MappedSwapFile& operator=(const MappedSwapFile&) = delete;

  uint64_t Size() const override { return size_; }
  uint8_t* At(uint64_t offset) override { return base_ + offset; }

 private:
  int fd_;
  uint8_t* base_;
  uint64_t size_;
};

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
std::shared_ptr<SwapSpace> MapSwapFile(const std::string& host_path, uint32_t size) {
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
  return std::make_shared<MappedSwapFile>(fd, static_cast<uint8_t*>(base), size);
}

}  // namespace

struct HostRuntime::State {
  explicit State(uint64_t bytes) : budget(bytes) {}
  MemoryBudget budget;
  HostPathResolver resolver;
  std::string swapPath;  // host path of the open swap file
  bool restricted = false;
  std::deque<std::pair<ExitHookId, std::function<void()>>> exitHooks;  // newest first
  ExitHookId lastHook = 0;
};

HostRuntime::HostRuntime(uint64_t budget, HostPathResolver resolver)
    : state_(std::make_unique<State>(budget)) {
  state_->resolver = std::move(resolver);
}

HostRuntime::~HostRuntime() {
  if (state_->swapPath.empty()) return;
  DisarmSwapDeletion(state_->swapPath);
  unlink(state_->swapPath.c_str());
}

std::unique_ptr<MemoryBlock> HostRuntime::AllocateBlock(uint32_t size) {
  return state_->budget.Allocate(size);
}

uint64_t HostRuntime::FreeMemory() { return state_->budget.FreeMemory(); }

uint64_t HostRuntime::LargestBlock() { return state_->budget.LargestBlock(); }

void HostRuntime::SetUpSwapFile(const std::string& path, uint32_t size) {
  if (size == 0 || !state_->swapPath.empty()) return;
  std::string host_path = state_->resolver ? state_->resolver(path) : std::string();
  if (host_path.empty()) return;
  std::shared_ptr<SwapSpace> space = MapSwapFile(host_path, size);
  if (!space) return;
  state_->budget.AttachSwap(std::move(space));
  state_->swapPath = host_path;
  ArmSwapDeletion(host_path);
}

void HostRuntime::CloseSwapFile(uint16_t& delete_flag) {
  if (state_->swapPath.empty()) return;
  state_->budget.DetachSwap();
  DisarmSwapDeletion(state_->swapPath);
  if (delete_flag == 1) unlink(state_->swapPath.c_str());
  state_->swapPath.clear();
}

bool HostRuntime::Is386() { return true; }

void HostRuntime::RestrictTo286() { state_->restricted = true; }

bool HostRuntime::RestrictedTo286() const { return state_->restricted; }

std::string HostRuntime::SwapFileHostPath() const { return state_->swapPath; }

ExitHookId HostRuntime::AddExitHook(std::function<void()> hook) {
  const ExitHookId id = ++state_->lastHook;
  state_->exitHooks.emplace_front(id, std::move(hook));
  return id;
}

void HostRuntime::RemoveExitHook(ExitHookId id) {
  auto& hooks = state_->exitHooks;
  hooks.erase(std::remove_if(hooks.begin(), hooks.end(),
                             [id](const auto& entry) { return entry.first == id; }),
              hooks.end());
}

void HostRuntime::RunExitHooks() {
  // Each hook is taken off before it runs, so none runs twice even when one
  // ends the process again.
  while (!state_->exitHooks.empty()) {
    std::function<void()> hook = std::move(state_->exitHooks.front().second);
    state_->exitHooks.pop_front();
    if (hook) hook();
  }
}

void HostRuntime::HeapOverflow() { throw ProcessExit{kHeapOverflowExitCode}; }

}  // namespace frx::platform
