/*
 * Checks that a DosFile closes its handle once, both when an exception unwinds the stack and after
 * a move. Each test drives an emulated DOS with an in-memory volume as drive C, and counts closes
 * in the journal that volume keeps.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dos/emulated_dos.h"
#include "platform/process.h"
#include "testing/fake_console.h"
#include "testing/memory_volume.h"

namespace frx::platform {
namespace {

class DosFileTest : public ::testing::Test {
 protected:
  DosFileTest() : dos_(DosConfig{}, console_) {
    auto c = std::make_unique<testing::MemoryVolume>();
    // The plain pointer is taken before Mount receives ownership, so the tests can still read the
    // journal.
    c_ = c.get();
    dos_.Mount('C', std::move(c), false);
    dos_.SetCurrent('C', {});
    c_->AddFile("A.TXT", "abc");
  }

  size_t Closes(const std::string& name) const {
    const auto& journal = c_->Journal();
    return static_cast<size_t>(std::count(journal.begin(), journal.end(), "close " + name));
  }

  // Declared before dos_, whose constructor is given it: members are built in this order and
  // destroyed in reverse.
  testing::FakeConsole console_;
  EmulatedDos dos_;
  testing::MemoryVolume* c_;
};

TEST_F(DosFileTest, ClosesWhenTheRunStopsAtTheEndOfInput) {
  try {
    DosFile in;
    ASSERT_EQ(DosFile::Open(dos_, "C:\\A.TXT", open_mode::kRead, in), 0);
    DosFile out;
    ASSERT_EQ(DosFile::Create(dos_, "C:\\B.TXT", 0, out), 0);
    // Leaves by ProcessExit with both files open, so only their destructors can close them.
    dos_.ReadKey();  // no key will come
    FAIL() << "ReadKey returned at end of input";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 4);
  }
  EXPECT_EQ(Closes("A.TXT"), 1u);
  EXPECT_EQ(Closes("B.TXT"), 1u);
}

TEST_F(DosFileTest, ClosesOnceWhereverItWasMovedAndHoldsNothingAfterAFailure) {
  DosFile kept;
  {
    DosFile opened;
    ASSERT_EQ(DosFile::Open(dos_, "C:\\A.TXT", open_mode::kRead, opened), 0);
    kept = std::move(opened);
    EXPECT_FALSE(opened.IsOpen());
  }
  // The destructor of the moved-from object has run by now and must not have closed the handle.
  EXPECT_EQ(Closes("A.TXT"), 0u);
  uint8_t byte = 0;
  uint32_t got = 0;
  EXPECT_EQ(dos_.Read(kept.handle(), &byte, 1, got), 0);
  EXPECT_EQ(byte, 'a');
  EXPECT_EQ(kept.Close(), 0);
  EXPECT_EQ(kept.Close(), dos_error::kInvalidHandle);
  EXPECT_EQ(Closes("A.TXT"), 1u);

  DosFile missing;
  EXPECT_EQ(DosFile::Open(dos_, "C:\\NONE.TXT", open_mode::kRead, missing),
            dos_error::kFileNotFound);
  EXPECT_FALSE(missing.IsOpen());
}

}  // namespace
}  // namespace frx::platform
