/*
 * Attaches an image file to a loop device by running losetup through the shell, and makes nodes
 * for its partitions. The constructor leaves either the device's path or the reason why there is
 * none, and the other methods build their commands from that path. Attaching, detaching and
 * swapping the image take one lock file shared by the test processes.
 */
#include "testing/loop_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "testing/fat_test_support.h"

namespace frx::testing {
namespace {

// Reattach: how often, and how far apart, attaching is tried.
constexpr int kReattachAttempts = 100;
// A hundred tries 50 ms apart make about five seconds of waiting.
constexpr useconds_t kReattachPauseMicroseconds = 50000;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string ReadWord(const std::string& path) {
  std::ifstream file(path);
  std::string word;
  file >> word;
  return word;
}

// Held while a test attaches or detaches a loop device, so that tests
// running side by side never take each other's devices.
class LoopLock {
 public:
  // Close-on-exec matters: an flock lasts until every copy of the descriptor is closed, so a
  // command that inherited it could keep the lock.
  LoopLock() : fd_(::open("/tmp/frx-tests-loop.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~LoopLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  int fd_;
};

}  // namespace

LoopDevice::LoopDevice(const std::string& image, bool read_only) {
  if (::geteuid() != 0) {
    why_ = "loop devices need root, and the tests run as an ordinary user";
    return;
  }
  std::string out;
  if (Shell("command -v losetup", &out) != 0) {
    why_ = "losetup (Debian package mount) is not installed";
    return;
  }
  const LoopLock lock;
  const int status =
      Shell(std::string("losetup -f --show -P ") + (read_only ? "-r " : "") + Quote(image), &out);
  // The device is the last line; warnings may come before it.
  const size_t line = out.rfind("/dev/");
  // The path must begin its line, so a device named in the middle of an error message is not taken
  // for the result.
  if (status != 0 || line == std::string::npos || (line > 0 && out[line - 1] != '\n')) {
    why_ = "no loop device can be made here (losetup: " + Trimmed(out) + ")";
    return;
  }
  path_ = Trimmed(out.substr(line));
}

LoopDevice::~LoopDevice() {
  const LoopLock lock;
  if (!path_.empty()) Shell("losetup -d " + Quote(path_));
}

std::string LoopDevice::PartitionNode(int number, const std::string& directory) const {
  const std::string name = path_.substr(path_.rfind('/') + 1);
  const std::string sys = "/sys/class/block/" + name + "/" + name + "p" + std::to_string(number);
  // Without the kernel's own scan, partx adds the partitions.
  if (::access(sys.c_str(), F_OK) != 0) Shell("partx -a " + Quote(path_) + " 2>/dev/null");
  unsigned int major_number = 0;
  unsigned int minor_number = 0;
  // The kernel gives the numbers as text such as "259:3"; without both of them there is no
  // partition to make a node for.
  if (std::sscanf(ReadWord(sys + "/dev").c_str(), "%u:%u", &major_number, &minor_number) != 2)
    return {};
  const std::string node = directory + "/" + name + "p" + std::to_string(number);
  if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(major_number, minor_number)) != 0) return {};
  return node;
}

bool LoopDevice::Resize() const { return Shell("losetup -c " + Quote(path_)) == 0; }

bool LoopDevice::Reattach(const std::string& image) const {
  // Held over the detach and all the tries, so that the freed device is not given to another test
  // in between.
  const LoopLock lock;
  Shell("losetup -d " + Quote(path_));
  for (int attempt = 0; attempt < kReattachAttempts; ++attempt) {
    if (Shell("losetup " + Quote(path_) + " " + Quote(image)) == 0) return true;
    ::usleep(kReattachPauseMicroseconds);
  }
  return false;
}

}  // namespace frx::testing
