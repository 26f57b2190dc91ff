// FORMAT for the emulated PC's drives: see platform/format_program.h.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/format_program.h"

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
  frx::platform::FormatIo io;
  io.getEnv = [](const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return std::string(value != nullptr ? value : "");
  };
  io.readLine = ReadLine;
  io.write = Write;
  return frx::platform::RunFormat(std::vector<std::string>(argv + 1, argv + argc), io);
}
