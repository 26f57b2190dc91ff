/*
 * Checks detection, switching, header decoding and the pattern search against a fake DOS machine.
 * WatchedDos wraps the machine's DOS, so calls made through it are counted and a read can be made
 * to end the process, while state checks made on the fake directly leave the counts alone. The
 * size tests feed ReadDietSizes either files made by the real packer or headers built by hand, and
 * pass a found size that shows whether the header was used.
 */
#include "support/diet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/diet/compressed_file.h"
#include "platform/process.h"
#include "testing/fake_machine.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

using platform::DietState;
using testing::FakeMachine;
using testing::FakeSetup;

// The fake machine's DOS with its opens and compressor calls counted, and
// a read that can end the process.
class WatchedDos : public testing::ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;
  // Counted before forwarding, so an open that fails counts too.
  int opens = 0;
  // Covers reading and setting the expansion switch; the installation check is not counted.
  int compressorCalls = 0;
  bool endInRead = false;

  platform::DosError Open(const std::string& path, uint8_t mode, uint16_t& handle) override {
    ++opens;
    return ForwardingDos::Open(path, mode, handle);
  }
  platform::DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count,
                          uint32_t& got) override {
    // Thrown before anything is read, so the process ends while ReadDietSizes has expansion
    // switched off.
    if (endInRead) throw platform::ProcessExit{4};
    return ForwardingDos::Read(handle, buffer, count, got);
  }
  uint8_t DietGetExpansion() override {
    ++compressorCalls;
    return ForwardingDos::DietGetExpansion();
  }
  void DietSetExpansion(uint8_t dl) override {
    ++compressorCalls;
    ForwardingDos::DietSetExpansion(dl);
  }
};

FakeSetup WithDiet(DietState state) {
  FakeSetup setup;
  setup.diet = state;
  return setup;
}

std::string Packed(const std::string& data) {
  std::vector<uint8_t> packed;
  // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
  EXPECT_EQ(platform::diet::Pack({data.begin(), data.end()}, packed),
            platform::diet::PackResult::kPacked);
  return {packed.begin(), packed.end()};
}

struct DetectCase {
  DietState start;
  bool present;
  bool active;
};

// The kOff row is the one that tells present from active.
const DetectCase kDetectCases[] = {
    {DietState::kAbsent, false, false},
    {DietState::kOn, true, true},
    {DietState::kOff, true, false},
};

TEST(DetectDiet, KnowsWhetherTheCompressorIsLoadedAndExpanding) {
  for (const DetectCase& c : kDetectCases) {
    FakeMachine fake(WithDiet(c.start));
    // Qualified because the plain name DietState here means the fake machine's setting from
    // platform.
    frx::DietState diet;
    DetectDiet(fake.dos, diet);
    EXPECT_EQ(diet.DietPresent, c.present);
    EXPECT_EQ(diet.DietActive, c.active);
    EXPECT_EQ(DietExpansionOn(fake.dos, diet), c.active);
  }
}

TEST(SetDietExpansion, AnswersThePreviousStateAndCallsNothingWithoutTheCompressor) {
  FakeMachine fake(WithDiet(DietState::kOn));
  frx::DietState diet;
  DetectDiet(fake.dos, diet);
  // These four checks form a chain: the first call answers true because expansion was on, the
  // second false because the first turned it off.
  EXPECT_TRUE(SetDietExpansion(fake.dos, diet, false));
  EXPECT_FALSE(DietExpansionOn(fake.dos, diet));
  EXPECT_FALSE(SetDietExpansion(fake.dos, diet, true));
  EXPECT_TRUE(DietExpansionOn(fake.dos, diet));

  FakeMachine plain;
  WatchedDos dos(plain.dos);
  // Left undetected, so DietPresent keeps its default of false and both calls must return before
  // reaching the compressor.
  frx::DietState absent;
  EXPECT_FALSE(SetDietExpansion(dos, absent, true));
  EXPECT_FALSE(DietExpansionOn(dos, absent));
  EXPECT_EQ(dos.compressorCalls, 0);
}

// A machine whose compressor is as given at start, detected as start-up
// detects it.
class SizeReading : public ::testing::Test {
 protected:
  // fake_ is declared before dos_ because dos_ forwards to it. Detection goes to the fake directly
  // and so stays out of the counts.
  explicit SizeReading(DietState state = DietState::kOn) : fake_(WithDiet(state)), dos_(fake_.dos) {
    DetectDiet(fake_.dos, diet_);
  }
  DietSizes Read(const std::string& name, int64_t found) {
    return ReadDietSizes(dos_, fake_.runtime, diet_, "C:\\" + name, found);
  }

  FakeMachine fake_;
  WatchedDos dos_;
  frx::DietState diet_;
};

TEST_F(SizeReading, WithoutAnActiveCompressorTheFileIsNotOpened) {
  // The fixture's own machine has its compressor on, so each state here gets a machine of its own.
  for (DietState state : {DietState::kAbsent, DietState::kOff}) {
    FakeMachine fake(WithDiet(state));
    WatchedDos dos(fake.dos);
    frx::DietState diet;
    DetectDiet(fake.dos, diet);
    fake.driveC->AddFile("P.TXT", Packed("data"));
    // The file really is packed, so getting 77 back for both sizes shows that its header was
    // ignored.
    const DietSizes sizes = ReadDietSizes(dos, fake.runtime, diet, "C:\\P.TXT", 77);
    EXPECT_EQ(sizes.StoredSize, 77);
    EXPECT_EQ(sizes.DataSize, 77);
    EXPECT_EQ(sizes.error, 0);
    EXPECT_EQ(dos.opens, 0);
  }
}

TEST_F(SizeReading, ACompressedFileGivesItsHeadersSizesAndExpansionComesBack) {
  // 100000 does not fit in 16 bits, so DataSize comes out right only if the unit count is added to
  // the 16-bit rest.
  const std::string data(100000, 'x');
  const std::string packed = Packed(data);
  fake_.driveC->AddFile("P.TXT", packed);
  const DietSizes sizes = Read("P.TXT", static_cast<int64_t>(packed.size()));
  EXPECT_EQ(sizes.StoredSize, static_cast<int64_t>(packed.size()));
  EXPECT_EQ(sizes.DataSize, 100000);
  EXPECT_EQ(sizes.error, 0);
  EXPECT_TRUE(DietExpansionOn(fake_.dos, diet_));
  // An empty list shows that the guard withdrew its exit hook on the normal way out.
  EXPECT_TRUE(fake_.runtime.hooks.empty());
}

struct HeaderCase {
  const char* label;
  std::string bytes;
  int64_t stored;  // -1: the found size
  // Here too -1 stands for the found size.
  int64_t data;
  uint16_t error;
};

// Puts a header at the 0-based offset at. The filler is 'a', so the magic cannot turn up anywhere
// else, and at + 11 must not exceed total if the length is to stay as asked.
std::string Header(size_t at, size_t total) {
  std::string bytes(total, 'a');
  // The last three bytes are the data size: 3 units of 16384 plus 0010h, which is 49168.
  const char header[] = {'d', 'l', 'z', 0x12, 0x34, 0x12, 0, 0, 3, 0x10, 0x00};
  bytes.replace(at, sizeof header, header, sizeof header);
  return bytes;
}

// The rows walk the edges of the search. Offset 117 is the last at which a whole header fits in
// 128 bytes, since 117 + 11 = 128. In the last row the magic starts at offset 12 of a 20-byte
// file, leaving 8 bytes where 11 are needed, hence error 100.
const HeaderCase kHeaderCases[] = {
    {"fewer than 11 bytes", "dlz\x01\x02", -1, -1, 0},
    {"no magic", std::string(200, 'd'), -1, -1, 0},
    {"magic beyond the first 128 bytes", Header(130, 200), -1, -1, 0},
    {"a header inside the first 128 bytes", Header(5, 200), 135732, 3 * 16384 + 16, 0},
    {"a header ending at byte 128", Header(117, 128), 135732, 3 * 16384 + 16, 0},
    {"magic in the last 10 bytes", std::string(12, 'a') + "dlz" + std::string(5, 'b'), -1, -1, 100},
};

TEST_F(SizeReading, ReadsAHeaderOnlyWhereOneCanBe) {
  for (const HeaderCase& c : kHeaderCases) {
    fake_.driveC->AddFile("F.BIN", c.bytes);
    // 999 matches none of the sizes encoded in the headers, so a fallback to the found size cannot
    // be mistaken for a decoded one.
    const DietSizes sizes = Read("F.BIN", 999);
    EXPECT_EQ(sizes.StoredSize, c.stored < 0 ? 999 : c.stored) << c.label;
    EXPECT_EQ(sizes.DataSize, c.data < 0 ? 999 : c.data) << c.label;
    EXPECT_EQ(sizes.error, c.error) << c.label;
    EXPECT_TRUE(DietExpansionOn(fake_.dos, diet_)) << c.label;
  }
}

TEST_F(SizeReading, AFileThatCannotBeOpenedGivesItsError) {
  const DietSizes sizes = Read("MISSING.TXT", 5);
  EXPECT_EQ(sizes.error, platform::dos_error::kFileNotFound);
  EXPECT_EQ(sizes.StoredSize, 5);
  EXPECT_TRUE(DietExpansionOn(fake_.dos, diet_));
}

TEST_F(SizeReading, AnEndOfTheProcessWhileTheHeaderIsReadLeavesExpansionOn) {
  fake_.driveC->AddFile("P.TXT", Packed("data"));
  dos_.endInRead = true;
  // The exit travels as an exception, so the guard's destructor restores expansion during
  // unwinding; the exit hooks are then run as well, and expansion must still be on after both.
  EXPECT_EQ(testing::ExitCodeOf([&] { Read("P.TXT", 1); }), 4);
  fake_.runtime.RunExitHooks();
  EXPECT_TRUE(DietExpansionOn(fake_.dos, diet_));
}

TEST(BuildSkipTable, GivesEachCharacterItsDistanceFromTheEnd) {
  SkipTable table;
  BuildSkipTable("dlz", table);
  for (int c = 0; c < 256; ++c) {
    const int expected = c == 'd' ? 2 : c == 'l' ? 1 : 3;
    EXPECT_EQ(table[c], expected) << c;
  }
  // Reuses the filled table, so the old entries must be overwritten. The a at index 0 first gives
  // 3, then the one at index 2 lowers it to 1; the final b is not entered, so b keeps 2 from index
  // 1.
  BuildSkipTable("abab", table);  // a later occurrence wins
  EXPECT_EQ(table['a'], 1);
  EXPECT_EQ(table['b'], 2);
}

struct FindCase {
  std::string buffer;
  std::string pattern;
  size_t start;
  size_t found;
};

// Among the edges are a buffer shorter than the pattern, a match ending on the last byte, a start
// past an earlier match, the one-character scan and an empty pattern. In "aaab" the a under the
// pattern's last place shifts by 1, which finds "aab" at 2 without jumping over it.
const FindCase kFindCases[] = {
    {"dlzxxxxx", "dlz", 1, 1}, {"xxdlzxxx", "dlz", 1, 3}, {"dl", "dlz", 1, 0},
    {"xxxxxdlz", "dlz", 1, 6}, {"dlzxxdlz", "dlz", 2, 6}, {"ddlzzdlz", "dlz", 1, 2},
    {"abcabc", "c", 4, 6},     {"abc", "", 1, 0},         {"aaab", "aab", 1, 2},
};

TEST(FindPattern, AnswersTheFirstOccurrenceAtOrAfterTheStart) {
  for (const FindCase& c : kFindCases) {
    SkipTable table;
    BuildSkipTable(c.pattern, table);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.buffer.data());
    EXPECT_EQ(FindPattern(bytes, c.start, c.buffer.size(), c.pattern, table), c.found)
        << c.buffer << " " << c.pattern;
  }
}

}  // namespace
}  // namespace frx
