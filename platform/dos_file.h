// An open DOS file that closes itself on every path out of the scope that
// holds it: a return, an error, and the ends of the run that unwind the
// stack (the clean stop at end of input, ProcessExit).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/dos.h"

namespace frx::platform {

class DosFile {
 public:
  DosFile() = default;
  // Takes over an open handle.
  DosFile(Dos& dos, uint16_t handle) : dos_(&dos), handle_(handle) {}
  ~DosFile() { Close(); }
  DosFile(DosFile&& other) noexcept
      : dos_(std::exchange(other.dos_, nullptr)), handle_(other.handle_) {}
  DosFile& operator=(DosFile&& other) noexcept {
    if (this != &other) {
      Close();
      dos_ = std::exchange(other.dos_, nullptr);
      handle_ = other.handle_;
    }
    return *this;
  }
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Function 3Dh: 0 with file holding the handle, or the DOS error (file
  // then holds none).
  static DosError Open(Dos& dos, const std::string& path, uint8_t mode, DosFile& file) {
    uint16_t handle = 0;
    const DosError error = dos.Open(path, mode, handle);
    file = error == dos_error::kNone ? DosFile(dos, handle) : DosFile();
    return error;
  }
  // Function 3Ch, answering as Open does.
  static DosError Create(Dos& dos, const std::string& path, uint8_t attributes, DosFile& file) {
    uint16_t handle = 0;
    const DosError error = dos.Create(path, attributes, handle);
    file = error == dos_error::kNone ? DosFile(dos, handle) : DosFile();
    return error;
  }

  bool IsOpen() const { return dos_ != nullptr; }
  // The DOS handle for the file calls (meaningful while open).
  uint16_t handle() const { return handle_; }

  // Closes without keeping the file where the drive can: what Dos::Abandon
  // answers, dropped false when no file was open.
  DosError Abandon(bool& dropped) {
    dropped = false;
    if (dos_ == nullptr) return dos_error::kInvalidHandle;
    return std::exchange(dos_, nullptr)->Abandon(handle_, dropped);
  }

  // Closes a file to be continued later: what Dos::CloseUnfinished
  // answers, kInvalidHandle when not open.
  DosError CloseUnfinished() {
    if (dos_ == nullptr) return dos_error::kInvalidHandle;
    return std::exchange(dos_, nullptr)->CloseUnfinished(handle_);
  }

  // Closes now: what function 3Eh answers, kInvalidHandle when not open.
  DosError Close() {
    if (dos_ == nullptr) return dos_error::kInvalidHandle;
    return std::exchange(dos_, nullptr)->Close(handle_);
  }

 private:
  Dos* dos_ = nullptr;
  uint16_t handle_ = 0;
};

}  // namespace frx::platform
