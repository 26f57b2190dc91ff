/*
 * Converts file names between dotted form and the 11 blank-padded bytes of a directory entry, and
 * reads and writes a boot record's serial number and label. Storing a name checks and upper-cases
 * it, while showing one only trims blanks and undoes the E5h escape. No state is kept between
 * calls.
 */
#include "platform/fat/fat_layout.h"

#include <cstring>

namespace frx::platform::fat {
namespace {

// Characters DOS refuses in a file name.
bool ValidNameChar(unsigned char c) {
  // Also keeps NUL from strchr, which would match it to the string's terminator.
  if (c < 0x20) return false;
  return std::strchr(" \"*+,./:;<=>?[\\]|", c) == nullptr;
}

// May leave part of the name in `out` on failure, so ToDirName builds in a local string.
bool FillPart(const std::string& part, size_t width, std::string& out) {
  if (part.size() > width) return false;
  for (unsigned char c : part) {
    if (!ValidNameChar(c)) return false;
    out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  }
  out.append(width - part.size(), ' ');
  return true;
}

std::string TrimBlanks(const uint8_t* p, size_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

bool ToDirName(const std::string& name, std::string& dir_name) {
  // A second dot lands in the extension, where FillPart refuses it; "." and ".." fail on their
  // empty base.
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty()) return false;
  std::string out;
  if (!FillPart(base, dirent::kBaseLength, out) || !FillPart(ext, dirent::kExtLength, out))
    return false;
  // Stored as it is, a leading E5h would mark the slot deleted.
  if (static_cast<uint8_t>(out[0]) == dirent::kDeletedMarker)
    out[0] = static_cast<char>(dirent::kEscapedE5);
  dir_name = out;
  return true;
}

std::string FromDirName(const uint8_t* dir_name) {
  uint8_t raw[dirent::kNameLength];
  std::memcpy(raw, dir_name, sizeof raw);
  if (raw[0] == dirent::kEscapedE5) raw[0] = dirent::kDeletedMarker;
  std::string base = TrimBlanks(raw, dirent::kBaseLength);
  std::string ext = TrimBlanks(raw + dirent::kBaseLength, dirent::kExtLength);
  return ext.empty() ? base : base + "." + ext;
}

// Rotates the 8-bit sum right by one bit before adding each byte, modulo 256: 01h turns into 80h.
uint8_t ShortNameChecksum(const uint8_t* dir_name) {
  uint8_t sum = 0;
  for (size_t i = 0; i < dirent::kNameLength; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + dir_name[i]);
  return sum;
}

BootIdentity ReadBootIdentity(const uint8_t* sector) {
  BootIdentity id;
  if (sector[boot::kExtendedSignature] != boot::kExtendedSignatureValue) return id;
  id.present = true;
  id.serial = Get32(sector + boot::kSerialNumber);
  id.label.assign(reinterpret_cast<const char*>(sector + boot::kVolumeLabel), boot::kLabelLength);
  return id;
}

void WriteBootIdentity(uint8_t* sector, uint32_t serial, const std::string& label) {
  sector[boot::kExtendedSignature] = boot::kExtendedSignatureValue;
  Put32(sector + boot::kSerialNumber, serial);
  // Blanks first, so that a short label leaves no old bytes behind: "BACKUP 2" ends in three.
  std::memset(sector + boot::kVolumeLabel, ' ', boot::kLabelLength);
  std::memcpy(sector + boot::kVolumeLabel, label.data(),
              label.size() < boot::kLabelLength ? label.size() : boot::kLabelLength);
}

}  // namespace frx::platform::fat
