// A scripted console for tests: key bytes given in advance, every write
// captured per handle, end of input after the last key.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/console.h"

namespace frx::testing {

class FakeConsole : public platform::Console {
 public:
  explicit FakeConsole(std::string keys = {});

  // Appends key bytes to the script.
  void AddKeys(const std::string& keys);
  // Key bytes not read yet.
  std::string PendingKeys() const;
  // Everything written to a handle, concatenated.
  std::string Output(uint16_t handle) const;
  // Each write to a handle as it came (one entry per Write call).
  const std::vector<std::string>& Writes(uint16_t handle) const;
  void ClearOutput();

  void Write(uint16_t handle, const uint8_t* bytes, size_t count) override;
  bool KeyReady() override;
  // Returns at once: scripted keys are always there (or input has ended).
  void Idle() override;
  int ReadKey() override;
  // Reads up to CR or LF (a CR LF pair counts as one end); characters
  // beyond max_length are dropped.
  bool ReadLine(std::string& line, size_t max_length) override;
  // The handles set by SetTerminal; none at first (output to files).
  bool IsTerminal(uint16_t handle) override { return terminals_.count(handle) != 0; }
  void SetTerminal(uint16_t handle) { terminals_.insert(handle); }

 private:
  std::string keys_;
  size_t next_ = 0;
  std::map<uint16_t, std::vector<std::string>> writes_;
  std::set<uint16_t> terminals_;
};

}  // namespace frx::testing
