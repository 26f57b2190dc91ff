// FORMAT for the emulated PC's drives: see platform/format_program.h.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/format_program.h"
#include "platform/host/host_options.h"
#include "platform/host/settings.h"

namespace {

// Reads one line byte by byte, so that no input meant for the parent
// program is taken from a shared pipe.
bool ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    char c = 0;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n' || c == '\r') return true;
    line.push_back(c);
  }
}

void Write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (auto code = frx::platform::AnswerHostOption(frx::platform::HostProgram::kFormat, arguments))
    return *code;
  // The drives as the machine maps them (the drive map included); when the
  // settings cannot be read, the program's own checks of the variables
  // say what is wrong with the drive asked for.
  frx::platform::Environment drives;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    try {
      drives = frx::platform::DriveSettingsOf(
          frx::platform::ReadSettings(frx::platform::EnvironmentFromArray(environ), cwd));
    } catch (const std::runtime_error&) {
    }
  }
  frx::platform::FormatIo io;
  io.getEnv = [&drives](const std::string& name) {
    const auto drive = drives.find(name);
    if (drive != drives.end()) return drive->second;
    const char* value = std::getenv(name.c_str());
    return std::string(value != nullptr ? value : "");
  };
  io.readLine = ReadLine;
  io.write = Write;
  return frx::platform::RunFormat(arguments, io);
}
