// The process entry: builds the host machine, runs the program on it, and
// ends with the program's exit code after the exit hooks have run.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/run.h"
#include "platform/host/host_machine.h"
#include "platform/process.h"

int main(int argc, char** argv, char** envp) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    frx::platform::HostMachine host(arguments, envp);
    uint16_t code = 0;
    {
      frx::Run run(host.machine());
      code = frx::RunProgram(run);
    }
    host.Shutdown();
    return code;
  } catch (const frx::platform::ProcessExit& exit) {
    return exit.code;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "FRX: %s\n", error.what());
    return 4;
  }
}
