/*
 * Keeps a host file's DOS attribute bits as hexadecimal text in an extended attribute and reads
 * them back. A descriptor of zero or more is used in preference to the path. Writing and reading
 * both mask with kKeptInXattr, so other bits neither reach the file nor come back from it. Absent
 * or malformed text gives no value rather than zero bits.
 */
#include "platform/host/dos_xattr.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace frx::platform {
namespace {

bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

std::optional<uint8_t> ParseAttributeText(const char* text, ssize_t length) {
  std::string value(text, static_cast<size_t>(length));
  // The text ends at the first NUL if one was stored; otherwise find gives npos and the whole
  // value stays.
  value = value.substr(0, value.find('\0'));
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) {
    return std::nullopt;
  }
  char* end = nullptr;
  const unsigned long bits = std::strtoul(value.c_str() + 2, &end, 16);
  // No hex digit after the prefix, as in "0xZZ", leaves end where it began.
  if (end == value.c_str() + 2) return std::nullopt;
  return static_cast<uint8_t>(bits & kKeptInXattr);
}

std::string AttributeText(uint8_t bits) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", bits & kKeptInXattr);
  return text;
}

}  // namespace

uint8_t DefaultBits(const std::string& host_name, bool directory) {
  uint8_t bits = directory ? 0 : attr::kArchive;
  if (!host_name.empty() && host_name[0] == '.') bits |= attr::kHidden;
  return bits;
}

std::optional<uint8_t> StoredBits(int fd, const std::string& path) {
  char value[64];
  const ssize_t length = fd >= 0 ? fgetxattr(fd, kDosAttributeXattr, value, sizeof value)
                                 : getxattr(path.c_str(), kDosAttributeXattr, value, sizeof value);
  // A value longer than the buffer makes the call fail, so it also counts as not stored.
  if (length <= 0) return std::nullopt;
  return ParseAttributeText(value, length);
}

int StoreBits(int fd, const std::string& path, uint8_t bits) {
  const std::string text = AttributeText(bits);
  const int result = fd >= 0
                         ? fsetxattr(fd, kDosAttributeXattr, text.data(), text.size(), 0)
                         : setxattr(path.c_str(), kDosAttributeXattr, text.data(), text.size(), 0);
  // errno means something only after a failed call, so the result is tested first.
  if (result == 0 || Unsupported(errno)) return 0;
  return errno;
}

}  // namespace frx::platform
