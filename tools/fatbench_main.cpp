// Copies host files into the root directory of a FAT image through the
// machine layer's FAT volume, as the benchmark's measured workload:
//   frx-fatbench IMAGE FILE...
// Each file keeps its base name, which must be a valid 8.3 name.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/fat/fat_volume.h"

namespace {

constexpr size_t kPieceBytes = 32768;

bool CopyIn(frx::platform::Volume& volume, const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return false;
  std::string name = host_path.substr(host_path.rfind('/') + 1);
  std::unique_ptr<frx::platform::VolumeFile> file;
  if (volume.Create({name}, frx::platform::attr::kArchive, file) != 0) return false;
  std::vector<char> piece(kPieceBytes);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    uint32_t count = static_cast<uint32_t>(in.gcount());
    if (count == 0) break;
    uint32_t written = 0;
    if (file->Write(reinterpret_cast<const uint8_t*>(piece.data()), count, written) != 0 ||
        written != count)
      return false;
  }
  return file->Close() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: frx-fatbench IMAGE FILE...\n");
    return 2;
  }
  auto volume = frx::platform::MakeFatImageVolume(argv[1]);
  for (int i = 2; i < argc; ++i) {
    if (!CopyIn(*volume, argv[i])) {
      std::fprintf(stderr, "frx-fatbench: cannot copy %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
