/*
 * Answers questions about block devices from two sources: ioctl calls on an open descriptor, and
 * text the kernel gives in /sys and /proc/self/mountinfo. A device number leads to a /sys
 * directory, from there to the whole disk, and both numbers are then compared with the mounts.
 * Nothing is cached, so each call sees the present state, and failed lookups turn into plain
 * fallback answers.
 */
#include "platform/host/block_device.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace frx::platform {
namespace {

// The kernel's directory of a block device in /sys.
std::string SysDirectory(dev_t device) {
  return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool IsPartition(dev_t device) {
  return ::access((SysDirectory(device) + "/partition").c_str(), F_OK) == 0;
}

// The first word of a small file in /sys; empty when it cannot be read.
std::string ReadWord(const std::string& path) {
  std::ifstream file(path);
  std::string word;
  file >> word;
  return word;
}

// "MAJOR:MINOR" as /sys and mountinfo write a device number.
bool ParseDeviceNumber(const std::string& text, dev_t& device) {
  unsigned int major_number = 0;
  unsigned int minor_number = 0;
  char end = 0;
  // The trailing %c catches leftovers: "8:1" converts two fields and passes, "8:1x" converts three
  // and fails, as does an empty word.
  if (std::sscanf(text.c_str(), "%u:%u%c", &major_number, &minor_number, &end) != 2) return false;
  device = makedev(major_number, minor_number);
  return true;
}

// A mount point as mountinfo writes it: blanks, tabs, newlines and
// backslashes as three octal digits after a backslash.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Three characters must follow the backslash; "\040" becomes code 32, a blank. Anything that
    // does not scan as octal is copied unchanged.
    if (text[i] == '\\' && i + 3 < text.size()) {
      unsigned int code = 0;
      if (std::sscanf(text.substr(i + 1, 3).c_str(), "%3o", &code) == 1) {
        out += static_cast<char>(code);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string MountPointOf(dev_t device) {
  const dev_t disk = WholeDiskOf(device);
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, number, root, point;
    dev_t mounted = 0;
    if (!(fields >> id >> parent >> number >> root >> point) || !ParseDeviceNumber(number, mounted))
      continue;
    // For partition 8:1 of disk 8:0, mounts of 8:1 and 8:0 match, but one of its sibling 8:2 does
    // not; asked about 8:0, all three do.
    if (mounted == device || mounted == disk || WholeDiskOf(mounted) == device)
      return Unescaped(point);
  }
  return {};
}

std::optional<uint64_t> BlockDeviceBytes(int fd) {
  uint64_t bytes = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return std::nullopt;
  return bytes;
}

bool BlockDeviceReadOnly(int fd) {
  int read_only = 0;
  return ::ioctl(fd, BLKROGET, &read_only) == 0 && read_only != 0;
}

bool KernelSaysRemovable(dev_t device) {
  const std::string disk = SysDirectory(device) + (IsPartition(device) ? "/.." : "");
  // A missing attribute reads as an empty word and so counts as not removable.
  return ReadWord(disk + "/removable") == "1";
}

dev_t WholeDiskOf(dev_t device) {
  dev_t disk = device;
  // The /sys entry is a link into the disk's own directory, so ".." after it reaches the disk,
  // whose dev file holds its number.
  if (!IsPartition(device) || !ParseDeviceNumber(ReadWord(SysDirectory(device) + "/../dev"), disk))
    return device;
  return disk;
}

std::string WhyDeviceIsBusy(const std::string& path) {
  struct stat st {};
  const std::string point =
      ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? MountPointOf(st.st_rdev) : "";
  if (!point.empty()) return "is mounted at " + point + " (unmount it first)";
  return "is in use by another program, which holds it exclusively (as a mount, a partition tool "
         "or another run does)";
}

}  // namespace frx::platform
