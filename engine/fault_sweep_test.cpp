// The fault sweep: whole runs (a plain copy, a fill over two disks, a move
// to another drive, a run to two destinations, a copy that clears the
// archive bits, an update, a move to two destinations) in which each DOS
// call the program makes is failed once, call site after call site, each
// read and write of file data comes back short once, and the destination
// disk is swapped once at each question: for a new empty one, or for one
// that holds files of the run's names, shorter or longer than their
// sources. After every run: the run ended with an exit code and a message,
// within a bounded number of calls; every source is as it was (or, moved,
// stands whole at every destination; its archive bit cleared only once it
// stands whole at one); every destination file is a whole copy of its
// source, an incomplete one (dated 1 January 1980, a beginning of its
// source) or the file that was there before, which is replaced (whole or
// incomplete) or removed only once the run was told to replace it; and
// every FAT image is clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/run.h"
#include "engine/writing.h"
#include "platform/volume.h"
#include "testing/fake_machine.h"
#include "testing/fat_test_support.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

namespace dos_error = platform::dos_error;
using platform::DosError;
using testing::FakeMachine;
using testing::FakeSetup;

// Thrown when a run makes far more calls than its clean run did.
struct Runaway {};

// A user at the console: when the program waits for keys, the last prompt
// written since the previous answer picks the reply. The n-th time a
// prompt is met it gets its n-th keys (the last ones again after that);
// a reply may change the diskette first, in the drive the question names.
struct Reply {
  std::string prompt;
  std::vector<std::string> keys;
  bool changeDisk = false;
};

// What a diskette put in during a run holds: nothing, or a file of each
// name the run writes (as far as a half of the diskette allows), shorter
// and older than its source or longer and newer.
enum class Swapped { kEmpty, kShorter, kLonger };

// What to do to one run, at the at-th of its kind: fail a call, have a
// read or write of file data come back short, or change the disk in
// swapDrive at a question for one that holds swapIn.
struct Strike {
  enum Kind { kNone, kError, kShortTransfer, kSwap } kind = kNone;
  int at = 0;
  char swapDrive = 0;
  Swapped swapIn = Swapped::kEmpty;
};

// A DOS that counts the program's calls, fails the chosen one with an
// error that call can plausibly give, and plays the user.
class SweepDos : public testing::ForwardingDos {
 public:
  SweepDos(FakeMachine& fake, const std::vector<Reply>& replies, Strike strike, int limit,
           std::function<void(char, Swapped)> change_disk)
      : ForwardingDos(fake.dos),
        fake_(fake),
        replies_(replies),
        used_(replies.size(), 0),
        strike_(strike),
        limit_(limit),
        changeDisk_(std::move(change_disk)) {}

  int calls() const { return calls_; }
  int transfers() const { return transfers_; }
  int questions() const { return questions_; }
  size_t OpenHandles() const { return open_.size(); }
  // The call that was failed, for the failure report.
  const std::string& struck() const { return struck_; }

  platform::DosError Exec(const std::string& program, const std::string& tail,
                          uint16_t& exit_code) override {
    if (Hit("Exec " + program)) return dos_error::kFileNotFound;
    return ForwardingDos::Exec(program, tail, exit_code);
  }
  bool InputStatus() override {
    Answer();
    return ForwardingDos::InputStatus();
  }
  uint8_t ReadKey() override {
    Answer();
    return ForwardingDos::ReadKey();
  }
  std::string ReadLine(size_t max_length) override {
    Answer();
    return ForwardingDos::ReadLine(max_length);
  }
  bool GetCountryInfo(platform::CountryRecord& record) override {
    if (Hit("GetCountryInfo")) return false;
    return ForwardingDos::GetCountryInfo(record);
  }
  DosError GetCurrentDirectory(uint8_t drive, std::string& directory) override {
    if (Hit("GetCurrentDirectory")) return dos_error::kInvalidDrive;
    return ForwardingDos::GetCurrentDirectory(drive, directory);
  }
  DosError ChangeDirectory(const std::string& path) override {
    if (Hit("ChangeDirectory " + path)) return dos_error::kPathNotFound;
    return ForwardingDos::ChangeDirectory(path);
  }
  DosError MakeDirectory(const std::string& path) override {
    if (Hit("MakeDirectory " + path)) return dos_error::kAccessDenied;
    return ForwardingDos::MakeDirectory(path);
  }
  DosError RemoveDirectory(const std::string& path) override {
    if (Hit("RemoveDirectory " + path)) return dos_error::kAccessDenied;
    return ForwardingDos::RemoveDirectory(path);
  }
  DosError TrueName(const std::string& path, std::string& result) override {
    if (Hit("TrueName " + path)) return dos_error::kPathNotFound;
    return ForwardingDos::TrueName(path, result);
  }
  DosError IoctlRemovable(uint8_t drive, uint8_t& answer) override {
    if (Hit("IoctlRemovable")) return dos_error::kDriveNotReady;
    return ForwardingDos::IoctlRemovable(drive, answer);
  }
  DosError GetDiskFree(uint8_t drive, platform::DiskFree& free) override {
    if (Hit("GetDiskFree")) return dos_error::kDriveNotReady;
    return ForwardingDos::GetDiskFree(drive, free);
  }
  bool GetDriveParameterBlock(uint8_t drive, std::vector<uint8_t>& block) override {
    if (Hit("GetDriveParameterBlock")) return false;
    return ForwardingDos::GetDriveParameterBlock(drive, block);
  }
  DosError FindFirst(const std::string& pattern, uint16_t mask,
                     platform::FindRecord& record) override {
    if (Hit("FindFirst " + pattern)) return dos_error::kDriveNotReady;
    return ForwardingDos::FindFirst(pattern, mask, record);
  }
  DosError FindNext(platform::FindRecord& record) override {
    if (Hit("FindNext")) return dos_error::kDriveNotReady;
    return ForwardingDos::FindNext(record);
  }
  DosError Open(const std::string& path, uint8_t mode, uint16_t& handle) override {
    if (Hit("Open " + path)) return dos_error::kAccessDenied;
    DosError error = ForwardingDos::Open(path, mode, handle);
    if (error == 0) open_[handle] = path;
    return error;
  }
  DosError Create(const std::string& path, uint8_t attributes, uint16_t& handle) override {
    if (Hit("Create " + path)) return dos_error::kAccessDenied;
    DosError error = ForwardingDos::Create(path, attributes, handle);
    if (error == 0) open_[handle] = path;
    return error;
  }
  DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count, uint32_t& got) override {
    if (IsFile(handle)) {
      if (Hit("Read " + NameOf(handle))) return dos_error::kReadFault;
      if (count > 1 && ShortHit("short Read " + NameOf(handle))) count /= 2;
    }
    return ForwardingDos::Read(handle, buffer, count, got);
  }
  DosError Write(uint16_t handle, const uint8_t* buffer, uint32_t count,
                 uint32_t& written) override {
    if (IsFile(handle)) {
      if (Hit("Write " + NameOf(handle))) return dos_error::kWriteFault;
      if (count > 1 && ShortHit("short Write " + NameOf(handle))) count /= 2;
    }
    return ForwardingDos::Write(handle, buffer, count, written);
  }
  DosError Seek(uint16_t handle, int64_t offset, uint8_t method, uint64_t& position) override {
    if (Hit("Seek " + NameOf(handle))) return dos_error::kSeekError;
    return ForwardingDos::Seek(handle, offset, method, position);
  }
  // A close that reports a failure has still given the handle back, as
  // DOS does.
  DosError Close(uint16_t handle) override {
    const bool hit = Hit("Close " + NameOf(handle));
    DosError error = ForwardingDos::Close(handle);
    if (error == 0) open_.erase(handle);
    return hit ? dos_error::kWriteFault : error;
  }
  DosError CloseUnfinished(uint16_t handle) override {
    const bool hit = Hit("Close " + NameOf(handle));
    DosError error = ForwardingDos::CloseUnfinished(handle);
    if (error == 0) open_.erase(handle);
    return hit ? dos_error::kWriteFault : error;
  }
  DosError Abandon(uint16_t handle, bool& dropped) override {
    DosError error = ForwardingDos::Abandon(handle, dropped);
    if (error == 0) open_.erase(handle);
    return error;
  }
  DosError CommitFile(uint16_t handle) override {
    if (Hit("CommitFile " + NameOf(handle))) return dos_error::kWriteFault;
    return ForwardingDos::CommitFile(handle);
  }
  DosError DiskReset() override {
    if (Hit("DiskReset")) return dos_error::kWriteFault;
    return ForwardingDos::DiskReset();
  }
  DosError CommitFiles(const std::vector<uint16_t>& handles) override {
    if (Hit("CommitFiles")) return dos_error::kWriteFault;
    return ForwardingDos::CommitFiles(handles);
  }
  DosError GetFileDateTime(uint16_t handle, uint32_t& date_time) override {
    if (Hit("GetFileDateTime " + NameOf(handle))) return dos_error::kInvalidHandle;
    return ForwardingDos::GetFileDateTime(handle, date_time);
  }
  DosError SetFileDateTime(uint16_t handle, uint32_t date_time) override {
    if (Hit("SetFileDateTime " + NameOf(handle))) return dos_error::kAccessDenied;
    return ForwardingDos::SetFileDateTime(handle, date_time);
  }
  DosError GetHostStamp(uint16_t handle, platform::HostStamp& stamp) override {
    if (Hit("GetHostStamp " + NameOf(handle))) return dos_error::kInvalidHandle;
    return ForwardingDos::GetHostStamp(handle, stamp);
  }
  DosError GetFileKey(const std::string& path, platform::FileKey& key) override {
    if (Hit("GetFileKey " + path)) return dos_error::kDriveNotReady;
    return ForwardingDos::GetFileKey(path, key);
  }
  DosError GetHandleKey(uint16_t handle, platform::FileKey& key) override {
    if (Hit("GetHandleKey " + NameOf(handle))) return dos_error::kInvalidHandle;
    return ForwardingDos::GetHandleKey(handle, key);
  }
  DosError Delete(const std::string& path) override {
    if (Hit("Delete " + path)) return dos_error::kAccessDenied;
    return ForwardingDos::Delete(path);
  }
  DosError Rename(const std::string& from, const std::string& to) override {
    if (Hit("Rename " + from)) return dos_error::kAccessDenied;
    return ForwardingDos::Rename(from, to);
  }
  DosError GetAttributes(const std::string& path, uint16_t& attributes) override {
    if (Hit("GetAttributes " + path)) return dos_error::kDriveNotReady;
    return ForwardingDos::GetAttributes(path, attributes);
  }
  DosError SetAttributes(const std::string& path, uint16_t attributes) override {
    if (Hit("SetAttributes " + path)) return dos_error::kAccessDenied;
    return ForwardingDos::SetAttributes(path, attributes);
  }
  DosError FindVolumeLabel(uint8_t drive, std::string& label) override {
    if (Hit("FindVolumeLabel")) return dos_error::kDriveNotReady;
    return ForwardingDos::FindVolumeLabel(drive, label);
  }
  DosError DeleteVolumeLabel(uint8_t drive) override {
    if (Hit("DeleteVolumeLabel")) return dos_error::kAccessDenied;
    return ForwardingDos::DeleteVolumeLabel(drive);
  }
  DosError CreateVolumeLabel(uint8_t drive, const std::string& label) override {
    if (Hit("CreateVolumeLabel")) return dos_error::kAccessDenied;
    return ForwardingDos::CreateVolumeLabel(drive, label);
  }
  platform::AbsResult AbsoluteRead(const platform::AbsRequest& request) override {
    if (Hit("AbsoluteRead")) return {true, platform::critical_error::kNotReady};
    return ForwardingDos::AbsoluteRead(request);
  }
  platform::AbsResult AbsoluteWrite(const platform::AbsRequest& request) override {
    if (Hit("AbsoluteWrite")) return {true, platform::critical_error::kNotReady};
    return ForwardingDos::AbsoluteWrite(request);
  }

 private:
  static constexpr uint16_t kFirstFileHandle = 5;

  bool IsFile(uint16_t handle) const { return handle >= kFirstFileHandle; }
  std::string NameOf(uint16_t handle) const {
    auto found = open_.find(handle);
    return found == open_.end() ? "handle " + std::to_string(handle) : found->second;
  }

  void Guard() {
    if (++all_ > limit_) throw Runaway{};
  }

  // Counts a call that can fail; true when it is the one to fail.
  bool Hit(const std::string& what) {
    Guard();
    if (++calls_ != strike_.at || strike_.kind != Strike::kError) return false;
    struck_ = what;
    return true;
  }

  // Counts a data transfer; true when it is the one to come back short.
  bool ShortHit(const std::string& what) {
    if (++transfers_ != strike_.at || strike_.kind != Strike::kShortTransfer) return false;
    struck_ = what;
    return true;
  }

  // Types the reply to the question now waiting, once per question.
  void Answer() {
    Guard();
    if (!fake_.console.script.PendingKeys().empty()) return;
    const std::string err = fake_.Err();
    if (err.size() == answeredAt_) return;
    ++questions_;
    if (strike_.kind == Strike::kSwap && questions_ == strike_.at) {
      struck_ = "disk change in " + std::string(1, strike_.swapDrive) + ": at question " +
                std::to_string(questions_);
      changeDisk_(strike_.swapDrive, strike_.swapIn);
    }
    size_t best = std::string::npos;
    size_t chosen = 0;
    for (size_t i = 0; i < replies_.size(); ++i) {
      const size_t at = err.rfind(replies_[i].prompt);
      if (at == std::string::npos || at < answeredAt_) continue;
      if (best == std::string::npos || at > best) {
        best = at;
        chosen = i;
      }
    }
    answeredAt_ = err.size();
    if (best == std::string::npos) return;  // no answer: input ends
    const Reply& reply = replies_[chosen];
    const std::string& keys = reply.keys[std::min(used_[chosen]++, reply.keys.size() - 1)];
    if (reply.changeDisk && keys == "Y") {
      static const std::string kFull = "Insufficient disk space (";
      const size_t named = err.rfind(kFull);
      if (named != std::string::npos) changeDisk_(err[named + kFull.size()], Swapped::kEmpty);
    }
    fake_.Keys(keys);
  }

  FakeMachine& fake_;
  const std::vector<Reply>& replies_;
  std::vector<size_t> used_;
  Strike strike_;
  int limit_;
  std::function<void(char, Swapped)> changeDisk_;
  int all_ = 0;
  int calls_ = 0;
  int transfers_ = 0;
  int questions_ = 0;
  size_t answeredAt_ = 0;
  std::string struck_;
  std::map<uint16_t, std::string> open_;
};

// ------------------------------------------------------------- scenarios --

struct SourceFile {
  std::string path;  // on C:
  std::string bytes;
  uint32_t dateTime;
};

// A file on a destination disk before the run, or on a disk put in
// during it.
struct OldFile {
  char drive;
  std::string path;
  std::string bytes;
  uint32_t dateTime;
};

struct Destination {
  char drive;
  uint64_t capacity;  // bytes of data a diskette holds
};

struct Scenario {
  const char* name;
  std::string commandTail;
  std::vector<SourceFile> sources;
  std::vector<Destination> destinations;  // removable drives
  std::vector<OldFile> oldFiles;
  std::vector<Reply> replies;
  std::string sourceDir;  // the sources' directory, which maps onto each destination's root
  bool move = false;
  uint64_t memory = 4u << 20;
};

// True when the scenario's command line gives the command ("UP").
bool Commands(const Scenario& scenario, const std::string& command) {
  std::istringstream words(scenario.commandTail);
  for (std::string word; words >> word;)
    if (word == "/" + command) return true;
  return false;
}

constexpr uint32_t kSourceTime = 0x1E4C6000;  // 1995-02-12 12:00:00
constexpr uint32_t kOldTime = 0x1A210000;     // 1993-01-01 00:00:00
constexpr uint32_t kNewTime = 0x2A210000;     // 2001-01-01 00:00:00

std::string Bytes(size_t size, unsigned seed) { return testing::Pattern(size, seed); }

std::vector<SourceFile> TreeOfFiles() {
  return {
      {"SRC\\BIG.DAT", Bytes(70000, 1), kSourceTime},
      {"SRC\\SMALL.TXT", Bytes(100, 2), kSourceTime + 1},
      {"SRC\\EMPTY.TXT", "", kSourceTime + 2},
      {"SRC\\SUB\\NOTE.TXT", Bytes(5000, 3), kSourceTime + 3},
  };
}

const Reply kOverwrite{"(?/Y/N/A/U)? ", {"Y"}};
const Reply kDiskFull{"is a new disk available (?/Y/N/F/D)? ", {"Y", "Y", "N"}, true};

const Reply kAnyKey{"ress any key to ", {" "}};

std::vector<Scenario> Scenarios() {
  const std::vector<OldFile> old_small = {{'A', "SMALL.TXT", "old contents", kOldTime}};
  std::vector<SourceFile> more_files = TreeOfFiles();
  more_files.push_back({"SRC\\MORE.DAT", Bytes(90000, 8), kSourceTime + 4});
  const Reply another_destination{"Do you wish to copy to another destination (Y/N)? ",
                                  {"Y", "N", "Y", "N"}};
  return {
      // Memory for a few pieces only: the big file straddles two writing
      // phases, with a wait for a key before each.
      {"plain copy",
       " C:\\SRC\\*.* A:\\ /S /V /W",
       TreeOfFiles(),
       {{'A', 368640}},
       old_small,
       {kOverwrite, kAnyKey},
       "SRC\\",
       false,
       120000},
      {"fill over two disks",
       " C:\\SRC\\*.* A:\\ /F /W /C",
       {{"SRC\\A.DAT", Bytes(50000, 4), kSourceTime},
        {"SRC\\B.DAT", Bytes(40000, 5), kSourceTime + 1},
        {"SRC\\C.DAT", Bytes(30000, 6), kSourceTime + 2},
        {"SRC\\D.DAT", Bytes(20000, 7), kSourceTime + 3}},
       {{'A', 81920}},
       {},
       // The destination listed before the first change.
       {{kDiskFull.prompt, {"D", "Y", "Y", "N"}, true}, kAnyKey, kOverwrite},
       "SRC\\"},
      // Onto a second diskette when the first is full.
      {"move to another drive",
       " C:\\SRC\\*.* A:\\ /S /MV",
       more_files,
       {{'A', 163840}},
       {{'A', "EMPTY.TXT", "old contents", kOldTime}},
       {kOverwrite, kDiskFull},
       "SRC\\",
       true},
      {"two destinations",
       " C:\\SRC\\*.* A:\\ /S /MD",
       TreeOfFiles(),
       {{'A', 368640}, {'B', 368640}},
       old_small,
       {kOverwrite,
        {"Do you wish to copy to another destination (Y/N)? ", {"Y", "N"}},
        {"Enter a new destination:", {"B:\\\r", "\r"}}},
       "SRC\\"},
      // A source loses its archive bit once its copy has arrived; the big
      // file straddles two writing phases.
      {"copy clearing archive bits",
       " C:\\SRC\\*.* A:\\ /S /M /V /W",
       TreeOfFiles(),
       {{'A', 368640}},
       old_small,
       {kOverwrite, kAnyKey},
       "SRC\\",
       false,
       120000},
      // Over an older file, which is replaced, and a newer one, which stays.
      {"update",
       " C:\\SRC\\*.* A:\\ /S /UP /W",
       TreeOfFiles(),
       {{'A', 368640}},
       {{'A', "SMALL.TXT", "old contents", kOldTime}, {'A', "BIG.DAT", "new contents", kNewTime}},
       {kAnyKey},
       "SRC\\",
       false,
       120000},
      // Each writing phase goes to both destinations; a source may go only
      // once both hold it whole.
      {"move to two destinations",
       " C:\\SRC\\*.* A:\\ /S /MV /MD",
       TreeOfFiles(),
       {{'A', 368640}, {'B', 368640}},
       old_small,
       {kOverwrite, another_destination, {"Enter a new destination:", {"B:\\\r"}}},
       "SRC\\",
       true,
       100000},
  };
}

// What a diskette put in holds: for each source (while half the diskette
// takes them) a file of its name with other contents, shorter and older
// than the source or longer and newer.
std::vector<OldFile> SwappedFiles(const Scenario& scenario, const Destination& d, Swapped kind) {
  std::vector<OldFile> files;
  if (kind == Swapped::kEmpty) return files;
  const bool shorter = kind == Swapped::kShorter;
  constexpr uint64_t kCluster = 1024;
  uint64_t taken = 0;
  unsigned seed = 50;
  for (const SourceFile& s : scenario.sources) {
    ++seed;
    if (shorter && s.bytes.empty()) continue;
    const size_t size = shorter ? s.bytes.size() / 2 : s.bytes.size() + 700;
    const uint64_t clusters = (size + kCluster - 1) / kCluster * kCluster;
    if (taken + clusters > d.capacity / 2) continue;
    taken += clusters;
    files.push_back({d.drive, s.path.substr(scenario.sourceDir.size()), Bytes(size, seed),
                     shorter ? kOldTime : kNewTime});
  }
  return files;
}

// ------------------------------------------------------------ one run --

struct FoundFile {
  std::string bytes;
  uint32_t dateTime = 0;
  uint8_t attributes = 0;
};

using Files = std::map<std::string, FoundFile>;

// Every file of a drive, by path from its root, read through the DOS.
Files FilesOf(platform::Dos& dos, char drive) {
  Files files;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string dir = pending.back();
    pending.pop_back();
    const std::string base = std::string(1, drive) + ":\\" + dir;
    platform::FindRecord found;
    for (DosError e = dos.FindFirst(base + "*.*", 0x37, found); e == 0; e = dos.FindNext(found)) {
      if (found.name == "." || found.name == "..") continue;
      if (found.attributes & platform::attr::kDirectory) {
        pending.push_back(dir + found.name + "\\");
        continue;
      }
      FoundFile file;
      file.dateTime = found.dateTime;
      file.attributes = found.attributes;
      uint16_t handle = 0;
      if (dos.Open(base + found.name, 0, handle) == 0) {
        uint8_t buffer[4096];
        uint32_t got = 0;
        while (dos.Read(handle, buffer, sizeof buffer, got) == 0 && got > 0)
          file.bytes.append(reinterpret_cast<char*>(buffer), got);
        dos.Close(handle);
      }
      files[dir + found.name] = file;
    }
  }
  return files;
}

// The files as they stand before a run (or on a diskette put in), by path
// from the root of their drive.
Files FilesBefore(const std::vector<OldFile>& files, char drive) {
  Files before;
  for (const OldFile& o : files)
    if (o.drive == drive) before[o.path] = {o.bytes, o.dateTime, platform::attr::kArchive};
  return before;
}

// Writes the files onto their drives through the DOS, with their dates,
// and has them reach their disks.
void PutFiles(FakeMachine& fake, const std::vector<OldFile>& files) {
  for (const OldFile& o : files) {
    const std::string path = std::string(1, o.drive) + ":\\" + o.path;
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
      fake.dos.MakeDirectory(path.substr(0, at));
    fake.WriteFile(path, o.bytes);
    uint16_t handle = 0;
    fake.dos.Open(path, 2, handle);
    fake.dos.SetFileDateTime(handle, o.dateTime);
    fake.dos.Close(handle);
  }
  fake.dos.DiskReset();
}

// The words with which a run that did not finish tells why.
bool EndsWithAMessage(const std::string& err) {
  for (const char* word : {"Fatal Error", "Verify failure", "Insufficient disk space",
                           "No files found", "Input ended", "ERROR:", "Overflow"})
    if (err.find(word) != std::string::npos) return true;
  return false;
}

// One diskette the run had in a drive: what it held when it went in and
// when it came out (or at the end of the run), and how far the run's
// messages had got at both moments.
struct Disk {
  char drive = 0;
  Files before;
  Files after;
  size_t inserted = 0;
  size_t removed = std::string::npos;
};

struct Outcome {
  int exitCode = -1;
  std::string err;
  std::string struck;
  // Every diskette of the run, in the order they went in.
  std::vector<Disk> disks;
  // What the disks in the drives hold at the end.
  std::map<char, Files> destinations;
  Files sources;  // all of C:
  size_t openHandles = 0;
  int calls = 0;
  int transfers = 0;
  int questions = 0;
  bool runaway = false;
};

// Where the destinations live: in memory, or as FAT images in a
// directory (made fresh for each run from a pristine copy).
class Media {
 public:
  explicit Media(bool fat) : fat_(fat) {}

  void Mount(FakeMachine& fake, const Destination& d) {
    if (!fat_) {
      auto volume = std::make_unique<testing::MemoryVolume>(d.capacity, 512, true);
      memory_[d.drive] = volume.get();
      fake.dos.Mount(d.drive, std::move(volume), true);
      return;
    }
    const std::string image = Image(d.drive);
    drives_[d.drive] = d.capacity;
    testing::WriteHostFile(image, Pristine(d.capacity));
    fake.dos.Mount(d.drive, platform::MakeFatImageVolume(image), true);
  }

  // Another diskette, holding the files, in the drive; answers what the
  // diskette taken out holds (an image: as it lies on the host).
  Files Change(FakeMachine& fake, char drive, uint64_t capacity,
               const std::vector<OldFile>& files) {
    if (!fat_) {
      Files taken_out = FilesOf(fake.dos, drive);
      testing::MemoryVolume& volume = *memory_.at(drive);
      volume.InsertNewMedium();
      for (const OldFile& f : files)
        volume.AddFile(f.path, f.bytes, platform::attr::kArchive, f.dateTime);
      return taken_out;
    }
    const std::string taken_out = testing::ReadHostFile(Image(drive));
    removed_.emplace_back(drive, taken_out);
    testing::WriteHostFile(Image(drive), Holding(capacity, files));
    return FilesOnImage(taken_out);
  }

  // Keeps the images as the run left them for the disk checker, each
  // distinct one once.
  void Keep(const std::string& label) {
    if (!fat_) return;
    for (const auto& [drive, bytes] : removed_) Keep(label + ", taken out of", drive, bytes);
    removed_.clear();
    for (const auto& [drive, capacity] : drives_)
      Keep(label + ", left in", drive, testing::ReadHostFile(Image(drive)));
  }

  // Runs fsck.fat over every kept image, several at a time; a failure
  // names the run that left the image.
  void ExpectAllClean() {
    if (kept_.empty()) return;
    std::string failing;
    testing::Shell("cd " + testing::Quote(dir_.path()) +
                       " && ls left*.img | xargs -P 8 -I{} sh -c "
                       "'fsck.fat -n {} >/dev/null 2>&1 || echo {}'",
                   &failing);
    std::istringstream names(failing);
    for (std::string name; names >> name;) {
      std::string report;
      testing::Shell("fsck.fat -n " + testing::Quote(dir_.File(name)), &report);
      ADD_FAILURE() << "image not clean after " << kept_[name] << "\n" << report;
    }
  }

 private:
  std::string Image(char drive) const { return dir_.File(std::string(1, drive) + ".img"); }

  void Keep(const std::string& label, char drive, const std::string& bytes) {
    if (bytes == Pristine(drives_.at(drive)) ||
        !seen_.insert(std::hash<std::string>{}(bytes)).second)
      return;
    const std::string name = "left" + std::to_string(kept_.size()) + ".img";
    testing::WriteHostFile(dir_.File(name), bytes);
    kept_[name] = label + " " + std::string(1, drive) + ":";
  }

  // An empty FAT12 image of about the capacity, formatted once.
  const std::string& Pristine(uint64_t capacity) {
    std::string& image = pristine_[capacity];
    if (image.empty()) {
      const std::string path = dir_.File("pristine.img");
      const int kilobytes = static_cast<int>(capacity / 1024);
      testing::MakeImage(path, kilobytes, "-i 12345678");
      image = testing::ReadHostFile(path);
    }
    return image;
  }

  // The pristine image with the files written on it, made once. It keeps
  // the pristine image's serial number: a copy of one diskette image.
  const std::string& Holding(uint64_t capacity, const std::vector<OldFile>& files) {
    if (files.empty()) return Pristine(capacity);
    std::string key = std::to_string(capacity);
    for (const OldFile& f : files)
      key += "|" + f.path + ":" + std::to_string(std::hash<std::string>{}(f.bytes)) + ":" +
             std::to_string(f.dateTime);
    std::string& image = holding_[key];
    if (!image.empty()) return image;
    const std::string path = dir_.File("holding.img");
    testing::WriteHostFile(path, Pristine(capacity));
    {
      FakeMachine scratch{FakeSetup{}};
      scratch.dos.Mount('A', platform::MakeFatImageVolume(path), true);
      std::vector<OldFile> on_a = files;
      for (OldFile& f : on_a) f.drive = 'A';
      PutFiles(scratch, on_a);
    }
    image = testing::ReadHostFile(path);
    return image;
  }

  // The files of an image, read from its bytes.
  Files FilesOnImage(const std::string& bytes) {
    const std::string path = dir_.File("look.img");
    testing::WriteHostFile(path, bytes);
    FakeMachine scratch{FakeSetup{}};
    scratch.dos.Mount('A', platform::MakeFatImageVolume(path), true);
    return FilesOf(scratch.dos, 'A');
  }

  bool fat_;
  testing::TempDir dir_;
  std::map<char, uint64_t> drives_;
  std::vector<std::pair<char, std::string>> removed_;  // images taken out, not kept yet
  std::set<size_t> seen_;
  std::map<std::string, std::string> kept_;  // image name: the run that left it
  std::map<char, testing::MemoryVolume*> memory_;
  std::map<uint64_t, std::string> pristine_;
  std::map<std::string, std::string> holding_;
};

Outcome RunOnce(const Scenario& scenario, Media& media, Strike strike, int limit) {
  FakeSetup setup;
  setup.commandTail = scenario.commandTail;
  setup.memory = scenario.memory;
  FakeMachine fake(setup);
  for (const SourceFile& s : scenario.sources)
    fake.driveC->AddFile(s.path, s.bytes, platform::attr::kArchive, s.dateTime);
  fake.driveC->SetLabel("SOURCES");
  for (const Destination& d : scenario.destinations) media.Mount(fake, d);
  PutFiles(fake, scenario.oldFiles);
  Outcome outcome;
  std::map<char, size_t> in_drive;  // the disk in each drive, by its place in outcome.disks
  for (const Destination& d : scenario.destinations) {
    in_drive[d.drive] = outcome.disks.size();
    outcome.disks.push_back({d.drive, FilesBefore(scenario.oldFiles, d.drive), {}, 0});
  }
  auto change = [&](char drive, Swapped kind) {
    for (const Destination& d : scenario.destinations) {
      if (d.drive != drive) continue;
      const std::vector<OldFile> files = SwappedFiles(scenario, d, kind);
      Disk& out = outcome.disks[in_drive[drive]];
      out.removed = fake.Err().size();
      out.after = media.Change(fake, drive, d.capacity, files);
      in_drive[drive] = outcome.disks.size();
      outcome.disks.push_back({drive, FilesBefore(files, drive), {}, fake.Err().size()});
    }
  };
  SweepDos dos(fake, scenario.replies, strike, limit, change);
  {
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    try {
      outcome.exitCode = RunProgram(run);
    } catch (const Runaway&) {
      outcome.runaway = true;
    }
  }
  outcome.err = fake.Err();
  outcome.struck = dos.struck();
  outcome.openHandles = dos.OpenHandles();
  outcome.calls = dos.calls();
  outcome.transfers = dos.transfers();
  outcome.questions = dos.questions();
  for (const auto& [drive, disk] : in_drive) {
    outcome.disks[disk].after = FilesOf(fake.dos, drive);
    outcome.destinations[drive] = outcome.disks[disk].after;
  }
  outcome.sources = FilesOf(fake.dos, 'C');
  return outcome;
}

// ------------------------------------------------------------- checks --

const SourceFile* SourceFor(const Scenario& scenario, const std::string& rel) {
  for (const SourceFile& s : scenario.sources)
    if (s.path == scenario.sourceDir + rel) return &s;
  return nullptr;
}

bool IsCopyOf(const FoundFile& file, const SourceFile& source) {
  return file.bytes == source.bytes && file.dateTime == source.dateTime;
}

// An incomplete copy: dated 1 January 1980, and holding a beginning of its
// source, never more.
bool IsIncompleteCopyOf(const FoundFile& file, const SourceFile& source) {
  return file.dateTime == kEarliestDateTime && file.bytes.size() <= source.bytes.size() &&
         source.bytes.compare(0, file.bytes.size(), file.bytes) == 0;
}

// True when a whole copy of the source stands on a disk of the drive.
bool StandsWholeOn(const Outcome& outcome, const Scenario& scenario, const SourceFile& s,
                   char drive) {
  const std::string rel = s.path.substr(scenario.sourceDir.size());
  for (const Disk& disk : outcome.disks) {
    if (disk.drive != drive) continue;
    auto found = disk.after.find(rel);
    if (found != disk.after.end() && IsCopyOf(found->second, s)) return true;
  }
  return false;
}

// True when a whole copy of the source stands at one destination (every
// destination).
bool StandsWhole(const Outcome& outcome, const Scenario& scenario, const SourceFile& s,
                 bool everywhere) {
  for (const Destination& d : scenario.destinations)
    if (StandsWholeOn(outcome, scenario, s, d.drive) != everywhere) return !everywhere;
  return everywhere;
}

// True when the run was told to replace the file of that path that the
// disk held: the source is newer with UP, or the question about it was
// answered while the disk was in the drive.
bool MayReplace(const Scenario& scenario, const Outcome& outcome, const Disk& disk,
                const std::string& rel, const FoundFile& old) {
  if (Commands(scenario, "UP")) {
    const SourceFile* source = SourceFor(scenario, rel);
    return source && source->dateTime > old.dateTime;
  }
  static const std::string kQuestion = "(?/Y/N/A/U)? ";
  const std::string asked = "File exists (" + std::string(1, disk.drive) + ":\\" + rel + ")";
  for (size_t at = outcome.err.find(asked); at != std::string::npos && at < disk.removed;
       at = outcome.err.find(asked, at + 1)) {
    const size_t question = outcome.err.find(kQuestion, at);
    if (question != std::string::npos && question + kQuestion.size() >= disk.inserted) return true;
  }
  return false;
}

// What the disk holds at the end: each file a whole copy of its source, an
// incomplete one, or the file that was there before; that one is replaced
// or removed only once the run was told to replace it.
void CheckDisk(const Scenario& scenario, const Outcome& outcome, const Disk& disk,
               const std::string& context) {
  for (const auto& [rel, old] : disk.before) {
    const std::string path = std::string(1, disk.drive) + ":\\" + rel;
    auto found = disk.after.find(rel);
    if (found != disk.after.end() && found->second.bytes == old.bytes &&
        found->second.dateTime == old.dateTime)
      continue;
    EXPECT_TRUE(MayReplace(scenario, outcome, disk, rel, old))
        << path << " (" << old.bytes.size() << " bytes) replaced unasked by "
        << (found == disk.after.end() ? "nothing"
                                      : std::to_string(found->second.bytes.size()) + " bytes")
        << ": " << context;
  }
  for (const auto& [rel, file] : disk.after) {
    const std::string path = std::string(1, disk.drive) + ":\\" + rel;
    auto old = disk.before.find(rel);
    if (old != disk.before.end() && file.bytes == old->second.bytes &&
        file.dateTime == old->second.dateTime)
      continue;
    const SourceFile* source = SourceFor(scenario, rel);
    ASSERT_NE(source, nullptr) << path << " comes from nowhere: " << context;
    EXPECT_TRUE(IsCopyOf(file, *source) || IsIncompleteCopyOf(file, *source))
        << path << " is neither its source nor a beginning of it dated 1980 (" << file.bytes.size()
        << " bytes, date " << std::hex << file.dateTime << std::dec << "): " << context;
  }
}

void Check(const Scenario& scenario, const Outcome& outcome, const std::string& label) {
  const std::string context = label + " [" + outcome.struck + "]\n" + outcome.err;
  ASSERT_FALSE(outcome.runaway) << "no end in sight: " << context;
  EXPECT_EQ(outcome.openHandles, 0u) << "handles left open: " << context;
  if (outcome.exitCode == 0) {
    EXPECT_NE(outcome.err.find("Done copying."), std::string::npos) << context;
  } else {
    EXPECT_TRUE(EndsWithAMessage(outcome.err)) << "exit " << outcome.exitCode << ": " << context;
  }
  for (const SourceFile& s : scenario.sources) {
    auto found = outcome.sources.find(s.path);
    if (found == outcome.sources.end()) {
      EXPECT_TRUE(scenario.move && StandsWhole(outcome, scenario, s, true))
          << "source " << s.path << " lost: " << context;
      continue;
    }
    EXPECT_EQ(found->second.bytes, s.bytes) << "source " << s.path << " changed: " << context;
    EXPECT_EQ(found->second.dateTime, s.dateTime) << "source " << s.path << " date: " << context;
    if (!(found->second.attributes & platform::attr::kArchive)) {
      EXPECT_TRUE(Commands(scenario, "M") && StandsWhole(outcome, scenario, s, false))
          << "source " << s.path << " lost its archive bit: " << context;
    }
  }
  for (const Disk& disk : outcome.disks) CheckDisk(scenario, outcome, disk, context);
}

bool Same(const Files& a, const Files& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [path, file] : a) {
    auto found = b.find(path);
    if (found == b.end() || found->second.bytes != file.bytes ||
        found->second.dateTime != file.dateTime)
      return false;
  }
  return true;
}

// A run that reports success has done what the clean run did. A source
// whose attributes could not be had or set keeps its archive bit, and one
// a move could not erase stays (both the safe way).
void CheckSuccess(const Scenario& scenario, const Outcome& clean, const Outcome& outcome,
                  const std::string& label) {
  if (outcome.exitCode != 0) return;
  const std::string context = label + " [" + outcome.struck + "]\n" + outcome.err;
  for (const auto& [drive, files] : clean.destinations)
    EXPECT_TRUE(Same(files, outcome.destinations.at(drive)))
        << "success, and " << drive << ": differs: " << context;
  for (const SourceFile& s : scenario.sources) {
    auto was = clean.sources.find(s.path);
    auto found = outcome.sources.find(s.path);
    if (was == clean.sources.end() || found == outcome.sources.end()) continue;
    const bool attributes_failed =
        outcome.struck.find("Attributes C:\\" + s.path) != std::string::npos;
    EXPECT_TRUE(found->second.attributes == was->second.attributes || attributes_failed)
        << "success, and source " << s.path << " has attributes " << std::hex
        << int{found->second.attributes} << std::dec << ": " << context;
  }
}

// Runs the scenario clean, then once per counted call failing it, once per
// transfer coming back short, and once per question and drive with the
// disk changed there for each kind of diskette.
void Sweep(const Scenario& scenario, bool fat) {
  Media media(fat);
  const std::string where = std::string(scenario.name) + (fat ? " on FAT images" : "");
  const Outcome clean = RunOnce(scenario, media, {}, 1 << 20);
  media.Keep(where + ", clean");
  ASSERT_EQ(clean.exitCode, 0) << where << "\n" << clean.err;
  Check(scenario, clean, where + ", clean");
  const int limit = 20 * (clean.calls + 100);
  for (int n = 1; n <= clean.calls; ++n) {
    const Outcome o = RunOnce(scenario, media, {Strike::kError, n}, limit);
    Check(scenario, o, where + ", call " + std::to_string(n) + " failing");
    media.Keep(where + ", call " + std::to_string(n) + " failing [" + o.struck + "]");
    CheckSuccess(scenario, clean, o, where + ", call " + std::to_string(n) + " failing");
  }
  for (int n = 1; n <= clean.transfers; ++n) {
    const Outcome o = RunOnce(scenario, media, {Strike::kShortTransfer, n}, limit);
    Check(scenario, o, where + ", transfer " + std::to_string(n) + " short");
    media.Keep(where + ", transfer " + std::to_string(n) + " short");
    CheckSuccess(scenario, clean, o, where + ", transfer " + std::to_string(n) + " short");
  }
  static const std::pair<Swapped, const char*> kDiskettes[] = {
      {Swapped::kEmpty, "an empty disk"},
      {Swapped::kShorter, "a disk of shorter files"},
      {Swapped::kLonger, "a disk of longer files"}};
  for (int q = 1; q <= clean.questions; ++q)
    for (const Destination& d : scenario.destinations)
      for (const auto& [kind, name] : kDiskettes) {
        const std::string label = where + ", " + name + " put in " + std::string(1, d.drive) +
                                  ": at question " + std::to_string(q);
        Check(scenario, RunOnce(scenario, media, {Strike::kSwap, q, d.drive, kind}, limit), label);
        media.Keep(label);
      }
  media.ExpectAllClean();
}

TEST(FaultSweep, EveryCallFailedOnceInMemory) {
  for (const Scenario& scenario : Scenarios()) Sweep(scenario, false);
}

// On images each scenario is a test of its own, so that they run side by side.
class FaultSweepOnFatImages : public ::testing::TestWithParam<size_t> {};

TEST_P(FaultSweepOnFatImages, EveryCallFailedOnce) { Sweep(Scenarios().at(GetParam()), true); }

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweepOnFatImages,
                         ::testing::Range<size_t>(0, Scenarios().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Scenarios().at(info.param).name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace frx
