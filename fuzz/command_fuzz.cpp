// The command text through the tokenizer and interpretation: the command
// tail, the configuration file with its macros, the FERRYCMD variable and
// response files R1, R2 and R3 in the root of C:.
//
// Input parts: tail, KELPWARE.INI, FERRYCMD, R1, R2, R3.
#include <cstddef>
#include <cstdint>

#include "driver/interpret.h"
#include "driver/run.h"
#include "fuzz/fuzz_parts.h"
#include "platform/process.h"
#include "testing/fake_machine.h"
#include "tests/started_run.h"

namespace {

enum Part { kTail, kIni, kEnvironment, kFirstResponse, kPartCount = kFirstResponse + 3 };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = frx::fuzz::SplitParts(data, size, kPartCount);
  frx::testing::FakeSetup setup;
  setup.commandTail = " " + parts[kTail];
  if (!parts[kEnvironment].empty()) setup.environment["FERRYCMD"] = parts[kEnvironment];
  setup.driveA = true;
  frx::testing::FakeMachine fake(setup);
  if (!parts[kIni].empty()) fake.WriteFile("C:\\KELPWARE.INI", parts[kIni]);
  for (int i = 0; i < kPartCount - kFirstResponse; ++i) {
    fake.WriteFile("C:\\R" + std::to_string(i + 1), parts[kFirstResponse + i]);
  }
  auto run = frx::testing::StartedRun(fake);
  try {
    frx::InterpretCommand({run->tokenizer, run->dialogue, run->selection, run->machine.runtime,
                           run->catalogue.VerifyBuffer});
  } catch (const frx::platform::ProcessExit&) {
    // A command error ends the process: an expected outcome.
  } catch (const frx::CollectionError&) {
    // So does a list that overflows (the driver shows it).
  }
  return 0;
}
