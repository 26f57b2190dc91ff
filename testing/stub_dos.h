// A scriptable DOS for unit tests of the DOS-level services: system answers
// are fields, files live in a map, and the calls that matter are counted.
// Header-only: included by test files alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "testing/fake_machine.h"

namespace frx::testing {

// Tests set the public fields, run the code under test against the Dos interface, then look at the
// counters and recorded calls. Open and Create hand out handles that pair a path with a position;
// Read, Write and Seek work through that pair on the strings in files, so written bytes can be
// checked there directly. Calls without a field behind them give fixed answers, many of them plain
// success with nothing done.
class StubDos : public platform::Dos {
 public:
  // System answers.
  uint16_t reportedVersion = 0x1606;  // AX of 30h: AL major, AH minor
  // The low byte 06h is the major and the high byte 16h, 22 decimal, the minor version: 6.22. It
  // is separate from reportedVersion so that a test can make the two disagree.
  uint16_t trueVersion = 0x1606;      // BX of 3306h: BL major, BH minor
  char switchChar = '/';
  std::map<std::string, std::string> environment;
  std::string commandTail;
  std::string programPath = "C:\\UTIL\\FRX.EXE";
  uint16_t parentPsp = 0x1000;
  uint8_t currentDrive = 2;  // C:
  uint8_t lastDrive = 26;
  // IOCTL 4408h per drive number: error and answer; missing drives give 0Fh.
  std::map<int, std::pair<platform::DosError, uint8_t>> ioctl;
  // Keyed by the drive number as the caller passes it; a drive without an entry makes
  // GetDriveParameterBlock return false.
  std::map<int, std::vector<uint8_t>> parameterBlocks;
  platform::AbsResult absResult;
  // Reads and writes are recorded in this one list in call order, and both answer absResult, so an
  // entry alone does not tell which call made it.
  std::vector<platform::AbsRequest> absRequests;

  // Files by path; Seek answers may be overridden to model a DOS that
  // positions elsewhere or fails.
  std::map<std::string, std::string> files;
  // Replaces the resulting position of seeks from the start (method 0) only; seeks from the
  // current position or the end still compute theirs.
  std::optional<uint64_t> seekAnswer;
  platform::DosError seekError = 0;
  platform::DosError readError = 0;
  // Both counters include calls that fail through seekError or readError.
  int seekCalls = 0;
  int readCalls = 0;
  // Every path asked for through Open, in order, including those not found; Create does not add to
  // it.
  std::vector<std::string> opened;

  uint16_t GetVersion() override { return reportedVersion; }
  uint16_t GetTrueVersion() override { return trueVersion; }
  char GetSwitchChar() override { return switchChar; }
  bool GetCountryInfo(platform::CountryRecord&) override { return false; }
  platform::DosDate GetDate() override { return {}; }
  std::string GetEnvironment(const std::string& name) override {
    auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
  }
  std::string GetCommandTail() override { return commandTail; }
  std::string GetProgramPath() override { return programPath; }
  uint16_t GetParentPsp() override { return parentPsp; }
  platform::DosError Exec(const std::string&, const std::string&, uint16_t&) override {
    return platform::dos_error::kFileNotFound;
  }
  bool InputStatus() override { return false; }
  uint8_t ReadKey() override { return 0; }
  void Idle() override {}
  std::string ReadLine(size_t) override { return std::string(); }
  uint8_t GetCurrentDrive() override { return currentDrive; }
  uint8_t SelectDrive(uint8_t drive) override {
    currentDrive = drive;
    // Any drive number is accepted and becomes current. As in DOS, the result is the drive count,
    // not an error, so a caller learns whether the change took by asking for the current drive.
    return lastDrive;
  }
  platform::DosError GetCurrentDirectory(uint8_t, std::string& directory) override {
    directory.clear();
    return 0;
  }
  platform::DosError ChangeDirectory(const std::string&) override { return 0; }
  platform::DosError MakeDirectory(const std::string&) override { return 0; }
  platform::DosError RemoveDirectory(const std::string&) override { return 0; }
  platform::DosError TrueName(const std::string& path, std::string& result) override {
    result = path;
    return 0;
  }
  platform::DosError IoctlRemovable(uint8_t drive, uint8_t& answer) override {
    auto found = ioctl.find(drive);
    if (found == ioctl.end()) return platform::dos_error::kInvalidDrive;
    // The answer is filled in even when the entry's error is nonzero.
    answer = found->second.second;
    return found->second.first;
  }
  platform::DosError GetDiskFree(uint8_t, platform::DiskFree&) override { return 0; }
  bool GetDriveParameterBlock(uint8_t drive, std::vector<uint8_t>& block) override {
    auto found = parameterBlocks.find(drive);
    if (found == parameterBlocks.end()) return false;
    block = found->second;
    return true;
  }
  // Searches find nothing, whatever files holds; a test reaches its files by opening them by path.
  platform::DosError FindFirst(const std::string&, uint16_t, platform::FindRecord&) override {
    return platform::dos_error::kNoMoreFiles;
  }
  platform::DosError FindNext(platform::FindRecord&) override {
    return platform::dos_error::kNoMoreFiles;
  }

  platform::DosError Open(const std::string& path, uint8_t, uint16_t& handle) override {
    opened.push_back(path);
    if (files.count(path) == 0) return platform::dos_error::kFileNotFound;
    handle = NewHandle(path);
    return 0;
  }
  platform::DosError Create(const std::string& path, uint8_t, uint16_t& handle) override {
    // Makes the file, or empties one already there, as DOS create does.
    files[path].clear();
    handle = NewHandle(path);
    return 0;
  }
  platform::DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count,
                          uint32_t& got) override {
    ++readCalls;
    got = 0;
    // An injected error comes before the handle is looked up and leaves the position alone, with
    // got at 0. Otherwise an unknown handle makes at() throw std::out_of_range, which ends the
    // test visibly.
    if (readError != 0) return readError;
    Handle& h = handles_.at(handle);
    const std::string& data = files[h.path];
    // At or past the end this is a success with got 0, the DOS sign of end of file. Short reads
    // happen near it: with 10 bytes, position 8 and count 4, got is 2.
    if (h.position < data.size()) {
      got = static_cast<uint32_t>(std::min<uint64_t>(count, data.size() - h.position));
      std::copy_n(data.begin() + static_cast<long>(h.position), got, buffer);
    }
    h.position += got;
    return 0;
  }
  platform::DosError Write(uint16_t handle, const uint8_t* buffer, uint32_t count,
                           uint32_t& written) override {
    written = count;
    // Output to the standard handles counts as fully written but is kept nowhere; they have no
    // entry in handles_, so the lookup below would throw for them.
    if (handle <= platform::kStdErr) return 0;
    Handle& h = handles_.at(handle);
    std::string& data = files[h.path];
    // Overwrites what is there and grows the string at the end: 3 bytes at position 4 of "abcdef"
    // replace "ef" and give length 7. The position must not lie past the end, or replace throws
    // std::out_of_range.
    data.replace(h.position, count, reinterpret_cast<const char*>(buffer), count);
    h.position += count;
    return 0;
  }
  platform::DosError Seek(uint16_t handle, int64_t offset, uint8_t method,
                          uint64_t& position) override {
    ++seekCalls;
    if (seekError != 0) return seekError;
    Handle& h = handles_.at(handle);
    // Method 0 counts from the start, 1 from the current position, any other from the end: offset
    // -4 by method 2 in a 10-byte file gives 6.
    int64_t base = method == 0   ? 0
                   : method == 1 ? static_cast<int64_t>(h.position)
                                 : static_cast<int64_t>(files[h.path].size());
    // A target before the start is clamped to 0 and still succeeds.
    h.position = static_cast<uint64_t>(std::max<int64_t>(0, base + offset));
    // The override is stored in the handle as well as reported, so later reads really start from
    // there.
    if (seekAnswer && method == 0) h.position = *seekAnswer;
    position = h.position;
    return 0;
  }
  platform::DosError Close(uint16_t handle) override {
    // Closing a handle twice, or one never given out, yields kInvalidHandle.
    return handles_.erase(handle) == 1 ? 0 : platform::dos_error::kInvalidHandle;
  }
  platform::DosError GetFileDateTime(uint16_t, uint32_t&) override { return 0; }
  platform::DosError SetFileDateTime(uint16_t, uint32_t) override { return 0; }
  platform::DosError Delete(const std::string& path) override {
    return files.erase(path) == 1 ? 0 : platform::dos_error::kFileNotFound;
  }
  platform::DosError Rename(const std::string&, const std::string&) override { return 0; }
  platform::DosError GetAttributes(const std::string&, uint16_t&) override { return 0; }
  platform::DosError SetAttributes(const std::string&, uint16_t) override { return 0; }
  platform::DosError FindVolumeLabel(uint8_t, std::string&) override {
    return platform::dos_error::kNoMoreFiles;
  }
  platform::DosError DeleteVolumeLabel(uint8_t) override { return 0; }
  platform::DosError CreateVolumeLabel(uint8_t, const std::string&) override { return 0; }
  platform::AbsResult AbsoluteRead(const platform::AbsRequest& request) override {
    // Only the request is recorded; no sector data is moved in either direction.
    absRequests.push_back(request);
    return absResult;
  }
  platform::AbsResult AbsoluteWrite(const platform::AbsRequest& request) override {
    absRequests.push_back(request);
    return absResult;
  }
  uint8_t DesqviewCheck() override { return 0xFF; }
  bool ConcurrentDosVersion(uint16_t&) override { return false; }

  // Lets a test check that the code under test closed everything it opened, on error paths too.
  size_t OpenHandles() const { return handles_.size(); }

 private:
  struct Handle {
    std::string path;
    uint64_t position = 0;
  };
  uint16_t NewHandle(const std::string& path) {
    // Numbers go up and a closed one is not given to the next open, so use of a stale handle shows
    // up instead of reaching another file.
    uint16_t handle = next_++;
    handles_[handle] = Handle{path, 0};
    return handle;
  }
  std::map<uint16_t, Handle> handles_;
  // DOS opens handles 0 to 4 for a program itself, so the first file gets 5.
  uint16_t next_ = 5;
};

}  // namespace frx::testing
