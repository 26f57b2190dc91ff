// The host terminal as the PC's console and text screen: a cell buffer of
// the terminal's size that follows the cursor through console output, cells
// drawn at once, raw key input, and the terminal restored at every end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/bios.h"
#include "platform/console.h"

namespace frx::platform {

struct TerminalOptions {
  int inputFd = 0;
  int outputFd = 1;
  int errorFd = 2;
  int columns = 0;       // 0: the terminal's size, else 80 (FRX_SCREEN overrides)
  int rows = 0;          // 0: the terminal's size, else 25
  std::string dumpPath;  // FRX_SCREEN_DUMP: final screen rows as text (UTF-8 glyphs)
};

class Terminal : public Console, public Bios {
 public:
  explicit Terminal(const TerminalOptions& options);
  ~Terminal() override;  // restores the terminal and writes the dump if not yet written
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Console
  void Write(uint16_t handle, const uint8_t* bytes, size_t count) override;
  bool KeyReady() override;
  void Idle() override;
  int ReadKey() override;
  bool ReadLine(std::string& line, size_t max_length) override;
  bool IsTerminal(uint16_t handle) override;

  // Bios
  VideoModeInfo GetVideoMode() override;
  uint8_t VideoStateQuery(uint16_t cx) override;
  AlternateSelectAnswer AlternateSelect(uint8_t bl, uint8_t bh, uint16_t cx) override;
  void SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) override;
  void GetCursorPosition(uint8_t page, uint8_t& row, uint8_t& column) override;
  uint8_t ReadBdaByte(uint16_t offset) override;
  uint16_t ReadBdaWord(uint16_t offset) override;
  void ReadVideo(uint16_t segment, uint32_t byte_offset, uint16_t* cells, uint32_t count) override;
  void WriteVideo(uint16_t segment, uint32_t byte_offset, const uint16_t* cells,
                  uint32_t count) override;
  uint8_t InPort(uint16_t port) override;

  // Restores the terminal mode now (also done by the destructor and on
  // signals); safe to call more than once. Raw mode returns with the next
  // key read, and the terminal is asked for its cursor before the cursor is
  // next used (another program may have moved it meanwhile).
  void Restore();
  // Writes the dump file now, once: later calls and the destructor write
  // (or report a failure) no more.
  void WriteDump();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace frx::platform
