/*
 * Turns raw DOS and interrupt answers into plain values, with failure shown as 0, an empty record
 * or an error number. DosVersion steers much of the rest: it gates the drive table, tells
 * GetDiskParams which block layout it has, and helps choose the request form for absolute sector
 * access. TextTell and TextSeek convert between DOS's file pointer, which stands at the end of the
 * loaded buffer, and the reader's place inside that buffer.
 */
#include "support/dos_services.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "platform/drive_parameter_block.h"

namespace frx {

namespace {

// The block is read in the DOS 4 layout; it is long enough once it holds
// the sectors-per-FAT count.
constexpr size_t kDpbMinimumSize = platform::dpb::kSectorsPerFat + 1;

constexpr uint16_t kShellQueryPrimary = 0xD44D;
constexpr uint16_t kShellAnswerPrimary = 0x44DD;
constexpr uint16_t kShellQuerySecondary = 0xE44D;
constexpr uint16_t kShellAnswerSecondary = 0x44EE;
constexpr uint8_t kMultiplexInterrupt = 0x2F;
constexpr uint8_t kIretOpcode = 0xCF;

constexpr uint32_t kClassicSectorLimit = 65534;
constexpr uint8_t kIoctlRemovable = 0;
constexpr uint8_t kIoctlFixed = 1;
constexpr int kDriveCount = 26;

uint8_t Major(uint16_t version) { return static_cast<uint8_t>(version >> 8); }

bool UsesPacketForm(uint16_t version, uint32_t first_sector, const DiskParams& params) {
  // Major versions 4 to 9 alone may use the packet form; 10 and later go back to the classic one.
  if (Major(version) < 4 || Major(version) > 9) return false;
  // Widened before multiplying, since 4 * 20480 = 81920 would not fit in 16 bits. A drive without
  // parameters gives 0, which leaves the choice to first_sector.
  uint32_t sectors = static_cast<uint32_t>(params.SectorsPerCluster) * params.ClusterCount;
  return first_sector > kClassicSectorLimit || sectors > kClassicSectorLimit;
}

uint16_t AbsAccess(platform::Dos& dos, bool write, uint8_t drive, uint32_t first_sector,
                   uint8_t* buffer, uint16_t count) {
  // Absolute access counts drives from 0 = A but GetDiskParams from 1 = A; without the + 1, drive
  // A would be taken as the current drive.
  DiskParams params = GetDiskParams(dos, static_cast<uint8_t>(drive + 1));
  platform::AbsRequest request;
  request.drive = drive;
  request.packetForm = UsesPacketForm(DosVersion(dos), first_sector, params);
  request.firstSector = first_sector;
  request.count = count;
  request.buffer = buffer;
  // The classic form carries a 16-bit sector number; a sector beyond it
  // would be some other sector, so it is refused as not found.
  if (!request.packetForm && first_sector > 0xFFFF) {
    return kCriticalErrorBase + platform::critical_error::kSectorNotFound;
  }
  platform::AbsResult result = write ? dos.AbsoluteWrite(request) : dos.AbsoluteRead(request);
  // The carry decides, not the code: write protect is code 0 and must still come back as 150.
  return result.carry ? static_cast<uint16_t>(kCriticalErrorBase + result.al) : 0;
}

uint16_t ShellPsp(platform::Interrupts& interrupts, uint16_t query, uint16_t answer) {
  // Checked first, because an interrupt must not be raised through a null vector.
  if (!VectorInstalled(interrupts, kMultiplexInterrupt)) return 0;
  platform::MuxRegisters in;
  in.ax = query;
  in.bx = 0;
  platform::MuxRegisters out = interrupts.Multiplex(in);
  return out.ax == answer ? out.cx : 0;
}

bool OpenForInput(TextFile& file) {
  if (file.Mode() == TextMode::Input) return true;
  file.SetResult(kFileNotOpenForInput);
  return false;
}

}  // namespace

uint16_t DosVersion(platform::Dos& dos) {
  uint16_t bx = dos.GetTrueVersion();
  // Both DOS calls return the major version in the low byte, so the bytes are swapped: 1606h
  // becomes 0616h. A BX of 0 means the true-version call is not supported, and the ordinary one is
  // used.
  if (bx != 0) return static_cast<uint16_t>((bx & 0xFF) << 8 | bx >> 8);
  uint16_t ax = dos.GetVersion();
  return static_cast<uint16_t>((ax & 0xFF) << 8 | ax >> 8);
}

void ReadSwitchChar(platform::Dos& dos, RunValues& values, DriveTable& drives) {
  values.SwitchChar = dos.GetSwitchChar();
  // This discards earlier drive entries, so BuildDriveTable has to come after this call, not
  // before.
  drives.Clear();
}

void BuildDriveTable(platform::Dos& dos, DriveTable& drives) {
  drives.Clear();
  // Selecting the drive that is already current changes nothing but makes DOS report the number of
  // drives.
  uint8_t count = dos.SelectDrive(dos.GetCurrentDrive());
  if (DosVersion(dos) < kDosVersion3) return;
  // The count may exceed 26, but the table ends at index 26.
  for (int drive = 1; drive <= std::min<int>(count, kDriveCount); ++drive) {
    // Starts as a value that means neither removable nor fixed, so an answer left unset is
    // rejected below.
    uint8_t answer = 0xFF;
    // A failed query is an invalid drive whatever its error number.
    if (dos.IoctlRemovable(static_cast<uint8_t>(drive), answer) != 0) continue;
    if (answer != kIoctlRemovable && answer != kIoctlFixed) continue;
    drives[drive].Valid = true;
    drives[drive].Removable = answer == kIoctlRemovable;
  }
}

DiskParams GetDiskParams(platform::Dos& dos, uint8_t drive) {
  DiskParams params;
  std::vector<uint8_t> block;
  if (!dos.GetDriveParameterBlock(drive, block) || block.size() < kDpbMinimumSize) {
    return params;
  }
  if (!platform::dpb::WordFatCount(Major(DosVersion(dos)))) {
    // The older layout has a one-byte sectors-per-FAT count. A zero high byte after it moves the
    // later fields to their DOS 4 offsets.
    block.insert(block.begin() + platform::dpb::kSectorsPerFat + 1, 0);
  }
  params.Valid = true;
  params.BytesPerSector = platform::Get16(block.data() + platform::dpb::kBytesPerSector);
  // The block holds the highest sector index within a cluster, counted from 0, so the size is one
  // more.
  params.SectorsPerCluster =
      static_cast<uint16_t>(block[platform::dpb::kHighestSectorInCluster] + 1);
  // Clusters are numbered from 2, so a highest number of 2848 means 2847 clusters.
  params.ClusterCount =
      static_cast<uint16_t>(platform::Get16(block.data() + platform::dpb::kHighestCluster) - 1);
  // Moved last, because the fields above are read out of block.
  params.Block = std::move(block);
  return params;
}

uint16_t AbsRead(platform::Dos& dos, uint8_t drive, uint32_t first_sector, uint8_t* buffer,
                 uint16_t count) {
  return AbsAccess(dos, false, drive, first_sector, buffer, count);
}

uint16_t AbsWrite(platform::Dos& dos, uint8_t drive, uint32_t first_sector, uint8_t* buffer,
                  uint16_t count) {
  return AbsAccess(dos, true, drive, first_sector, buffer, count);
}

bool VectorInstalled(platform::Interrupts& interrupts, uint8_t number) {
  platform::VectorTarget target = interrupts.ReadVector(number);
  return target.farPointer != 0 && target.firstByte != kIretOpcode;
}

uint16_t ShellPspPrimary(platform::Interrupts& interrupts) {
  return ShellPsp(interrupts, kShellQueryPrimary, kShellAnswerPrimary);
}

uint16_t ShellPspSecondary(platform::Interrupts& interrupts) {
  return ShellPsp(interrupts, kShellQuerySecondary, kShellAnswerSecondary);
}

uint32_t TextTell(TextFile& file) {
  if (!OpenForInput(file)) return 0;
  uint64_t position = 0;
  // A seek of 0 from the current position moves nothing and reports where DOS stands.
  platform::DosError error =
      file.dos().Seek(file.Handle(), 0, platform::seek::kFromPosition, position);
  if (error != 0) {
    file.SetResult(error);
    return 0;
  }
  if (file.Loaded() == 0) return static_cast<uint32_t>(position);
  // With 16 bytes loaded, DOS at 16 and 10 bytes consumed, the answer is 16 - 16 + 10 = 10.
  return static_cast<uint32_t>(position - file.Loaded() + file.Index());
}

void TextSeek(TextFile& file, uint32_t offset) {
  if (!OpenForInput(file)) return;
  uint64_t end = file.DosPosition();
  uint64_t start = end - file.Loaded();
  // The end counts as inside: the index then equals the loaded length and nothing in the buffer is
  // left unread.
  if (start <= offset && offset <= end) {
    file.SetIndex(static_cast<uint32_t>(offset - start));
    return;
  }
  uint64_t position = 0;
  platform::DosError error =
      file.dos().Seek(file.Handle(), offset, platform::seek::kFromStart, position);
  if (error != 0) {
    file.SetResult(error);
    return;
  }
  // The file is told where DOS really went, even if that is not the requested offset, before the
  // mismatch is reported.
  file.SeekDone(position);
  if (position != offset) file.SetResult(kDiskReadError);
}

}  // namespace frx
