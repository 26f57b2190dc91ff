// The process entry: the program run on the host machine, ending with the
// program's exit code after the exit hooks have run.
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/run.h"
#include "platform/host/host_machine.h"

int main(int argc, char** argv, char** envp) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return frx::platform::RunOnHost(arguments, envp, [](frx::platform::Machine& machine) {
    frx::Run run(machine);
    return frx::RunProgram(run);
  });
}
