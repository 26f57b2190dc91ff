// PC BIOS video services, the BIOS data area, text video memory and the CGA
// status port, as the screen access of the program uses them. Rows and
// columns here are BIOS ones: counted from 0.
#pragma once

#include <cstdint>

namespace frx::platform {

struct VideoModeInfo {
  uint8_t mode = 3;
  uint8_t columns = 80;
  uint8_t activePage = 0;
};

// Answer of function 12h (alternate select).
struct AlternateSelectAnswer {
  uint8_t al = 0;
  uint8_t bh = 0;
  uint8_t bl = 0;
  uint16_t cx = 0;
};

constexpr uint16_t kColourVideoSegment = 0xB800;
constexpr uint16_t kMonoVideoSegment = 0xB000;
constexpr uint16_t kBdaRowsMinusOne = 0x84;   // byte at 0040:0084
constexpr uint16_t kBdaPageStart = 0x4E;      // word at 0040:004E
constexpr uint16_t kCgaStatusPort = 0x3DA;

class Bios {
 public:
  virtual ~Bios() = default;
  // Function 0Fh.
  virtual VideoModeInfo GetVideoMode() = 0;
  // Function 1Ch subfunction 0 with the given CX: AL (1Ch on a VGA).
  virtual uint8_t VideoStateQuery(uint16_t cx) = 0;
  // Function 12h with BL, BH and CX as given.
  virtual AlternateSelectAnswer AlternateSelect(uint8_t bl, uint8_t bh, uint16_t cx) = 0;
  // Functions 02h and 03h (0-based row and column).
  virtual void SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) = 0;
  virtual void GetCursorPosition(uint8_t page, uint8_t& row, uint8_t& column) = 0;
  // The BIOS data area at segment 0040h.
  virtual uint8_t ReadBdaByte(uint16_t offset) = 0;
  virtual uint16_t ReadBdaWord(uint16_t offset) = 0;
  // Text video memory: cells (character low byte, attribute high byte) at a
  // byte offset into the segment. Written cells are drawn at once.
  virtual void ReadVideo(uint16_t segment, uint32_t byte_offset, uint16_t* cells,
                         uint32_t count) = 0;
  virtual void WriteVideo(uint16_t segment, uint32_t byte_offset, const uint16_t* cells,
                          uint32_t count) = 0;
  // Port input (only the CGA status port is meaningful).
  virtual uint8_t InPort(uint16_t port) = 0;
};

}  // namespace frx::platform
