// The multiplex interrupt of a host that runs no multitasker, task switcher
// or resident shell: their checks answer "not installed" and the Windows
// broadcasts reach no listener.
#pragma once

#include "platform/runtime.h"

namespace frx::platform {

class HostInterrupts : public Interrupts {
 public:
  // 1600h answers AL 00h (no enhanced-mode Windows); every other function,
  // 4680h and the D44Dh/E44Dh shell checks included, comes back unchanged,
  // which is each one's "not installed".
  MuxRegisters Multiplex(const MuxRegisters& in) override;
  // 2Fh points at DOS's own multiplex handler (never a bare IRET); other
  // vectors are null.
  VectorTarget ReadVector(uint8_t number) override;
};

}  // namespace frx::platform
