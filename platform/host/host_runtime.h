// The runtime manager of the host: memory blocks from a budget of bytes,
// stretched by a swap file that is mapped into memory, the processor
// restriction and the exit hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/runtime.h"

namespace frx::platform {

// The host file behind a DOS path; empty when it has none.
using HostPathResolver = std::function<std::string(const std::string& dos_path)>;

class HostRuntime : public Runtime {
 public:
  HostRuntime(uint64_t budget, HostPathResolver resolver);
  // Deletes a swap file that was never closed: it belongs to this process.
  ~HostRuntime() override;
  HostRuntime(const HostRuntime&) = delete;
  HostRuntime& operator=(const HostRuntime&) = delete;

  std::unique_ptr<MemoryBlock> AllocateBlock(uint32_t size) override;
  uint64_t FreeMemory() override;
  // The largest single block the budget (or the swap file) could hold.
  uint64_t LargestBlock() override;
  // Creates the file (never over an existing one) on a drive with host
  // files and reserves its size on the host disk; any refusal leaves no
  // file behind and nothing changes.
  void SetUpSwapFile(const std::string& path, uint32_t size) override;
  // Blocks still held in the swap file stay valid until they are freed.
  void CloseSwapFile(uint16_t& delete_flag) override;
  bool Is386() override;
  void RestrictTo286() override;
  ExitHookId AddExitHook(std::function<void()> hook) override;
  void RemoveExitHook(ExitHookId id) override;
  void RunExitHooks() override;
  [[noreturn]] void HeapOverflow() override;

  // Whether the NO386 restriction was applied.
  bool RestrictedTo286() const;
  // The host path of the open swap file; empty when there is none.
  std::string SwapFileHostPath() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace frx::platform
