// Packs a file into the resident compressor's compressed form, or unpacks
// one, so that users and tests can make such files:
//   frx-dlz pack SOURCE TARGET
//   frx-dlz unpack SOURCE TARGET
// TARGET may be SOURCE itself. It is written whole beside its final place
// and then renamed over it, with SOURCE's modification time and mode, so an
// interrupted run leaves TARGET as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/diet/compressed_file.h"
#include "platform/host/host_options.h"

namespace {

namespace diet = frx::platform::diet;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "frx-dlz: %s\n", message.c_str());
  return kFailed;
}

std::string Errno(const std::string& path) { return path + ": " + std::strerror(errno); }

int TooMuchData(const std::string& source, uint64_t size) {
  return Fail(source + ": " + std::to_string(size) + " bytes; a compressed file holds at most " +
              std::to_string(diet::kMaxDataSize) + " bytes of data");
}

// The whole file; false with errno set when it cannot be read.
bool ReadWhole(const std::string& path, const struct stat& info, std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  bytes.resize(done);
  return done == static_cast<size_t>(info.st_size);
}

// Writes the bytes beside target and renames them over it; false with
// errno set, leaving target as it was.
bool WriteReplacing(const std::string& target, const std::vector<uint8_t>& bytes,
                    const struct stat& like) {
  std::string temp = target + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const struct timespec times[2] = {like.st_atim, like.st_mtim};
  const bool written = done == bytes.size() && fchmod(fd, like.st_mode & 07777) == 0 &&
                       futimens(fd, times) == 0 && fsync(fd) == 0;
  const int saved = errno;
  const bool closed = close(fd) == 0;
  if (written && closed && rename(temp.c_str(), target.c_str()) == 0) return true;
  const int cause = written ? errno : saved;
  unlink(temp.c_str());
  errno = cause;
  return false;
}

int Pack(const std::string& source, const std::string& target) {
  struct stat info {};
  if (stat(source.c_str(), &info) != 0) return Fail(Errno(source));
  if (!S_ISREG(info.st_mode)) return Fail(source + ": not a regular file");
  // Refused before it is read: it may be far larger than memory.
  if (static_cast<uint64_t>(info.st_size) > diet::kMaxDataSize) {
    return TooMuchData(source, static_cast<uint64_t>(info.st_size));
  }
  std::vector<uint8_t> data, packed;
  if (!ReadWhole(source, info, data)) return Fail(Errno(source));
  switch (diet::Pack(data, packed)) {
    case diet::PackResult::kPacked:
      break;
    case diet::PackResult::kDataTooLarge:
      return Fail(source + ": " + std::to_string(data.size()) +
                  " bytes; a compressed file holds at most " + std::to_string(diet::kMaxDataSize) +
                  " bytes of data");
    case diet::PackResult::kPackedTooLarge:
      return Fail(source + ": compressed it takes " + std::to_string(packed.size()) +
                  " bytes; a compressed file is at most " + std::to_string(diet::kMaxStoredSize) +
                  " bytes long");
  }
  if (!WriteReplacing(target, packed, info)) return Fail(Errno(target));
  return 0;
}

int Unpack(const std::string& source, const std::string& target) {
  struct stat info {};
  if (stat(source.c_str(), &info) != 0) return Fail(Errno(source));
  if (!S_ISREG(info.st_mode)) return Fail(source + ": not a regular file");
  if (static_cast<uint64_t>(info.st_size) > diet::kMaxStoredSize) {
    return Fail(source + ": not a compressed file (longer than one can be)");
  }
  std::vector<uint8_t> packed, data;
  if (!ReadWhole(source, info, packed)) return Fail(Errno(source));
  if (!diet::Unpack(packed, data)) {
    return Fail(source +
                ": not a compressed file (no \"dlz\" header whose sizes match one "
                "whole zlib stream)");
  }
  if (!WriteReplacing(target, data, info)) return Fail(Errno(target));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = frx::platform::AnswerHostOption(frx::platform::HostProgram::kDlz,
                                                  std::vector<std::string>(argv + 1, argv + argc)))
    return *code;
  const std::string command = argc == 4 ? argv[1] : "";
  if (command == "pack") return Pack(argv[2], argv[3]);
  if (command == "unpack") return Unpack(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: frx-dlz pack SOURCE TARGET    (compressed form of SOURCE into TARGET)\n"
               "       frx-dlz unpack SOURCE TARGET  (the data of compressed SOURCE into "
               "TARGET)\n");
  return kUsage;
}
