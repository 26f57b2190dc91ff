#include "platform/host/directory_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace frx::platform {
namespace {

// One write of the file at a position.
struct Put {
  uint64_t at;
  std::string bytes;
};

struct HoleCase {
  const char* label;
  std::vector<Put> writes;
  bool mostlyHole;  // the file takes less room than its length
};

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// The drive's file over an existing host file, opened as start says.
std::unique_ptr<VolumeFile> OpenExisting(const std::string& path, const DirectoryFileStart& start) {
  const int flags = start.mode == open_mode::kRead ? O_RDONLY : O_RDWR;
  return MakeDirectoryFile(UniqueFd(open(path.c_str(), flags | O_CLOEXEC)), path, start);
}

const HoleCase kHoleCases[] = {
    {"zeros after data, ending in a partial block",
     {{0, std::string(5000, 'A') + Zeros(3 * 4096 + 100)}},
     false},
    {"a file of zeros only", {{0, Zeros(40000)}}, true},
    {"a file ending in whole blocks of zeros", {{0, std::string(4096, 'A') + Zeros(65536)}}, true},
    {"zeros written over earlier data replace it",
     {{0, std::string(16384, 'A')}, {0, Zeros(16384)}},
     false},
    {"zeros over the end of earlier data, then more data",
     {{0, std::string(6000, 'B')}, {4096, Zeros(8192)}, {12288, "end"}},
     false},
    {"a hole in the middle of one write", {{0, "head" + Zeros(65536) + "tail"}}, true},
};

TEST(DirectoryFile, ZerosPastTheEndOfTheDataReadBackAsWrittenAndKeepTheLength) {
  testing::TempDir temp;
  int number = 0;
  for (const HoleCase& c : kHoleCases) {
    const std::string path = temp.path() + "/f" + std::to_string(number++);
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd) << c.label;
    DirectoryFileStart start;
    start.mode = open_mode::kReadWrite;
    start.madeNew = true;
    std::unique_ptr<VolumeFile> file = MakeDirectoryFile(std::move(fd), path, start);
    std::string expected;
    for (const Put& put : c.writes) {
      ASSERT_EQ(file->Seek(put.at), 0) << c.label;
      uint32_t written = 0;
      ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>(put.bytes.data()),
                            static_cast<uint32_t>(put.bytes.size()), written),
                0)
          << c.label;
      EXPECT_EQ(written, put.bytes.size()) << c.label;
      if (expected.size() < put.at + put.bytes.size()) expected.resize(put.at + put.bytes.size());
      expected.replace(put.at, put.bytes.size(), put.bytes);
      EXPECT_EQ(file->Size(), expected.size()) << c.label;
    }
    ASSERT_EQ(file->Close(), 0) << c.label;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected) << c.label;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (c.mostlyHole) {
      EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, expected.size()) << c.label;
    }
  }
}

TEST(DirectoryFile, ZerosOverDataAnotherHandleWroteReplaceIt) {
  testing::TempDir temp;
  const std::string path = temp.path() + "/shared";
  DirectoryFileStart start;
  start.mode = open_mode::kReadWrite;
  std::unique_ptr<VolumeFile> first = MakeDirectoryFile(
      UniqueFd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)), path, start);
  std::unique_ptr<VolumeFile> second = OpenExisting(path, start);
  const std::string zeros = Zeros(8192), data(8192, 'D');
  uint32_t written = 0;
  // The second handle learns the (empty) file's end, then the first writes.
  ASSERT_EQ(second->Write(reinterpret_cast<const uint8_t*>(zeros.data()), 4096, written), 0);
  ASSERT_EQ(first->Write(reinterpret_cast<const uint8_t*>(data.data()), 8192, written), 0);
  // What the second handle once saw as the end is within the data now.
  ASSERT_EQ(second->Seek(4096), 0);
  ASSERT_EQ(second->Write(reinterpret_cast<const uint8_t*>(zeros.data()), 4096, written), 0);
  first->Close();
  second->Close();
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            data.substr(0, 4096) + Zeros(4096));
}

// A file with holes reads back byte for byte whatever the reads' sizes and
// wherever they start: in data, in a hole, across both, in a hole that
// runs to the end; a read ends short only at the end of the file.
TEST(DirectoryFile, AFileWithHolesReadsBackAsTheHostHoldsIt) {
  testing::TempDir temp;
  const std::string path = temp.path() + "/holes";
  {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    const std::string data(70000, 'D');
    for (off_t at : {off_t{0}, off_t{1} << 20, (off_t{3} << 20) + 12345}) {
      ASSERT_EQ(pwrite(fd.get(), data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
    }
    ASSERT_EQ(ftruncate(fd.get(), (off_t{5} << 20) + 7), 0);
  }
  std::ifstream in(path, std::ios::binary);
  const std::string expected(std::istreambuf_iterator<char>(in), {});
  for (const uint32_t piece : {32768u, 10000u, 1u << 20}) {
    for (const uint64_t start_at : {uint64_t{0}, uint64_t{500000}, uint64_t{(1 << 20) + 69999}}) {
      SCOPED_TRACE(std::to_string(piece) + " from " + std::to_string(start_at));
      DirectoryFileStart start;
      start.mayHaveHoles = true;
      std::unique_ptr<VolumeFile> file = OpenExisting(path, start);
      ASSERT_EQ(file->Seek(start_at), 0);
      std::string got_all;
      std::vector<uint8_t> buffer(piece, 0xEE);
      for (;;) {
        uint32_t got = 0;
        ASSERT_EQ(file->Read(buffer.data(), piece, got), 0);
        got_all.append(reinterpret_cast<const char*>(buffer.data()), got);
        if (got < piece) break;
      }
      EXPECT_TRUE(got_all == expected.substr(start_at));
      EXPECT_EQ(file->Position(), expected.size());
    }
  }
}

// The data of a file with holes, as the host tells it: from a position in
// data on, data up to the next hole; from one in a hole, data from the
// hole's end (the file's end when no data follows). A file not taken to
// have holes is all data, without asking the host.
TEST(DirectoryFile, NextDataTellsTheHolesTheHostKeeps) {
  testing::TempDir temp;
  const std::string path = temp.path() + "/holes";
  constexpr uint64_t kSize = (uint64_t{5} << 20) + 7;
  {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    const std::string data(70000, 'D');
    for (off_t at : {off_t{0}, off_t{1} << 20}) {
      ASSERT_EQ(pwrite(fd.get(), data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
    }
    ASSERT_EQ(ftruncate(fd.get(), static_cast<off_t>(kSize)), 0);
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  if (static_cast<uint64_t>(st.st_blocks) * 512 >= kSize) GTEST_SKIP() << "no holes kept here";
  const struct {
    uint64_t from, start, endAtLeast, endBelow;
  } cases[] = {
      {0, 0, 70000, 1 << 20},
      {69999, 69999, 70000, 1 << 20},
      {500000, 1 << 20, (1 << 20) + 70000, 2 << 20},
      {4 << 20, kSize, kSize, kSize + 1},
      {kSize + 100, kSize + 100, kSize + 100, kSize + 101},
  };
  DirectoryFileStart start;
  start.mayHaveHoles = true;
  std::unique_ptr<VolumeFile> file = OpenExisting(path, start);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    uint64_t data = 0, end = 0;
    ASSERT_EQ(file->NextData(c.from, data, end), 0);
    EXPECT_EQ(data, c.start);
    EXPECT_GE(end, c.endAtLeast);
    EXPECT_LT(end, c.endBelow);
  }
  start.mayHaveHoles = false;
  file = OpenExisting(path, start);
  uint64_t data = 0, end = 0;
  ASSERT_EQ(file->NextData(500000, data, end), 0);
  EXPECT_EQ(data, 500000u);
  EXPECT_EQ(end, UINT64_MAX);
}

// Zeros written past a file's end are left as a hole in one change of the
// host, whatever their length; zeros over data replace it.
TEST(DirectoryFile, ZerosPastTheEndAreLeftAsAHoleInOneChange) {
  testing::TempDir temp;
  const std::string path = temp.path() + "/zeros";
  DirectoryFileStart start;
  start.mode = open_mode::kReadWrite;
  start.madeNew = true;
  const HostWrites writes = start.writes;
  std::unique_ptr<VolumeFile> file = MakeDirectoryFile(
      UniqueFd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644)), path, start);
  uint32_t written = 0;
  ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>("head"), 4, written), 0);
  const uint64_t before = writes.Changes();
  constexpr uint32_t kZeros = 8u << 20;
  ASSERT_EQ(file->WriteZeros(kZeros, written), 0);
  EXPECT_EQ(written, kZeros);
  EXPECT_EQ(writes.Changes() - before, 1u);
  EXPECT_EQ(file->Position(), 4 + kZeros);
  EXPECT_EQ(file->Size(), 4 + kZeros);
  ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>("tail"), 4, written), 0);
  ASSERT_EQ(file->Seek(1), 0);
  ASSERT_EQ(file->WriteZeros(2, written), 0);
  EXPECT_EQ(written, 2u);
  ASSERT_EQ(file->Close(), 0);
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) ==
              "h" + Zeros(2) + "d" + Zeros(kZeros) + "tail");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, uint64_t{1} << 20);
}

// A read learns whether the file ends where it stops, so that a read from
// there just after answers no bytes without asking the host; a file longer
// than the read loses no byte to that look, and a file grown since is seen
// by any later read.
TEST(DirectoryFile, AReadFromWhereTheLastEndedTheFileAnswersItsEnd) {
  testing::TempDir temp;
  const std::string path = temp.path() + "/f";
  std::ofstream(path, std::ios::binary) << "0123456789";
  DirectoryFileStart start;
  start.mode = open_mode::kRead;
  std::unique_ptr<VolumeFile> file = OpenExisting(path, start);
  struct Step {
    uint32_t count;
    const char* bytes;  // what the read gives
  };
  const std::vector<Step> before = {{4, "0123"}, {4, "4567"}, {2, "89"}, {1, ""}};
  const std::vector<Step> after = {{1, "a"}, {5, "bc"}, {1, ""}};
  const auto read_steps = [&](const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      std::string bytes(step.count, '\0');
      uint32_t got = 0;
      ASSERT_EQ(file->Read(reinterpret_cast<uint8_t*>(&bytes[0]), step.count, got), 0);
      bytes.resize(got);
      EXPECT_EQ(bytes, step.bytes) << step.count;
    }
  };
  read_steps(before);
  std::ofstream(path, std::ios::binary | std::ios::app) << "abc";
  read_steps(after);
  EXPECT_EQ(file->Close(), 0);
}

// Zeros written past the end the last read found are read back as zeros:
// that end no longer answers the read that follows.
TEST(DirectoryFile, ZerosWrittenPastTheEndALastReadFoundAreReadBack) {
  testing::TempDir temp;
  const std::string path = temp.path() + "/f";
  std::ofstream(path, std::ios::binary) << "0123";
  DirectoryFileStart start;
  start.mode = open_mode::kReadWrite;
  std::unique_ptr<VolumeFile> file = OpenExisting(path, start);
  uint8_t bytes[8] = {};
  uint32_t got = 0;
  ASSERT_EQ(file->Read(bytes, 8, got), 0);
  EXPECT_EQ(got, 4u);
  uint32_t written = 0;
  ASSERT_EQ(file->WriteZeros(3, written), 0);
  ASSERT_EQ(file->Seek(4), 0);
  std::fill(bytes, bytes + 8, uint8_t{0xFF});
  ASSERT_EQ(file->Read(bytes, 3, got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::string(bytes, bytes + got), Zeros(3));
  EXPECT_EQ(file->Close(), 0);
}

}  // namespace
}  // namespace frx::platform
