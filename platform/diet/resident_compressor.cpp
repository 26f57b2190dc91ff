/*
 * Answers the compressor's three service calls from two flags and swaps a compressed file for its
 * expanded data when a program opens it. Opened first lets CompressedCandidate rule out ordinary
 * files by size and header, then has diet::Unpack check the whole. Only when both succeed does an
 * ExpandedFile take over the stored file and serve reads from memory. In the other cases the
 * caller gets back the file it passed in.
 */
#include "platform/diet/resident_compressor.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/diet/compressed_file.h"

namespace frx::platform {
namespace {

constexpr uint16_t kRefusedFunction = 0x37FF;  // AH 37h kept, AL FFh
constexpr uint8_t kNoAnswer = 0xFF;
constexpr uint8_t kExpansionOn = 0;
constexpr uint8_t kExpansionOff = 1;

// A compressed file as a reader sees it: its data in memory, with the
// stored file behind it for its date-time and its closing.
class ExpandedFile : public VolumeFile {
 public:
  ExpandedFile(std::unique_ptr<VolumeFile> stored, std::vector<uint8_t> data)
      : stored_(std::move(stored)), data_(std::move(data)) {}

  DosError Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    got = 0;
    // A seek may have gone past the end; this test keeps the subtraction below from wrapping.
    // Reading there gives 0 bytes and no error, as at the end of a file.
    if (position_ < data_.size()) {
      got = static_cast<uint32_t>(std::min<uint64_t>(count, data_.size() - position_));
      std::memcpy(buffer, data_.data() + position_, got);
      position_ += got;
    }
    return dos_error::kNone;
  }
  // Opened for reading only.
  DosError Write(const uint8_t*, uint32_t, uint32_t& written) override {
    written = 0;
    return dos_error::kAccessDenied;
  }
  DosError Seek(uint64_t position) override {
    position_ = position;
    return dos_error::kNone;
  }
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return data_.size(); }
  DosError Truncate() override { return dos_error::kAccessDenied; }
  DosError GetDateTime(uint32_t& date_time) override { return stored_->GetDateTime(date_time); }
  DosError SetDateTime(uint32_t date_time) override { return stored_->SetDateTime(date_time); }
  DosError Commit() override { return stored_->Commit(); }
  DosError Close() override { return stored_->Close(); }

 private:
  std::unique_ptr<VolumeFile> stored_;
  std::vector<uint8_t> data_;
  uint64_t position_ = 0;
};

// The whole file when it may be a compressed one (its header's magic and
// stored size fit it); empty otherwise. The position is back at 0.
std::vector<uint8_t> CompressedCandidate(VolumeFile& file) {
  std::vector<uint8_t> bytes;
  const uint64_t size = file.Size();
  // The upper limit also bounds the memory taken and keeps the later cast of size to 32 bits
  // exact.
  if (size < diet::kHeaderSize || size > diet::kMaxStoredSize) return bytes;
  uint8_t header[diet::kHeaderSize];
  uint32_t got = 0;
  uint32_t stored_size = 0, data_size = 0;
  // Only the header is read at first, so an ordinary file costs 11 bytes and not a full read. The
  // conditions run in order: the header is decoded only once all of it has arrived.
  const bool candidate = file.Seek(0) == dos_error::kNone &&
                         file.Read(header, diet::kHeaderSize, got) == dos_error::kNone &&
                         got == diet::kHeaderSize &&
                         diet::DecodeHeader(header, stored_size, data_size) && stored_size == size;
  if (candidate) {
    bytes.resize(size);
    if (file.Seek(0) != dos_error::kNone ||
        file.Read(bytes.data(), static_cast<uint32_t>(size), got) != dos_error::kNone ||
        got != size) {
      bytes.clear();
    }
  }
  // The file itself may go back to the program, which must then read from its first byte.
  file.Seek(0);
  return bytes;
}

}  // namespace

// kAbsent leaves both flags false, and SetExpansion does nothing while present_ is false, so an
// absent compressor never starts to expand.
ResidentCompressor::ResidentCompressor(DietState start)
    : present_(start != DietState::kAbsent), expanding_(start == DietState::kOn) {}

void ResidentCompressor::InstallCheck(uint16_t& ax, uint16_t& cx) const {
  if (!present_) {
    ax = kRefusedFunction;
    // The check is called with CX 0, so 0 here stands for an unchanged CX.
    cx = 0;
    return;
  }
  ax = 0;
  cx = diet::kSignature;
}

uint8_t ResidentCompressor::GetExpansion() const {
  if (!present_) return kNoAnswer;
  return expanding_ ? kExpansionOn : kExpansionOff;
}

void ResidentCompressor::SetExpansion(uint8_t dl) {
  if (!present_) return;
  if (dl == kExpansionOn) expanding_ = true;
  if (dl == kExpansionOff) expanding_ = false;
}

std::unique_ptr<VolumeFile> ResidentCompressor::Opened(std::unique_ptr<VolumeFile> file,
                                                       uint8_t access) const {
  // The flags count only at the moment of opening: a file already expanded stays so when expansion
  // is switched off later. Read-write access gets the stored bytes, since an ExpandedFile cannot
  // write.
  if (!present_ || !expanding_ || access != open_mode::kRead) return file;
  const std::vector<uint8_t> packed = CompressedCandidate(*file);
  std::vector<uint8_t> data;
  if (packed.empty() || !diet::Unpack(packed, data)) return file;
  // The stored file is given away only now, after the last step that may still have to return it.
  return std::make_unique<ExpandedFile>(std::move(file), std::move(data));
}

}  // namespace frx::platform
