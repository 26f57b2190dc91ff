// A buffered text file over DOS handles: lines read through a small buffer,
// with the buffer state open to the byte-position services (TextTell and
// TextSeek in support/dos_services.h). Failures are kept as a result code
// that the caller takes afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos.h"
#include "support/text.h"

namespace frx {

// Run-time result codes of text files (besides DOS error numbers).
constexpr uint16_t kDiskReadError = 100;
constexpr uint16_t kFileNotOpen = 103;
constexpr uint16_t kFileNotOpenForInput = 104;

constexpr uint32_t kTextBufferSize = 128;
constexpr uint8_t kTextEndMark = 0x1A;  // Ctrl-Z ends a text file

enum class TextMode : uint8_t { Closed, Input, Output };

class TextFile {
 public:
  explicit TextFile(platform::Dos& dos, uint32_t buffer_size = kTextBufferSize);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Names the file for Reset and Rewrite.
  void Assign(const Text& path);
  // Opens the file read-only from its beginning (closing it first when it
  // is open); 0 or the DOS error.
  platform::DosError Reset();
  // Creates the file empty and opens it for writing; 0 or the DOS error.
  platform::DosError Rewrite();
  // Closes the file; 0, the DOS error, or kFileNotOpen.
  platform::DosError Close();

  // Reads the next line without its line end; a longer line gives its
  // first 255 characters and the rest is skipped. False at the end of the
  // file or on a failure (then the result code is set).
  bool ReadLine(Text& line);
  // True when nothing but an optional Ctrl-Z is left to read.
  bool Eof();

  // The result code of the last failure, cleared by taking it.
  uint16_t TakeResult();
  void SetResult(uint16_t code) { result_ = code; }

  // Buffer state for the byte-position services.
  platform::Dos& dos() { return dos_; }
  TextMode Mode() const { return mode_; }
  uint16_t Handle() const { return handle_; }
  uint32_t Loaded() const { return loaded_; }
  uint32_t Index() const { return index_; }
  void SetIndex(uint32_t index) { index_ = index; }
  // The DOS file position as it stands after the last read or seek.
  uint64_t DosPosition() const { return dosPosition_; }
  // Records a DOS seek: the buffer counts as fully consumed there.
  void SeekDone(uint64_t position);

 private:
  bool CheckInput();
  // Makes a byte available; false at the end of the file or on a failure.
  bool Fill();
  bool PeekByte(uint8_t& byte);

  platform::Dos& dos_;
  Text path_;
  TextMode mode_ = TextMode::Closed;
  uint16_t handle_ = 0;
  std::vector<uint8_t> buffer_;
  uint32_t loaded_ = 0;
  uint32_t index_ = 0;
  uint64_t dosPosition_ = 0;
  uint16_t result_ = 0;
};

}  // namespace frx
