// The emulated PC as the program sees it: one reference per service family.
// A run is built around a Machine, so tests can build one around fakes.
#pragma once

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace frx::platform {

struct Machine {
  Dos& dos;
  Bios& bios;
  Interrupts& interrupts;
  Runtime& runtime;
};

}  // namespace frx::platform
