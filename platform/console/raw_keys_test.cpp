#include "platform/console/raw_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace frx::platform {
namespace {

constexpr int kGap = ByteSource::kTimedOut;  // a pause longer than a sequence takes

// Bytes as a terminal sends them, with pauses where kGap stands.
class ScriptedBytes : public ByteSource {
 public:
  explicit ScriptedBytes(std::vector<int> script) : script_(script.begin(), script.end()) {}
  int Next(int timeout_ms) override {
    while (!script_.empty()) {
      const int next = script_.front();
      if (next == kGap && timeout_ms >= 0) return kTimedOut;  // the pause stays
      script_.pop_front();
      if (next != kGap) return next;
    }
    return kEnd;
  }
  void Unread(uint8_t byte) override { script_.push_front(byte); }

 private:
  std::deque<int> script_;
};

std::vector<int> Bytes(const std::string& text) {
  return std::vector<int>(reinterpret_cast<const uint8_t*>(text.data()),
                          reinterpret_cast<const uint8_t*>(text.data()) + text.size());
}

TEST(DecodeKey, TerminalSequencesBecomePcKeys) {
  struct Case {
    const char* sent;
    std::vector<int> key;
  };
  const Case cases[] = {
      {"\x1b[A", {0, 0x48}},
      {"\x1bOB", {0, 0x50}},
      {"\x1b[1;5C", {0, 0x4D}},
      {"\x1b[D", {0, 0x4B}},
      {"\x1b[H", {0, 0x47}},
      {"\x1bOF", {0, 0x4F}},
      {"\x1b[1~", {0, 0x47}},
      {"\x1b[2~", {0, 0x52}},
      {"\x1b[3~", {0, 0x53}},
      {"\x1b[5~", {0, 0x49}},
      {"\x1b[6~", {0, 0x51}},
      {"\x1bOP", {0, 0x3B}},
      {"\x1b[[E", {0, 0x3F}},
      {"\x1b[15~", {0, 0x3F}},
      {"\x1b[21~", {0, 0x44}},
      {"\x1b", {27}},
      {"\r", {13}},
      {"\x7f", {8}},
      {"\x08", {8}},
      {"y", {'y'}},
      {"\xc3\xbc", {0x81}},
      {"\xe2\x95\x94", {0xC9}},
      {"\xfc", {0x81}},      // Latin-1 from a non-UTF-8 terminal
      {"\xe2\x82\xac", {}},  // no euro sign in the PC's character set
      {"\x1b[12;5R", {}},    // a cursor position report is no key
      {"\x1b[99~", {}},
  };
  for (const Case& c : cases) {
    ScriptedBytes source(Bytes(c.sent));
    EXPECT_EQ(DecodeKey(source), c.key) << testing::PrintToString(std::string(c.sent));
    EXPECT_EQ(DecodeKey(source), std::vector<int>{ByteSource::kEnd}) << "all bytes used";
  }
}

TEST(DecodeKey, EscapeAloneOrBeforeAnotherKey) {
  // Escape, a pause, then a bracket: two keys, not a sequence.
  ScriptedBytes paused({27, kGap, '[', 'A'});
  EXPECT_EQ(DecodeKey(paused), std::vector<int>{27});
  EXPECT_EQ(DecodeKey(paused), std::vector<int>{'['});
  EXPECT_EQ(DecodeKey(paused), std::vector<int>{'A'});

  ScriptedBytes typed(Bytes("\x1bx\x1b\x1b[B"));
  EXPECT_EQ(DecodeKey(typed), std::vector<int>{27});
  EXPECT_EQ(DecodeKey(typed), std::vector<int>{'x'});
  EXPECT_EQ(DecodeKey(typed), std::vector<int>{27});
  EXPECT_EQ(DecodeKey(typed), (std::vector<int>{0, 0x50}));

  // A sequence cut off by a pause is dropped; the next key is intact.
  ScriptedBytes cut({27, '[', '1', kGap, 'z'});
  EXPECT_EQ(DecodeKey(cut), std::vector<int>{});
  EXPECT_EQ(DecodeKey(cut), std::vector<int>{'z'});
}

}  // namespace
}  // namespace frx::platform
