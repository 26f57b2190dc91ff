// The compressed form of a file: the 11-byte header with the whole file's
// size and the size of the data it holds, followed by the data as one zlib
// stream.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/diet_layout.h"

namespace frx::platform::diet {

// The header for the two sizes; false when the header cannot hold them.
bool EncodeHeader(uint64_t stored_size, uint64_t data_size, uint8_t* header);
// The two sizes of a header; false when it does not begin with the magic.
bool DecodeHeader(const uint8_t* header, uint32_t& stored_size, uint32_t& data_size);

enum class PackResult {
  kPacked,
  kDataTooLarge,    // the data is larger than a header can say
  kPackedTooLarge,  // the compressed form is larger than a header can say
};

// Packs data into the compressed form.
PackResult Pack(const std::vector<uint8_t>& data, std::vector<uint8_t>& packed);
// The data a compressed file holds; false unless the bytes are one whole
// compressed file (header, sizes matching, one complete stream, nothing
// after it).
bool Unpack(const std::vector<uint8_t>& packed, std::vector<uint8_t>& data);

}  // namespace frx::platform::diet
