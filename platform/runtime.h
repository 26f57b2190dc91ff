// The protected-mode runtime manager: memory blocks from the budget, the
// virtual-memory swap file, the processor restriction and exit hooks; and
// the multiplex interrupt with the interrupt vectors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace frx::platform {

// Names an installed exit hook.
using ExitHookId = uint32_t;

// The largest block the runtime gives.
constexpr uint32_t kMaxBlockSize = 32768;

// A block of memory from the budget; freed (returned) when destroyed.
class MemoryBlock {
 public:
  virtual ~MemoryBlock() = default;
  virtual uint8_t* Data() = 0;
  virtual uint32_t Size() const = 0;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  // A block of 1 to kMaxBlockSize bytes; nullptr for any other size and
  // when the budget cannot give it.
  virtual std::unique_ptr<MemoryBlock> AllocateBlock(uint32_t size) = 0;
  // The budget (plus any swap file) less the blocks held.
  virtual uint64_t FreeMemory() = 0;
  virtual uint64_t LargestBlock() = 0;
  // Ordinal 35: makes the swap file at path with the size; the answer is
  // not examined by the program (a refusal leaves no swap file).
  virtual void SetUpSwapFile(const std::string& path, uint32_t size) = 0;
  // Ordinal 36: closes the swap file, deleting it when the flag is 1.
  virtual void CloseSwapFile(uint16_t& delete_flag) = 0;
  // The processor test and the NO386 restriction.
  virtual bool Is386() = 0;
  virtual void RestrictTo286() = 0;
  // Installs a hook in front of the existing exit handlers; every hook runs
  // once at any end of the process, fatal ones included. The answer names
  // the hook for RemoveExitHook.
  virtual ExitHookId AddExitHook(std::function<void()> hook) = 0;
  // Takes an installed hook out without running it; nothing happens when it
  // has run already or was taken out before.
  virtual void RemoveExitHook(ExitHookId id) = 0;
  // Runs the hooks (newest first) and forgets them.
  virtual void RunExitHooks() = 0;
  // The heap-overflow stop: throws ProcessExit{203}.
  [[noreturn]] virtual void HeapOverflow() = 0;
};

// Registers of a multiplex call.
struct MuxRegisters {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
};

// Where an interrupt vector points.
struct VectorTarget {
  uint32_t farPointer = 0;  // segment:offset, 0 when null
  uint8_t firstByte = 0;    // the byte it points at (CFh is IRET)
};

class Interrupts {
 public:
  virtual ~Interrupts() = default;
  // Interrupt 2Fh with the given registers; answers the registers after it.
  virtual MuxRegisters Multiplex(const MuxRegisters& in) = 0;
  virtual VectorTarget ReadVector(uint8_t number) = 0;
};

}  // namespace frx::platform
