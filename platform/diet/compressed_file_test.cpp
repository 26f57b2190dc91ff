/*
 * Checks the header coding by itself first, then packing and unpacking as a round trip. The header
 * tests work from limits and from hand-made bytes, so that an error shared by encoder and decoder
 * cannot hide. The last tests feed in data too large for a header and damaged copies of one valid
 * file, each of which must be refused.
 */
#include "platform/diet/compressed_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frx::platform::diet {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Data that compresses well but not to nothing.
std::vector<uint8_t> Sample(size_t size) {
  std::vector<uint8_t> data(size);
  // Each value comes seven times running and the pattern starts again after 1757 bytes, which
  // gives zlib plenty to shorten.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i / 7) % 251);
  return data;
}

struct HeaderCase {
  uint64_t stored;
  uint64_t data;
  bool fits;
};

// 16383 and 16384 lie on either side of the first whole unit: 0 units and 16383, then 1 unit and
// 0. The last two rows each pass one limit by one byte.
const HeaderCase kHeaderCases[] = {
    {11, 0, true},
    {0x21234, 16383, true},
    {0x21234, 16384, true},
    {kMaxStoredSize, kMaxDataSize, true},
    {kMaxStoredSize + 1, 100, false},
    {100, kMaxDataSize + 1, false},
};

TEST(CompressedFileHeader, HoldsEverySizeItCanAndRefusesTheRest) {
  for (const HeaderCase& c : kHeaderCases) {
    uint8_t header[kHeaderSize];
    ASSERT_EQ(EncodeHeader(c.stored, c.data, header), c.fits) << c.stored << " " << c.data;
    if (!c.fits) continue;
    uint32_t stored = 0, data = 0;
    ASSERT_TRUE(DecodeHeader(header, stored, data));
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(data, c.data);
  }
}

TEST(CompressedFileHeader, SizesAreTheNibbleAndWordAndTheUnitsPlusWord) {
  // Byte 3 12h (its high nibble ignored), bytes 4-5 1234h; byte 8 2,
  // bytes 9-10 FFFFh, which overlaps the units.
  const uint8_t header[kHeaderSize] = {'d', 'l', 'z', 0x12, 0x34, 0x12, 0, 0, 2, 0xFF, 0xFF};
  uint32_t stored = 0, data = 0;
  ASSERT_TRUE(DecodeHeader(header, stored, data));
  EXPECT_EQ(stored, 135732u);
  // The encoder would write this same 98303 as 5 units and 16383; the decoder only adds, so both
  // forms give one size.
  EXPECT_EQ(data, 2u * 16384 + 0xFFFF);
  const uint8_t other[kHeaderSize] = {'d', 'l', 'Z'};
  EXPECT_FALSE(DecodeHeader(other, stored, data));
}

TEST(CompressedFile, PackedDataUnpacksAndItsHeaderGivesBothSizes) {
  // 70000 does not fit the 16-bit word, so this size needs the units as well.
  for (size_t size : {size_t{0}, size_t{1}, size_t{70000}}) {
    const std::vector<uint8_t> data = Sample(size);
    std::vector<uint8_t> packed, back;
    ASSERT_EQ(Pack(data, packed), PackResult::kPacked);
    uint32_t stored = 0, data_size = 0;
    ASSERT_TRUE(DecodeHeader(packed.data(), stored, data_size));
    EXPECT_EQ(stored, packed.size());
    EXPECT_EQ(data_size, size);
    ASSERT_TRUE(Unpack(packed, back));
    EXPECT_EQ(back, data);
  }
}

TEST(CompressedFile, PackingRefusesWhatAHeaderCannotSay) {
  std::vector<uint8_t> packed;
  EXPECT_EQ(Pack(std::vector<uint8_t>(kMaxDataSize + 1), packed), PackResult::kDataTooLarge);
  // Bytes that do not compress: their stream is longer than 20 bits can say.
  std::vector<uint8_t> noise(kMaxStoredSize);
  uint32_t x = 12345;
  // The product wraps at 32 bits. The top byte is taken because the low bits of such a generator
  // repeat after short cycles.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  EXPECT_EQ(Pack(noise, packed), PackResult::kPackedTooLarge);
}

TEST(CompressedFile, OnlyOneWholeCompressedFileUnpacks) {
  std::vector<uint8_t> good;
  ASSERT_EQ(Pack(Sample(5000), good), PackResult::kPacked);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
  std::vector<uint8_t> wrong_data_size = good;
  // The header now says 5001 while the stream still yields 5000 bytes, so only the comparison
  // after decompression can catch it.
  wrong_data_size[kDataRest] ^= 1;
  std::vector<uint8_t> broken_stream = good;
  broken_stream[kHeaderSize + 5] ^= 0xFF;
  std::vector<uint8_t> data;
  for (const auto& bad : {longer, shorter, wrong_data_size, broken_stream, Bytes("dlz"),
                          Bytes("plain text, not compressed")}) {
    EXPECT_FALSE(Unpack(bad, data));
  }
}

}  // namespace
}  // namespace frx::platform::diet
