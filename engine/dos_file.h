// A DOS file handle that is closed on every way out of its scope.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace frx {

class DosFile {
 public:
  explicit DosFile(platform::Dos& dos) : dos_(dos) {}
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile() { Close(); }

  // Opens the path with the DOS access mode; the DOS result code.
  platform::DosError Open(const std::string& path, uint8_t mode) {
    Close();
    platform::DosError result = dos_.Open(path, mode, handle_);
    open_ = result == 0;
    return result;
  }
  bool IsOpen() const { return open_; }
  uint16_t Handle() const { return handle_; }
  // Closes the file if it is open; the DOS result code (0 when it was not).
  platform::DosError Close() {
    if (!open_) return 0;
    open_ = false;
    return dos_.Close(handle_);
  }

 private:
  platform::Dos& dos_;
  uint16_t handle_ = 0;
  bool open_ = false;
};

}  // namespace frx
