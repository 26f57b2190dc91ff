// The emulated resident file compressor: whether it is loaded and whether
// its automatic expansion is on, its three services of interrupt 21h, and
// the expansion itself: while it is on, a file in the compressed form that
// a program opens for reading reads as the data it holds.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/volume.h"

namespace frx::platform {

// The compressor at start: not loaded, or loaded with expansion on or off.
enum class DietState { kAbsent, kOn, kOff };

class ResidentCompressor {
 public:
  explicit ResidentCompressor(DietState start);

  // AX 37D0h, CX 0: AX and CX after the call; the compressor answers AX 0
  // and CX 899Dh, DOS without it AL FFh and CX unchanged.
  void InstallCheck(uint16_t& ax, uint16_t& cx) const;
  // AX 37D2h: DL, 0 while expansion is on; FFh without the compressor.
  uint8_t GetExpansion() const;
  // AX 37D3h: DL 0 switches expansion on, 1 off; other values change nothing.
  void SetExpansion(uint8_t dl);

  // The file as a program that opened it with this access reads it: the
  // expanded data when expansion is on, the access is read-only and the
  // file is one whole compressed file; otherwise the file itself.
  std::unique_ptr<VolumeFile> Opened(std::unique_ptr<VolumeFile> file, uint8_t access) const;

 private:
  bool present_;
  bool expanding_;
};

}  // namespace frx::platform
