// The real machine: settings from the environment (FRX_*), drives from the
// drive map, the terminal, the memory budget. Owns every component for the
// process's lifetime.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace frx::platform {

class HostMachine {
 public:
  // Builds the machine from the process's arguments and environment. A
  // setting that cannot be used throws std::runtime_error with a message
  // for the user.
  HostMachine(const std::vector<std::string>& arguments, char** environment);
  ~HostMachine();
  HostMachine(const HostMachine&) = delete;
  HostMachine& operator=(const HostMachine&) = delete;

  Machine& machine();
  // Runs the exit hooks and restores the terminal (idempotent).
  void Shutdown();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace frx::platform
