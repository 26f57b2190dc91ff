#include "platform/host/host_interrupts.h"

namespace frx::platform {
namespace {

constexpr uint8_t kMultiplexInterrupt = 0x2F;
constexpr uint16_t kWindowsEnhancedCheck = 0x1600;
// Where DOS's multiplex handler sits (segment:offset), and its first
// instruction: a far jump into the chain, not an IRET.
constexpr uint32_t kDosMultiplexHandler = 0x00701234;
constexpr uint8_t kFarJump = 0xEA;

}  // namespace

MuxRegisters HostInterrupts::Multiplex(const MuxRegisters& in) {
  MuxRegisters out = in;
  if (in.ax == kWindowsEnhancedCheck) out.ax = in.ax & 0xFF00;  // AL = 00h
  return out;
}

VectorTarget HostInterrupts::ReadVector(uint8_t number) {
  if (number == kMultiplexInterrupt) return {kDosMultiplexHandler, kFarJump};
  return {};
}

}  // namespace frx::platform
