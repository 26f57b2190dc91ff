// The real machine: settings from the environment (FRX_*), drives from the
// drive map, the terminal, the memory budget. Owns every component for the
// process's lifetime.
#pragma once

#include <cstdint>
#include <functional>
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
  // Runs the exit hooks, names what the run made of the series drives and
  // restores the terminal (idempotent). False when a disk list asked for
  // could not be written (the console says why).
  bool Shutdown();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The process around a program: builds the machine, runs the program on
// it, shuts the machine down and answers the exit code (a ProcessExit's
// code when the program ends that way). A start the machine refuses (a
// setting or command line it cannot use) is reported on standard error as
// one line ending in CR LF, like every message of the PC, with exit code 4.
int RunOnHost(const std::vector<std::string>& arguments, char** environment,
              const std::function<uint16_t(Machine&)>& program);

}  // namespace frx::platform
