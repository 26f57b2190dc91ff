// The drive parameter block of DOS function 32h. Below DOS 4 (and from
// 10 on) the sectors-per-FAT count at 0Fh is one byte; DOS 4 to 9 keep it in
// a word, so every later field sits one byte higher.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frx::platform {

namespace dpb {
constexpr size_t kDrive = 0x00;
constexpr size_t kUnit = 0x01;
constexpr size_t kBytesPerSector = 0x02;  // word
constexpr size_t kHighestSectorInCluster = 0x04;
constexpr size_t kClusterShift = 0x05;
constexpr size_t kReservedSectors = 0x06;  // word
constexpr size_t kFatCount = 0x08;
constexpr size_t kRootEntries = 0x09;      // word
constexpr size_t kFirstDataSector = 0x0B;  // word
constexpr size_t kHighestCluster = 0x0D;   // word: data clusters + 1
constexpr size_t kSectorsPerFat = 0x0F;    // byte, or word in the DOS 4 layout
// The later fields in the one-byte layout; add kWordFatShift for DOS 4.
constexpr size_t kFirstRootSector = 0x10;  // word
constexpr size_t kDeviceHeader = 0x12;     // far pointer
constexpr size_t kMediaDescriptor = 0x16;
constexpr size_t kAccessFlag = 0x17;
constexpr size_t kNextBlock = 0x18;        // far pointer, FFFFFFFFh at the last
constexpr size_t kFreeSearchStart = 0x1C;  // word
constexpr size_t kFreeClusters = 0x1E;     // word, FFFFh when unknown
constexpr size_t kSize = 0x20;
constexpr size_t kWordFatShift = 1;

constexpr uint16_t kWordFatFromMajor = 4;
constexpr uint16_t kWordFatBelowMajor = 10;

// Whether the DOS of this major version keeps sectors-per-FAT in a word.
constexpr bool WordFatCount(uint16_t major) {
  return major >= kWordFatFromMajor && major < kWordFatBelowMajor;
}
}  // namespace dpb

}  // namespace frx::platform
