#include "driver/memory_env.h"

#include "support/dos_services.h"
#include "support/text.h"

namespace frx {

namespace {

constexpr uint16_t kDos3 = 0x0300;
constexpr uint8_t kMultiplexInterrupt = 0x2F;
const Text kSwapFileName = "FERRY.SWP";

// Multiplex functions of the Windows interface.
constexpr uint16_t kWindowsEnhancedCheck = 0x1600;
constexpr uint16_t kWindowsStandardCheck = 0x4680;
constexpr uint16_t kWindowsStartUp = 0x1605;
constexpr uint16_t kWindowsExit = 0x1606;

// AL of the enhanced-mode check: 00h and 02h mean no Windows; 80h is
// Windows 3.00 in enhanced mode, 01h and FFh Windows/386 2.x, 3 and up the
// version of a running enhanced-mode Windows.
constexpr uint8_t kNoWindows = 0x00;
constexpr uint8_t kNoWindowsEither = 0x02;

constexpr uint8_t kNoDesqview = 0xFF;
constexpr uint8_t kConcurrentDosFamily = 0x14;

const char kNeedsDos3[] = "Command requires DOS 3.x or higher";
const char kInvalidSwapPath[] = "Invalid swap path--invalid TEMP variable/no swap drive available";
const char kRemovableSwapDrive[] = "Swap drive cannot be removeable";

// The name and extension of a path (what follows its last "\" or ":").
Text NamePart(const Text& path) {
  size_t cut = path.find_last_of("\\:");
  return cut == Text::npos ? path : path.substr(cut + 1);
}

bool EndsWithSlash(const Text& directory) { return !directory.empty() && directory.back() == '\\'; }

}  // namespace

std::string ValidateSwapPath(platform::Dos& dos, const DriveTable& drives, uint16_t dos_version,
                             bool strict, OptionState& options) {
  if (dos_version < kDos3) return strict ? kNeedsDos3 : "";
  Text temp = dos.GetEnvironment("TEMP");
  const DriveEntry& driveC = drives[3];
  if (!temp.empty()) {
    options.swapDir = Cut(temp, kMaxPath);
  } else if (driveC.Valid && !driveC.Removable) {
    options.swapDir = "C:\\";
  }
  if (options.swapDir.empty()) return "";
  if (!DirExists(dos, options.swapDir)) return kInvalidSwapPath;
  // The file name is appended to the directory: a directory text too long
  // to take its backslash would put the file elsewhere under another name.
  // (An empty full path, one that cannot be expanded, fails the same way.)
  options.swapDir = DirWithSlash(options.swapDir);
  if (!EndsWithSlash(options.swapDir)) return kInvalidSwapPath;
  Text full = DirWithSlash(FullPath(dos, UpperCase(StripChar(options.swapDir, ' '))));
  if (!EndsWithSlash(full)) return kInvalidSwapPath;
  options.swapDir = Cut(full, kMaxPath);
  int drive = options.swapDir[0] - 'A' + 1;
  if (drive < 1 || drive > 26) return kInvalidSwapPath;
  options.swapDrive = static_cast<uint8_t>(drive);
  if (drives[drive].Removable) return kRemovableSwapDrive;
  return "";
}

void SetUpSwapFile(platform::Dos& dos, platform::Runtime& runtime, const OptionState& options) {
  Text unique = UniqueFileName(dos, options.swapDir + kSwapFileName);
  Text path = options.swapDir + NamePart(unique);
  if (options.swapSizeKB != 0) {
    runtime.SetUpSwapFile(path, static_cast<uint32_t>(options.swapSizeKB) * 1024);
  }
}

void CloseSwapFile(platform::Runtime& runtime) {
  uint16_t deleteFlag = 1;
  runtime.CloseSwapFile(deleteFlag);
}

void PretendWindows(platform::Dos& dos, platform::Interrupts& interrupts,
                    platform::Runtime& runtime) {
  if (DetectMultitasker(dos, interrupts)) return;
  platform::MuxRegisters startUp;
  startUp.ax = kWindowsStartUp;
  interrupts.Multiplex(startUp);
  runtime.AddExitHook([&interrupts] {
    platform::MuxRegisters exit;
    exit.ax = kWindowsExit;
    interrupts.Multiplex(exit);
  });
}

bool DetectMultitasker(platform::Dos& dos, platform::Interrupts& interrupts) {
  if (VectorInstalled(interrupts, kMultiplexInterrupt)) {
    platform::MuxRegisters query;
    query.ax = kWindowsEnhancedCheck;
    uint8_t al = static_cast<uint8_t>(interrupts.Multiplex(query).ax & 0xFF);
    if (al != kNoWindows && al != kNoWindowsEither) return true;
    query.ax = kWindowsStandardCheck;
    if (interrupts.Multiplex(query).ax == 0) return true;
  }
  if (dos.DesqviewCheck() != kNoDesqview) return true;
  uint16_t ax = 0;
  return dos.ConcurrentDosVersion(ax) && (ax >> 8) == kConcurrentDosFamily;
}

void ApplyNo386(platform::Dos& dos, platform::Runtime& runtime) {
  if (runtime.Is386() && !dos.GetEnvironment("NO386").empty()) runtime.RestrictTo286();
}

}  // namespace frx
