// DOS error numbers as the machine layer answers them, and the critical-error
// codes of the absolute disk interrupts.
#pragma once

#include <cstdint>

namespace frx::platform {

// 0 is success; any other value is a DOS extended error number.
using DosError = uint16_t;

namespace dos_error {
constexpr DosError kNone = 0;
constexpr DosError kInvalidFunction = 1;
constexpr DosError kFileNotFound = 2;
constexpr DosError kPathNotFound = 3;
constexpr DosError kTooManyOpenFiles = 4;
constexpr DosError kAccessDenied = 5;
constexpr DosError kInvalidHandle = 6;
constexpr DosError kInsufficientMemory = 8;
constexpr DosError kInvalidAccessCode = 12;
constexpr DosError kInvalidData = 13;
constexpr DosError kInvalidDrive = 15;
constexpr DosError kCurrentDirectory = 16;
constexpr DosError kNotSameDevice = 17;
constexpr DosError kNoMoreFiles = 18;
constexpr DosError kWriteProtected = 19;
constexpr DosError kDriveNotReady = 21;
constexpr DosError kCrcError = 23;
constexpr DosError kSeekError = 25;
constexpr DosError kSectorNotFound = 27;
constexpr DosError kWriteFault = 29;
constexpr DosError kReadFault = 30;
constexpr DosError kGeneralFailure = 31;
constexpr DosError kSharingViolation = 32;
constexpr DosError kHandleDiskFull = 39;
constexpr DosError kFileExists = 80;
constexpr DosError kCannotMakeDirectory = 82;
constexpr DosError kInvalidParameter = 87;
}  // namespace dos_error

// Critical-error codes (what interrupts 25h/26h leave in AL on carry).
namespace critical_error {
constexpr uint8_t kWriteProtect = 0x00;
constexpr uint8_t kUnknownUnit = 0x01;
constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kCrc = 0x04;
constexpr uint8_t kSeek = 0x06;
constexpr uint8_t kUnknownMedia = 0x07;
constexpr uint8_t kSectorNotFound = 0x08;
constexpr uint8_t kWriteFault = 0x0A;
constexpr uint8_t kReadFault = 0x0B;
constexpr uint8_t kGeneralFailure = 0x0C;
constexpr uint8_t kInvalidDiskChange = 0x0F;
}  // namespace critical_error

}  // namespace frx::platform
