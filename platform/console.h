// The console behind handles 0, 1 and 2: output bytes and key input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace frx::platform {

class Console {
 public:
  virtual ~Console() = default;
  // Writes one message to handle 1 or 2 as one host write; the screen model
  // follows the cursor through it.
  virtual void Write(uint16_t handle, const uint8_t* bytes, size_t count) = 0;
  // True when a key is waiting or input has ended.
  virtual bool KeyReady() = 0;
  // Gives the processor back until input may have come (a byte arrived or
  // input ended) or a short while has passed; at once when a key is waiting.
  virtual void Idle() = 0;
  // The next key byte, or -1 at end of input.
  virtual int ReadKey() = 0;
  // A line up to its end (without it); false at end of input with nothing read.
  virtual bool ReadLine(std::string& line, size_t max_length) = 0;
  // Whether handle 0, 1 or 2 is the terminal (not a file or a pipe).
  virtual bool IsTerminal(uint16_t handle) = 0;
};

}  // namespace frx::platform
