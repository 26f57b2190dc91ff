/*
 * Plays back scripted key bytes and records writes per handle. ReadKey and ReadLine share one read
 * position, so a test can mix them and each goes on where the other stopped. AddKeys appends
 * behind that position, so input that has ended can start again.
 */
#include "testing/fake_console.h"

#include <utility>

namespace frx::testing {

FakeConsole::FakeConsole(std::string keys) : keys_(std::move(keys)) {}

void FakeConsole::AddKeys(const std::string& keys) { keys_ += keys; }

std::string FakeConsole::PendingKeys() const { return keys_.substr(next_); }

std::string FakeConsole::Output(uint16_t handle) const {
  std::string all;
  auto it = writes_.find(handle);
  if (it == writes_.end()) return all;
  for (const auto& write : it->second) all += write;
  return all;
}

const std::vector<std::string>& FakeConsole::Writes(uint16_t handle) const {
  // Shared by all handles without writes, so that the returned reference stays valid.
  static const std::vector<std::string> kNone;
  auto it = writes_.find(handle);
  return it == writes_.end() ? kNone : it->second;
}

// References handed out earlier by Writes for handles with output are dangling after this.
void FakeConsole::ClearOutput() { writes_.clear(); }

void FakeConsole::Write(uint16_t handle, const uint8_t* bytes, size_t count) {
  writes_[handle].emplace_back(reinterpret_cast<const char*>(bytes), count);
}

bool FakeConsole::KeyReady() { return true; }

void FakeConsole::Idle() {}

int FakeConsole::ReadKey() {
  if (next_ >= keys_.size()) return -1;
  // Without the cast, a byte such as FFh could come out as -1, the end of input.
  return static_cast<unsigned char>(keys_[next_++]);
}

bool FakeConsole::ReadLine(std::string& line, size_t max_length) {
  line.clear();
  if (next_ >= keys_.size()) return false;
  while (next_ < keys_.size()) {
    const char c = keys_[next_++];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && next_ < keys_.size() && keys_[next_] == '\n') ++next_;
      return true;
    }
    if (line.size() < max_length) line += c;
  }
  // Keys that run out before a line end still make a line; the next call reports the end.
  return true;
}

}  // namespace frx::testing
