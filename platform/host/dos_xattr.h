// Hidden, system and archive of a directory drive's entries, kept in an
// extended attribute as file servers for DOS clients keep them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/volume.h"

namespace frx::platform {

// The extended attribute that keeps the bits ("0x22").
constexpr const char kDosAttributeXattr[] = "user.DOSATTRIB";
constexpr uint8_t kKeptInXattr = attr::kHidden | attr::kSystem | attr::kArchive;

// What a host entry shows without a stored attribute: archive for a file,
// hidden for a dot-name.
uint8_t DefaultBits(const std::string& host_name, bool directory);

// The stored bits of an open file (fd >= 0) or of a path (its last link
// followed); nothing when none are stored.
std::optional<uint8_t> StoredBits(int fd, const std::string& path);

// Keeps the bits on an open file (fd >= 0) or a path: 0, or the errno of
// the failure. A file system without extended attributes keeps none, and
// that is no failure.
int StoreBits(int fd, const std::string& path, uint8_t bits);

}  // namespace frx::platform
