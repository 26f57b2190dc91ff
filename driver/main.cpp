// The process entry: --help or --version alone answer as host programs do;
// any other arguments are the program's command text, run on the host
// machine, ending with the program's exit code after the exit hooks ran.
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/run.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_options.h"

int main(int argc, char** argv, char** envp) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (auto code = frx::platform::AnswerHostOption(frx::platform::HostProgram::kFrx, arguments))
    return *code;
  return frx::platform::RunOnHost(arguments, envp, [](frx::platform::Machine& machine) {
    frx::Run run(machine);
    return frx::RunProgram(run);
  });
}
