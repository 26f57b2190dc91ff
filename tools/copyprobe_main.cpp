// The machine layer's copy probe, the measured workload of bench/run: copies
// a host directory tree through the DOS interface of the emulated PC, as the
// copy engine does it, from drive C: (the source directory) to drive D: (a
// directory, or a FAT image file):
//   frx-copyprobe SOURCE_DIRECTORY DESTINATION
// Each file is opened, its destination created and kept open while the data
// goes over in reads and writes of up to 1 MB into adjacent memory blocks,
// then the date and time and the attributes follow, as the engine sets them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos/emulated_dos.h"
#include "platform/dos_file.h"
#include "platform/host/host_runtime.h"
#include "platform/volume.h"

namespace frx::platform {
namespace {

constexpr uint32_t kTransferBytes = 1u << 20;
constexpr uint64_t kBudget = 4u << 20;
constexpr uint16_t kEveryEntry = attr::kHidden | attr::kSystem | attr::kDirectory;

// Messages to standard error; no keys.
class ErrorConsole : public Console {
 public:
  void Write(uint16_t, const uint8_t* bytes, size_t count) override {
    const ssize_t written = ::write(STDERR_FILENO, bytes, count);
    static_cast<void>(written);
  }
  bool KeyReady() override { return true; }
  void Idle() override {}
  int ReadKey() override { return -1; }
  bool ReadLine(std::string&, size_t) override { return false; }
  bool IsTerminal(uint16_t) override { return false; }
};

// A transfer area of adjacent blocks from the runtime; one block when the
// runtime gives no adjacent ones.
class TransferArea {
 public:
  explicit TransferArea(Runtime& runtime) {
    for (uint32_t size = 0; size < kTransferBytes; size += kMaxBlockSize) {
      blocks_.push_back(runtime.AllocateBlock(kMaxBlockSize));
      if (!blocks_.back()) break;
      if (blocks_.size() > 1 &&
          blocks_.back()->Data() != blocks_[blocks_.size() - 2]->Data() + kMaxBlockSize) {
        blocks_.pop_back();
        break;
      }
    }
  }
  uint8_t* Data() { return blocks_.empty() ? nullptr : blocks_.front()->Data(); }
  uint32_t Size() const { return static_cast<uint32_t>(blocks_.size()) * kMaxBlockSize; }

 private:
  std::vector<std::unique_ptr<MemoryBlock>> blocks_;
};

class Probe {
 public:
  Probe(Dos& dos, TransferArea& area) : dos_(dos), area_(area) {}

  bool CopyTree(const std::string& from, const std::string& to) {
    std::vector<FindRecord> entries;
    FindRecord record;
    for (DosError error = dos_.FindFirst(from + "\\*.*", kEveryEntry, record); error == 0;
         error = dos_.FindNext(record)) {
      if (record.name != "." && record.name != "..") entries.push_back(record);
    }
    for (const FindRecord& entry : entries) {
      const std::string source = from + "\\" + entry.name;
      const std::string target = to + "\\" + entry.name;
      if (entry.attributes & attr::kDirectory) {
        if (dos_.MakeDirectory(target) != 0 || !CopyTree(source, target)) return Fail(target);
      } else if (!CopyFile(source, target, entry.attributes)) {
        return Fail(target);
      }
    }
    return true;
  }

 private:
  bool CopyFile(const std::string& source, const std::string& target, uint8_t attributes) {
    DosFile in;
    DosFile out;
    if (DosFile::Open(dos_, source, open_mode::kRead, in) != 0) return false;
    if (DosFile::Create(dos_, target, 0, out) != 0) return false;
    for (;;) {
      uint32_t got = 0;
      uint32_t written = 0;
      if (dos_.Read(in.handle(), area_.Data(), area_.Size(), got) != 0) return false;
      if (got == 0) break;
      if (dos_.Write(out.handle(), area_.Data(), got, written) != 0 || written != got) {
        return false;
      }
      if (got < area_.Size()) break;
    }
    uint32_t date_time = 0;
    if (dos_.GetFileDateTime(in.handle(), date_time) != 0) return false;
    if (dos_.SetFileDateTime(out.handle(), date_time) != 0) return false;
    if (out.Close() != 0 || in.Close() != 0) return false;
    const uint8_t kept = (attributes & ~attr::kReadOnly) | attr::kArchive;
    return dos_.SetAttributes(target, kept) == 0;
  }

  static bool Fail(const std::string& path) {
    std::fprintf(stderr, "frx-copyprobe: cannot copy %s\n", path.c_str());
    return false;
  }

  Dos& dos_;
  TransferArea& area_;
};

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Mounts the two drives and copies; the process's exit code.
int RunProbe(const std::string& source, const std::string& destination) {
  ErrorConsole console;
  EmulatedDos dos(DosConfig{}, console);
  dos.Mount('C', MakeDirectoryVolume(source), false);
  dos.Mount(
      'D',
      IsDirectory(destination) ? MakeDirectoryVolume(destination) : MakeFatImageVolume(destination),
      false);
  dos.SetCurrent('C', {});
  HostRuntime runtime(kBudget, nullptr);
  TransferArea area(runtime);
  if (area.Size() == 0) return 1;
  Probe probe(dos, area);
  return probe.CopyTree("C:", "D:") ? 0 : 1;
}

}  // namespace
}  // namespace frx::platform

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: frx-copyprobe SOURCE_DIRECTORY DESTINATION\n");
    return 2;
  }
  return frx::platform::RunProbe(argv[1], argv[2]);
}
