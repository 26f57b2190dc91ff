// The input layout of the text fuzz targets: parts separated by NUL bytes,
// so that a seed can be written by hand ("X A:\\ /S\0[FERRY]\n...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace frx::fuzz {

// The input's parts in order; missing parts read as empty, parts beyond
// count are dropped.
inline std::vector<std::string> SplitParts(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> parts(count);
  size_t part = 0;
  for (size_t i = 0; i < size && part < count; ++i) {
    if (data[i] == 0) {
      ++part;
    } else {
      parts[part] += static_cast<char>(data[i]);
    }
  }
  return parts;
}

// The byte at index of a part, or 0 past its end.
inline uint8_t ByteAt(const std::string& part, size_t index) {
  return index < part.size() ? static_cast<uint8_t>(part[index]) : 0;
}

}  // namespace frx::fuzz
