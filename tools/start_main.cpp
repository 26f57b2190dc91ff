// The start of ./frx with a build in place: runs the program at once when
// nothing it is built from changed since the last build, and the start
// script again, to build it first, when something did:
//   frx-start LIST PROGRAM SCRIPT [ARGUMENT...]
// LIST, written as that build started, holds entries that each end in a
// NUL: "n" and a path that means a build when it is newer than LIST (a
// source, a header or a CMake file that was edited, or a folder where one
// was added, removed or renamed), "x" and a program of the build that must
// be there, and "e", the last entry, so that a list cut short means a
// build. The program runs as PROGRAM ARGUMENT...; the script runs as
// /bin/sh SCRIPT ARGUMENT... with FRX_START_STALE set, which tells it to
// build without looking again. Each path costs one look and no other
// program runs first, which is why this is not done by the shell (whose
// test looks at both paths of every comparison).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char kStaleVariable[] = "FRX_START_STALE";
constexpr char kShell[] = "/bin/sh";
constexpr char kNewerMeansBuild = 'n';
constexpr char kMustRun = 'x';
constexpr char kEnd = 'e';

bool Newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// The whole of the file open at fd; false when it cannot be read.
bool ReadAll(int fd, std::string& text) {
  char block[1 << 14];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got == 0) return true;
    if (got < 0) return false;
    text.append(block, static_cast<size_t>(got));
  }
}

// Whether the list at list_path can be read whole and no entry of it
// calls for a build.
bool BuildIsCurrent(const char* list_path) {
  const int fd = open(list_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat list {};
  std::string text;
  const bool read_whole = fstat(fd, &list) == 0 && ReadAll(fd, text);
  close(fd);
  if (!read_whole) return false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    if (end == std::string::npos) return false;
    const char* path = text.c_str() + at + 1;
    struct stat st {};
    switch (text[at]) {
      case kNewerMeansBuild:
        // A path that is gone shows in its folder's time.
        if (stat(path, &st) == 0 && Newer(st.st_mtim, list.st_mtim)) return false;
        break;
      case kMustRun:
        if (faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) != 0) return false;
        break;
      case kEnd:
        return end + 1 == text.size();
      default:
        return false;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("Usage: frx-start LIST PROGRAM SCRIPT [ARGUMENT...]\n", stderr);
    return 2;
  }
  std::vector<char*> run = {argv[2]};
  run.insert(run.end(), argv + 4, argv + argc);
  run.push_back(nullptr);
  if (BuildIsCurrent(argv[1])) execv(argv[2], run.data());
  // Out of date, or the program would not start: the script builds it.
  std::string shell = kShell;
  run[0] = argv[3];
  run.insert(run.begin(), &shell[0]);
  if (setenv(kStaleVariable, "1", 1) == 0) execv(kShell, run.data());
  std::perror("frx-start: /bin/sh");
  return 127;
}
