/*
 * Reads text lines from a DOS handle through a small buffer and keeps read failures as a result
 * code. After Reset, ReadLine and Eof look at the next byte through PeekByte, which lets Fill read
 * a new block once index_ has reached loaded_. dosPosition_ counts what DOS has delivered, so it
 * runs ahead of the reader by the unread part of the buffer.
 */
#include "support/text_file.h"

namespace frx {

namespace {
constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kLineFeed = '\n';
}  // namespace

// At least one byte is needed, since a read of zero bytes would look like the end of the file.
TextFile::TextFile(platform::Dos& dos, uint32_t buffer_size)
    : dos_(dos), buffer_(buffer_size == 0 ? 1 : buffer_size) {}

TextFile::~TextFile() {
  if (mode_ != TextMode::Closed) dos_.Close(handle_);
}

void TextFile::Assign(const Text& path) { path_ = path; }

platform::DosError TextFile::Reset() {
  if (mode_ != TextMode::Closed) Close();
  uint16_t handle = 0;
  platform::DosError error = dos_.Open(path_, platform::open_mode::kRead, handle);
  if (error != 0) return error;
  handle_ = handle;
  mode_ = TextMode::Input;
  loaded_ = index_ = 0;
  dosPosition_ = 0;
  return 0;
}

platform::DosError TextFile::Rewrite() {
  if (mode_ != TextMode::Closed) Close();
  uint16_t handle = 0;
  platform::DosError error = dos_.Create(path_, 0, handle);
  if (error != 0) return error;
  handle_ = handle;
  mode_ = TextMode::Output;
  loaded_ = index_ = 0;
  dosPosition_ = 0;
  return 0;
}

platform::DosError TextFile::Close() {
  if (mode_ == TextMode::Closed) return kFileNotOpen;
  // Marked closed before DOS is called, so the destructor does not close the handle a second time
  // when this close fails.
  mode_ = TextMode::Closed;
  loaded_ = index_ = 0;
  return dos_.Close(handle_);
}

uint16_t TextFile::TakeResult() {
  uint16_t code = result_;
  result_ = 0;
  return code;
}

void TextFile::SeekDone(uint64_t position) {
  dosPosition_ = position;
  // Making the indexes equal forces the next Fill to read from the new position.
  index_ = loaded_;
}

bool TextFile::CheckInput() {
  if (mode_ == TextMode::Input) return true;
  result_ = mode_ == TextMode::Closed ? kFileNotOpen : kFileNotOpenForInput;
  return false;
}

bool TextFile::Fill() {
  if (index_ < loaded_) return true;
  uint32_t got = 0;
  platform::DosError error =
      dos_.Read(handle_, buffer_.data(), static_cast<uint32_t>(buffer_.size()), got);
  if (error != 0) {
    result_ = error;
    return false;
  }
  loaded_ = got;
  index_ = 0;
  dosPosition_ += got;
  return got > 0;
}

bool TextFile::PeekByte(uint8_t& byte) {
  if (!Fill()) return false;
  byte = buffer_[index_];
  // The end mark is not consumed, so later calls meet it again and keep reporting the end.
  return byte != kTextEndMark;
}

bool TextFile::Eof() {
  result_ = 0;
  if (!CheckInput()) return true;
  uint8_t byte = 0;
  return !PeekByte(byte);
}

bool TextFile::ReadLine(Text& line) {
  line.clear();
  result_ = 0;
  if (!CheckInput()) return false;
  uint8_t byte = 0;
  bool more = PeekByte(byte);
  if (!more) return false;
  while (more && byte != kCarriageReturn && byte != kLineFeed) {
    if (line.size() < kMaxText) line += static_cast<char>(byte);
    ++index_;
    more = PeekByte(byte);
  }
  if (more) {
    ++index_;  // the line end: CR, LF, or CR LF
    // PeekByte may refill the buffer here, which is how a CR LF pair split between two blocks
    // still counts as one line end.
    if (byte == kCarriageReturn && PeekByte(byte) && byte == kLineFeed) ++index_;
  }
  // A read failure in mid-line gives false, although line already holds the part read before it.
  return result_ == 0;
}

}  // namespace frx
