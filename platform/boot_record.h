// The boot record (sector 0) of a FAT medium: the offsets of its fields and
// the values they are checked against. Every field is read and written
// through the little-endian helpers of byte_order.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frx::platform::boot {

// The sector that holds the boot record.
constexpr uint32_t kSector = 0;

constexpr size_t kJump = 0x00;            // 3 bytes: jump to the boot code
constexpr size_t kOemName = 0x03;         // 8 bytes
constexpr size_t kBytesPerSector = 0x0B;  // 16-bit
constexpr size_t kSectorsPerCluster = 0x0D;
constexpr size_t kReservedSectors = 0x0E;  // 16-bit
constexpr size_t kFatCount = 0x10;
constexpr size_t kRootEntries = 0x11;     // 16-bit
constexpr size_t kTotalSectors16 = 0x13;  // 16-bit, 0 when the 32-bit field holds it
constexpr size_t kMediaDescriptor = 0x15;
constexpr size_t kSectorsPerFat = 0x16;    // 16-bit
constexpr size_t kSectorsPerTrack = 0x18;  // 16-bit
constexpr size_t kHeads = 0x1A;            // 16-bit
constexpr size_t kHiddenSectors = 0x1C;    // 32-bit
constexpr size_t kTotalSectors32 = 0x20;   // 32-bit
constexpr size_t kDriveNumber = 0x24;
constexpr size_t kExtendedSignature = 0x26;
constexpr size_t kSerialNumber = 0x27;    // 32-bit
constexpr size_t kVolumeLabel = 0x2B;     // 11 bytes, blank-padded
constexpr size_t kFileSystemType = 0x36;  // 8 bytes
constexpr size_t kBootCode = 0x3E;
constexpr size_t kSignature = 0x1FE;  // 16-bit
constexpr uint8_t kExtendedSignatureValue = 0x29;
constexpr uint16_t kSignatureValue = 0xAA55;
constexpr size_t kLabelLength = 11;
constexpr size_t kOemNameLength = 8;
constexpr size_t kFileSystemTypeLength = 8;

}  // namespace frx::platform::boot
