// On-disk layout of FAT12/FAT16 media: boot record fields, FAT entry
// values, directory entry fields, and the little-endian byte helpers every
// field goes through. Also the conversions between DOS names and the
// 11-byte directory form.
#pragma once

#include <cstdint>
#include <string>

#include "platform/boot_record.h"
#include "platform/byte_order.h"

namespace frx::platform::fat {

// The little-endian helpers, under the names the FAT code uses.
using platform::Get16;
using platform::Get32;
using platform::Put16;
using platform::Put32;

// The boot record's fields, under the name the FAT code uses.
namespace boot = platform::boot;

// --- the master boot record of a partitioned disk ---
namespace mbr {
constexpr uint32_t kSectorSize = 512;  // the unit of its sector numbers
constexpr size_t kTable = 0x1BE;
constexpr size_t kEntrySize = 16;
constexpr size_t kEntryCount = 4;
constexpr size_t kStatus = 0x00;       // in an entry: 00h, or 80h for the boot partition
constexpr size_t kType = 0x04;         // in an entry: the partition type
constexpr size_t kFirstSector = 0x08;  // in an entry: 32-bit
constexpr size_t kSectorCount = 0x0C;  // in an entry: 32-bit
constexpr size_t kSignature = 0x1FE;   // 16-bit
constexpr uint16_t kSignatureValue = 0xAA55;
constexpr uint8_t kBootable = 0x80;
constexpr uint8_t kEmpty = 0x00;
// The types of FAT12 and FAT16 partitions: FAT12, FAT16 under 32 MB,
// FAT16, FAT16 addressed by LBA.
constexpr uint8_t kFatTypes[] = {0x01, 0x04, 0x06, 0x0E};
}  // namespace mbr

// --- FAT entries ---
constexpr uint32_t kFirstCluster = 2;
constexpr uint32_t kMaxFat12Clusters = 4084;   // fewer than 4085 clusters: FAT12
constexpr uint32_t kMaxFat16Clusters = 65524;  // fewer than 65525 clusters: FAT16
constexpr uint16_t kFreeCluster = 0;
// A FAT12 entry is 12 bits at byte offset n + n/2: an even cluster's in the
// low bits of that 16-bit word, an odd cluster's in the high 12 bits.
constexpr uint16_t kFat12EntryMask = 0x0FFF;
constexpr unsigned kFat12OddShift = 4;
constexpr uint16_t kFat12EndMin = 0xFF8;
constexpr uint16_t kFat12End = 0xFFF;
constexpr uint16_t kFat16EndMin = 0xFFF8;
constexpr uint16_t kFat16End = 0xFFFF;
constexpr uint16_t kFat12Reserved1 = 0xFFF;  // FAT entry 1 of a fresh FAT12
constexpr uint16_t kFat12MediaHigh = 0xF00;  // FAT entry 0: media byte | F00h

// --- directory entries ---
namespace dirent {
constexpr size_t kSize = 32;
constexpr size_t kName = 0x00;  // 8 + 3 bytes, blank-padded
constexpr size_t kNameLength = 11;
constexpr size_t kBaseLength = 8;
constexpr size_t kExtLength = 3;
constexpr size_t kAttributes = 0x0B;
constexpr size_t kCreateTenths = 0x0D;  // 10 ms units beyond the 2-second creation time
constexpr size_t kCreateTime = 0x0E;    // 16-bit
constexpr size_t kCreateDate = 0x10;    // 16-bit
constexpr size_t kAccessDate = 0x12;    // 16-bit
constexpr size_t kWriteTime = 0x16;     // 16-bit
constexpr size_t kWriteDate = 0x18;     // 16-bit
constexpr size_t kFirstCluster = 0x1A;  // 16-bit
constexpr size_t kFileSize = 0x1C;      // 32-bit
constexpr uint8_t kEndMarker = 0x00;    // first name byte: this and all later slots unused
constexpr uint8_t kDeletedMarker = 0xE5;
constexpr uint8_t kEscapedE5 = 0x05;  // first name byte standing for E5h
constexpr uint8_t kLongNameAttributes = 0x0F;
// A long-name entry: its checksum of the short name it belongs to.
constexpr size_t kLongNameChecksum = 0x0D;
// In a long-name entry's first byte: the name's last part (stored first).
constexpr uint8_t kLongNameLastFlag = 0x40;
}  // namespace dirent

// 11-byte directory name of "." and "..".
inline const char* DotName() { return ".          "; }
inline const char* DotDotName() { return "..         "; }

// The 11-byte directory form of an 8.3 name ("README.TXT" ->
// "README  TXT"); false when the name is not a valid 8.3 name.
bool ToDirName(const std::string& name, std::string& dir_name);
// The name DOS shows for an 11-byte directory name ("README.TXT").
std::string FromDirName(const uint8_t* dir_name);
// The checksum long-name entries carry of their short entry's name.
uint8_t ShortNameChecksum(const uint8_t* dir_name);

// The label and serial number the boot record holds behind the extended
// boot signature.
struct BootIdentity {
  bool present = false;  // extended signature 29h found
  uint32_t serial = 0;
  std::string label;  // the 11 bytes as stored
};
BootIdentity ReadBootIdentity(const uint8_t* sector);
// Writes serial and label (padded with blanks to 11) and the signature.
void WriteBootIdentity(uint8_t* sector, uint32_t serial, const std::string& label);

}  // namespace frx::platform::fat
