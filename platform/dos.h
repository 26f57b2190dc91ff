// DOS services (interrupt 21h and the absolute disk interrupts 25h/26h) as
// the program uses them. Results are DOS error numbers (0 = success) or the
// register values the program tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/country_record.h"
#include "platform/dos_error.h"
#include "platform/volume.h"

namespace frx::platform {

// The layer's position in a directory search (the DTA's reserved part).
class SearchState {
 public:
  virtual ~SearchState() = default;
};

// A directory search's found entry (the DTA).
struct FindRecord {
  uint8_t attributes = 0;
  uint32_t dateTime = 0;
  uint64_t size = 0;
  std::string name;  // 8.3, upper case
  HostStamp host;    // of the host file behind it, zero on other media
  std::shared_ptr<SearchState> state;
};

// Today's date as function 2Ah answers it.
struct DosDate {
  uint16_t year = 1980;   // CX
  uint8_t month = 1;      // DH, 1-12
  uint8_t day = 1;        // DL, 1-31
  uint8_t dayOfWeek = 2;  // AL, 0 = Sunday (1 January 1980 was a Tuesday)
};

// An absolute disk request (interrupts 25h and 26h).
struct AbsRequest {
  uint8_t drive = 0;        // 0 = A
  bool packetForm = false;  // CX = FFFFh with a 10-byte packet
  uint32_t firstSector = 0;
  uint16_t count = 0;
  uint8_t* buffer = nullptr;
};

// The outcome of an absolute disk request: carry and AL.
struct AbsResult {
  bool carry = false;
  uint8_t al = 0;  // the critical-error code when carry is set
};

// The origins of a seek (function 42h, AL).
namespace seek {
constexpr uint8_t kFromStart = 0;
constexpr uint8_t kFromPosition = 1;
constexpr uint8_t kFromEnd = 2;
}  // namespace seek

// Bits of the device information word (IOCTL 4400h). A file has bit 7
// clear (its low bits name the drive).
namespace device_info {
constexpr uint16_t kConsoleInput = 0x01;
constexpr uint16_t kConsoleOutput = 0x02;
constexpr uint16_t kIsDevice = 0x80;
}  // namespace device_info

constexpr uint16_t kStdIn = 0;
constexpr uint16_t kStdOut = 1;
constexpr uint16_t kStdErr = 2;

class Dos {
 public:
  virtual ~Dos() = default;

  // --- version and system values ---
  // Function 30h: AX with AL = major, AH = minor, as DOS reports it.
  virtual uint16_t GetVersion() = 0;
  // Function 3306h: BX with BL = major, BH = minor (the true version);
  // 0 when the DOS does not answer this call.
  virtual uint16_t GetTrueVersion() = 0;
  // Function 3700h: the switch character (DL).
  virtual char GetSwitchChar() = 0;
  // Function 38h with country code 0: fills the record (DOS 2 fills the
  // short form); false when DOS reports failure.
  virtual bool GetCountryInfo(CountryRecord& record) = 0;

  // Function 2Ah: today's date.
  virtual DosDate GetDate() = 0;

  // --- process ---
  // The environment variable's value, empty when it is not set.
  virtual std::string GetEnvironment(const std::string& name) = 0;
  // The command tail as DOS passes it (leading blank included).
  virtual std::string GetCommandTail() = 0;
  // The running program's own full DOS path (e.g. Z:\FRX.EXE).
  virtual std::string GetProgramPath() = 0;
  // The parent process segment recorded in the program's PSP (offset 16h).
  virtual uint16_t GetParentPsp() = 0;
  // Function 4B00h: runs a program with a command tail; exit_code gets its
  // exit status. 0, or the DOS error that kept it from starting.
  virtual DosError Exec(const std::string& program, const std::string& tail,
                        uint16_t& exit_code) = 0;

  // --- keys (standard input) ---
  // Function 0Bh: true when a character is waiting (also at end of input,
  // so that the next read can report it).
  virtual bool InputStatus() = 0;
  // Function 08h: the next key without echo; 0 introduces a scan code.
  // At end of input while a question waits, the layer ends the run cleanly
  // (a message on standard error, exit code 4) and does not return.
  virtual uint8_t ReadKey() = 0;
  // Interrupt 28h, the DOS idle call: the program waits for a key and gives
  // the processor back until one may have come or a short while has passed.
  virtual void Idle() = 0;
  // Function 0Ah: a line of at most max_length characters (no line end).
  // At end of input it ends the run as ReadKey does.
  virtual std::string ReadLine(size_t max_length) = 0;

  // --- drives and directories ---
  // Function 19h: the current drive, 0 = A.
  virtual uint8_t GetCurrentDrive() = 0;
  // Function 0Eh: selects a drive (0 = A) if it is valid; answers the number
  // of logical drives (AL).
  virtual uint8_t SelectDrive(uint8_t drive) = 0;
  // Function 47h: current directory of a drive (0 = current, 1 = A), without
  // drive and leading backslash ("" at the root).
  virtual DosError GetCurrentDirectory(uint8_t drive, std::string& directory) = 0;
  virtual DosError ChangeDirectory(const std::string& path) = 0;  // 3Bh
  virtual DosError MakeDirectory(const std::string& path) = 0;    // 39h
  virtual DosError RemoveDirectory(const std::string& path) = 0;  // 3Ah
  // Function 60h: the canonical full path (drive, root-based, upper case).
  virtual DosError TrueName(const std::string& path, std::string& result) = 0;
  // IOCTL 4408h (drive 0 = current, 1 = A): answer 0 removable, 1 fixed;
  // kInvalidDrive (0Fh) for a drive that is not there.
  virtual DosError IoctlRemovable(uint8_t drive, uint8_t& answer) = 0;
  // IOCTL 4400h: the device information word of an open handle (see
  // device_info); kInvalidHandle for a handle that is not open.
  virtual DosError IoctlDeviceInfo(uint16_t handle, uint16_t& info) = 0;
  // Function 36h (0 = current, 1 = A).
  virtual DosError GetDiskFree(uint8_t drive, DiskFree& free) = 0;
  // Function 32h: the drive parameter block in the layout of the true DOS
  // version (one-byte sectors-per-FAT below 4); false when DOS answers FFh.
  virtual bool GetDriveParameterBlock(uint8_t drive, std::vector<uint8_t>& block) = 0;

  // --- directory search ---
  // Functions 4Eh / 4Fh. kFileNotFound, kPathNotFound or kNoMoreFiles
  // where DOS gives them.
  virtual DosError FindFirst(const std::string& pattern, uint16_t attribute_mask,
                             FindRecord& record) = 0;
  virtual DosError FindNext(FindRecord& record) = 0;

  // --- files ---
  virtual DosError Open(const std::string& path, uint8_t mode, uint16_t& handle) = 0;  // 3Dh
  virtual DosError Create(const std::string& path, uint8_t attributes,
                          uint16_t& handle) = 0;  // 3Ch
  // Function 3Fh.
  virtual DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count, uint32_t& got) = 0;
  // Function 40h: written < count with result 0 means the disk is full;
  // count 0 truncates the file at the position. Handles 1 and 2 write to
  // the console, one call per message.
  virtual DosError Write(uint16_t handle, const uint8_t* buffer, uint32_t count,
                         uint32_t& written) = 0;
  // Function 42h: method is an origin of seek:: (start, position, end).
  virtual DosError Seek(uint16_t handle, int64_t offset, uint8_t method, uint64_t& position) = 0;
  // Where the data of an open file lies from a position on (no DOS
  // function: the host's own answer): start is from itself when data lies
  // there, else the end of the hole that lies there (a run the drive holds
  // no data for, which reads as zeros), which is the file's size when no
  // data follows; end is where the data from start ends (the next hole),
  // at or past the file's size when no hole follows. A drive that cannot
  // tell holes (a FAT image, a host file system without them) answers from
  // and UINT64_MAX: all data. The file's position does not move.
  // kInvalidHandle when the handle is not open.
  virtual DosError NextData(uint16_t handle, uint64_t from, uint64_t& start, uint64_t& end) = 0;
  // Writes count zero bytes at the position and moves it past them, as a
  // Write of as many zeros would: a drive that keeps holes leaves a hole
  // where the file has no data yet (the file is made as long as the zeros
  // reach), others write the zeros out (clusters taken). written < count
  // with result 0 means the disk is full.
  virtual DosError WriteZeros(uint16_t handle, uint32_t count, uint32_t& written) = 0;
  virtual DosError Close(uint16_t handle) = 0;  // 3Eh
  // Closes a file whose writing goes on later, opened again by its name
  // (no DOS function): as Close, but on a drive that writes files under a
  // name of their own until they are closed, the file of that name stays
  // as it was until the file is closed whole, and stands again once the
  // file is deleted instead; meanwhile the file is shown under its name.
  // kInvalidHandle when the handle is not open.
  virtual DosError CloseUnfinished(uint16_t handle) = 0;
  // Closes a file being written without keeping it: dropped is true when
  // the drive put nothing of it under its name (the name holds what it held
  // before), false when the file was closed as Close closes it and is still
  // to be deleted. kInvalidHandle when the handle is not open.
  virtual DosError Abandon(uint16_t handle, bool& dropped) = 0;
  // Function 68h: writes the file's data through to the medium, so that a
  // read that follows sees what the medium holds.
  virtual DosError CommitFile(uint16_t handle) = 0;
  // Function 0Dh: writes what every drive holds back (directory and FAT
  // sectors of the files written and closed) to its disk, as the program
  // does at the end of each writing phase and before it asks anything.
  // 0, or the first drive's error (what it held back stays pending).
  virtual DosError DiskReset() = 0;
  // CommitFile for the files open under the handles at once: each medium
  // they lie on is synced once for them all. 0 when every file's data is
  // on its medium; otherwise the first failure met (each file is committed
  // all the same), after which CommitFile tells which file it was.
  virtual DosError CommitFiles(const std::vector<uint16_t>& handles) = 0;
  virtual DosError GetFileDateTime(uint16_t handle, uint32_t& date_time) = 0;  // 5700h
  virtual DosError SetFileDateTime(uint16_t handle, uint32_t date_time) = 0;   // 5701h
  // The host stamp of an open file, as a directory search shows it for its
  // entry (zero on media without host files); kInvalidHandle when the
  // handle is not open.
  virtual DosError GetHostStamp(uint16_t handle, HostStamp& stamp) = 0;
  virtual DosError Delete(const std::string& path) = 0;                               // 41h
  virtual DosError Rename(const std::string& from, const std::string& to) = 0;        // 56h
  virtual DosError GetAttributes(const std::string& path, uint16_t& attributes) = 0;  // 4300h
  // The identity of the file a path names, the same through every drive
  // letter and name that reaches it; kFileNotFound / kPathNotFound when
  // there is none.
  virtual DosError GetFileKey(const std::string& path, FileKey& key) = 0;
  // The identity of an open file, as GetFileKey of its name answers it,
  // told by the file itself where its medium can (no look at the drive):
  // kInvalidHandle when the handle is not open, kInvalidFunction when the
  // medium cannot tell it from the handle (ask GetFileKey).
  virtual DosError GetHandleKey(uint16_t handle, FileKey& key) = 0;
  virtual DosError SetAttributes(const std::string& path, uint16_t attributes) = 0;  // 4301h
  // A hold on the medium in a drive (1 = A) now, asked again once a format
  // program has run: its Fate answers kInDrive (the same medium is still
  // there), kTakenOut (it was taken out whole: what it held is safe),
  // kGone (it no longer exists: what it held is lost) or kUnknown (the
  // drive cannot tell; also for a drive that is not there). Never null.
  virtual std::unique_ptr<MediumHold> HoldMedium(uint8_t drive) = 0;

  // --- volume labels through the FCB functions (11h, 13h, 16h) ---
  // drive 0 = current, 1 = A. kNoMoreFiles when the drive has no label.
  virtual DosError FindVolumeLabel(uint8_t drive, std::string& label) = 0;
  virtual DosError DeleteVolumeLabel(uint8_t drive) = 0;
  virtual DosError CreateVolumeLabel(uint8_t drive, const std::string& label) = 0;

  // --- absolute disk access (interrupts 25h and 26h) ---
  virtual AbsResult AbsoluteRead(const AbsRequest& request) = 0;
  virtual AbsResult AbsoluteWrite(const AbsRequest& request) = 0;

  // --- multitasker checks through interrupt 21h ---
  // AX 2B01h, CX 4445h, DX 5351h: AL as returned (FFh without DESQview).
  virtual uint8_t DesqviewCheck() = 0;
  // AX 4451h with carry set: false when carry comes back set; ax gets AX.
  virtual bool ConcurrentDosVersion(uint16_t& ax) = 0;

  // --- the resident file compressor (interrupt 21h with BX 899Dh) ---
  // AX 37D0h with CX 0, its installation check: ax and cx get AX and CX
  // after the call (AX 0 and CX 899Dh when it is loaded).
  virtual void DietInstallCheck(uint16_t& ax, uint16_t& cx) = 0;
  // AX 37D2h: DL after the call, 0 while its automatic expansion is on.
  virtual uint8_t DietGetExpansion() = 0;
  // AX 37D3h with DL: 0 switches the automatic expansion on, 1 off.
  virtual void DietSetExpansion(uint8_t dl) = 0;
};

// Convenience for one console message (one DOS write).
inline void WriteText(Dos& dos, uint16_t handle, const std::string& text) {
  uint32_t written = 0;
  dos.Write(handle, reinterpret_cast<const uint8_t*>(text.data()),
            static_cast<uint32_t>(text.size()), written);
}

}  // namespace frx::platform
