// The FAT layer over arbitrary image bytes, through the emulated DOS: every
// directory listed, every file opened and read, the free space and the
// label rewritten, a file appended to, files and a directory written,
// renamed and removed, and the result mounted and walked once more.
//
// Input: the image (see fuzz/fuzz_image.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_image.h"
#include "platform/dos/emulated_dos.h"
#include "testing/fake_console.h"

namespace {

namespace dos_error = frx::platform::dos_error;
using frx::platform::Dos;

constexpr int kMaxDepth = 20;
constexpr size_t kMaxEntries = 4096;
constexpr uint64_t kMaxReadBytes = 4u << 20;
constexpr uint32_t kChunk = 16384;
constexpr uint8_t kDriveA = 1;  // the drive number of the disk-free and label calls
constexpr size_t kLargestSector = 4096;
constexpr uint16_t kAllEntries = 0x3F;
constexpr uint8_t kReadOnlyMode = 0;
constexpr uint8_t kReadWriteMode = 2;
constexpr uint8_t kSeekEnd = 2;

// What one walk may still take, so that a looping or huge tree ends.
struct Budget {
  size_t entries = kMaxEntries;
  uint64_t bytes = kMaxReadBytes;
};

void ReadFile(Dos& dos, const std::string& path, Budget& budget) {
  uint16_t handle = 0;
  if (dos.Open(path, kReadOnlyMode, handle) != dos_error::kNone) return;
  std::vector<uint8_t> buffer(kChunk);
  uint32_t got = 0;
  while (budget.bytes > 0 && dos.Read(handle, buffer.data(), kChunk, got) == dos_error::kNone &&
         got > 0) {
    budget.bytes -= got < budget.bytes ? got : budget.bytes;
  }
  uint32_t date_time = 0;
  dos.GetFileDateTime(handle, date_time);
  dos.Close(handle);
}

// Lists a directory ("A:\DIR\"), reads its files and walks its
// subdirectories; answers the first file met (empty: none).
std::string Walk(Dos& dos, const std::string& dir, int depth, Budget& budget) {
  std::vector<frx::platform::FindRecord> entries;
  frx::platform::FindRecord record;
  for (auto err = dos.FindFirst(dir + "*.*", kAllEntries, record);
       err == dos_error::kNone && budget.entries > 0; err = dos.FindNext(record)) {
    --budget.entries;
    entries.push_back(record);
  }
  std::string first_file;
  for (const auto& entry : entries) {
    if (entry.name == "." || entry.name == ".." ||
        (entry.attributes & frx::platform::attr::kVolumeLabel) != 0)
      continue;
    std::string path = dir + entry.name;
    if ((entry.attributes & frx::platform::attr::kDirectory) != 0) {
      if (depth < kMaxDepth) {
        std::string inner = Walk(dos, path + "\\", depth + 1, budget);
        if (first_file.empty()) first_file = inner;
      }
    } else {
      ReadFile(dos, path, budget);
      if (first_file.empty()) first_file = path;
    }
  }
  return first_file;
}

void WriteFile(Dos& dos, const std::string& path, uint32_t size) {
  uint16_t handle = 0;
  if (dos.Create(path, frx::platform::attr::kArchive, handle) != dos_error::kNone) return;
  std::vector<uint8_t> bytes(size, 0x5A);
  uint32_t written = 0;
  dos.Write(handle, bytes.data(), size, written);
  dos.Close(handle);
}

void AppendTo(Dos& dos, const std::string& path) {
  uint16_t handle = 0;
  if (dos.Open(path, kReadWriteMode, handle) != dos_error::kNone) return;
  uint64_t position = 0;
  std::vector<uint8_t> bytes(3000, 0xA5);
  uint32_t written = 0;
  if (dos.Seek(handle, 0, kSeekEnd, position) == dos_error::kNone) {
    dos.Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), written);
  }
  dos.Close(handle);
}

// The steps of a relabel: the boot record read and written back, the
// label entry deleted and made again.
void Relabel(Dos& dos) {
  std::vector<uint8_t> sector(kLargestSector);
  frx::platform::AbsRequest request{0, false, 0, 1, sector.data()};
  if (!dos.AbsoluteRead(request).carry) dos.AbsoluteWrite(request);
  std::string label;
  if (dos.FindVolumeLabel(kDriveA, label) == dos_error::kNone) {
    dos.DeleteVolumeLabel(kDriveA);
  }
  dos.CreateVolumeLabel(kDriveA, "FUZZED");
}

void Change(Dos& dos, const std::string& first_file) {
  frx::platform::DiskFree free;
  dos.GetDiskFree(kDriveA, free);
  Relabel(dos);
  if (!first_file.empty()) AppendTo(dos, first_file);
  WriteFile(dos, "A:\\FUZZ.TMP", 5000);
  Budget budget;
  ReadFile(dos, "A:\\FUZZ.TMP", budget);
  dos.MakeDirectory("A:\\FUZZDIR");
  WriteFile(dos, "A:\\FUZZDIR\\INNER.TMP", 700);
  dos.Rename("A:\\FUZZDIR\\INNER.TMP", "A:\\INNER.TMP");
  dos.Delete("A:\\INNER.TMP");
  dos.RemoveDirectory("A:\\FUZZDIR");
  dos.Delete("A:\\FUZZ.TMP");
  dos.GetDiskFree(kDriveA, free);
}

// Mounts the image as A: of a new DOS and walks it (changing it first when
// asked); answers nothing, the walk is what counts.
void Mount(const frx::fuzz::ImageFile& image, bool change) {
  frx::testing::FakeConsole console;
  frx::platform::EmulatedDos dos(frx::platform::DosConfig{}, console);
  dos.Mount('A', frx::platform::MakeFatImageVolume(image.Path()), true);
  dos.SetCurrent('A', {});
  Budget budget;
  std::string first_file = Walk(dos, "A:\\", 0, budget);
  if (change) Change(dos, first_file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  frx::fuzz::ImageFile image;
  if (!image.Fill(data, size)) return 0;
  Mount(image, true);
  Mount(image, false);
  return 0;
}
