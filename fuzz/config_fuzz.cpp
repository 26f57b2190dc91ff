// The configuration reader over an arbitrary file: values looked up twice
// (the second time through the position index), then the macros of the
// first section asked for.
//
// Input parts: the file, then section and variable names in pairs.
#include <cstddef>
#include <cstdint>

#include "driver/config.h"
#include "fuzz/fuzz_parts.h"
#include "testing/fake_machine.h"

namespace {

constexpr size_t kPairs = 4;
const char kPath[] = "C:\\KELPWARE.INI";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = frx::fuzz::SplitParts(data, size, 1 + 2 * kPairs);
  frx::testing::FakeMachine fake;
  fake.WriteFile(kPath, parts[0]);
  frx::ConfigState config;
  if (frx::OpenConfig(config, fake.dos, kPath) != 0) __builtin_trap();
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < kPairs; ++i) {
      frx::Text value;
      frx::ReadConfigValue(config, parts[1 + 2 * i], parts[2 + 2 * i], value);
    }
  }
  frx::WordState words;
  frx::LoadMacros(config, words, parts[1].empty() ? "FERRY" : parts[1]);
  frx::CloseConfig(config);
  return 0;
}
