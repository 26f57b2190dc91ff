/*
 * Packs bytes into a header followed by one zlib stream, and takes that form apart again. Pack
 * compresses behind a gap left for the header and fills the gap last, because the header records
 * the final length. Unpack reads both sizes back and accepts the bytes only when header, length
 * and stream agree. Nothing is kept between calls.
 */
#include "platform/diet/compressed_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/byte_order.h"

namespace frx::platform::diet {

bool EncodeHeader(uint64_t stored_size, uint64_t data_size, uint8_t* header) {
  if (stored_size > kMaxStoredSize || data_size > kMaxDataSize) return false;
  // The unit count stops at 255 and the word takes the remainder: 70000 gives 4 units and 4464,
  // while the largest size gives 255 units and 65535 although it holds 258 whole units.
  const uint32_t units =
      std::min<uint32_t>(static_cast<uint32_t>(data_size / kDataUnit), kMaxDataUnits);
  std::memset(header, 0, kHeaderSize);
  std::memcpy(header, kMagic, kMagicSize);
  header[kStoredHigh] = static_cast<uint8_t>(stored_size / kStoredHighUnit);
  Put16(header + kStoredLow, static_cast<uint16_t>(stored_size));
  header[kDataUnits] = static_cast<uint8_t>(units);
  Put16(header + kDataRest, static_cast<uint16_t>(data_size - uint64_t{units} * kDataUnit));
  return true;
}

// Reads kHeaderSize bytes without a length check, so the caller must have them; without the magic
// both outputs stay as they were.
bool DecodeHeader(const uint8_t* header, uint32_t& stored_size, uint32_t& data_size) {
  if (std::memcmp(header, kMagic, kMagicSize) != 0) return false;
  stored_size =
      (header[kStoredHigh] & kStoredHighMask) * kStoredHighUnit + Get16(header + kStoredLow);
  data_size = header[kDataUnits] * kDataUnit + Get16(header + kDataRest);
  return true;
}

PackResult Pack(const std::vector<uint8_t>& data, std::vector<uint8_t>& packed) {
  if (data.size() > kMaxDataSize) return PackResult::kDataTooLarge;
  uLongf stream_size = compressBound(static_cast<uLong>(data.size()));
  packed.assign(kHeaderSize + stream_size, 0);
  // With room for the bound, compress fails only for want of memory.
  if (compress(packed.data() + kHeaderSize, &stream_size, data.data(),
               static_cast<uLong>(data.size())) != Z_OK) {
    throw std::bad_alloc();
  }
  packed.resize(kHeaderSize + stream_size);
  if (!EncodeHeader(packed.size(), data.size(), packed.data())) {
    return PackResult::kPackedTooLarge;
  }
  return PackResult::kPacked;
}

bool Unpack(const std::vector<uint8_t>& packed, std::vector<uint8_t>& data) {
  uint32_t stored_size = 0, data_size = 0;
  if (packed.size() < kHeaderSize || !DecodeHeader(packed.data(), stored_size, data_size) ||
      stored_size != packed.size()) {
    return false;
  }
  // At least one byte, so that the buffer exists for empty data; a stream
  // holding more than data_size bytes fails with Z_BUF_ERROR.
  std::vector<uint8_t> out(std::max<uint32_t>(data_size, 1));
  uLongf out_size = data_size;
  uLong in_size = static_cast<uLong>(packed.size() - kHeaderSize);
  const int result = uncompress2(out.data(), &out_size, packed.data() + kHeaderSize, &in_size);
  // uncompress2 leaves in in_size the count of bytes it consumed, so a smaller count means that
  // bytes follow the end of the stream.
  if (result != Z_OK || out_size != data_size || in_size != packed.size() - kHeaderSize) {
    return false;
  }
  out.resize(data_size);
  // The caller's vector changes only here, after every check has passed.
  data = std::move(out);
  return true;
}

}  // namespace frx::platform::diet
