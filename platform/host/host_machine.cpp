#include "platform/host/host_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <stdexcept>

#include "platform/console/terminal.h"
#include "platform/dos/country_table.h"
#include "platform/dos/emulated_dos.h"
#include "platform/fat/fat_volume.h"
#include "platform/host/block_device.h"
#include "platform/host/device_keys.h"
#include "platform/host/ending_signals.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_interrupts.h"
#include "platform/host/host_runtime.h"
#include "platform/host/series_drives.h"
#include "platform/host/series_keys.h"
#include "platform/host/settings.h"
#include "platform/host/tools_volume.h"
#include "platform/process.h"

namespace frx::platform {
namespace {

std::string CurrentHostDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) {
    throw std::runtime_error("cannot read the current directory (was it removed?)");
  }
  return buffer;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (a.empty() || b.empty() || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) {
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The length of root when it holds directory (itself included), else 0.
size_t HoldingPrefix(const std::string& root, const std::string& directory) {
  if (root == "/") return 1;
  if (directory == root) return root.size();
  bool holds = directory.compare(0, root.size(), root) == 0 && directory.size() > root.size() &&
               directory[root.size()] == '/';
  return holds ? root.size() : 0;
}

std::vector<std::string> SplitHostPath(const std::string& relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    if (slash > start) parts.push_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The DOS directory of a volume whose host path is root/relative, component
// by component under each one's 8.3 name or alias; as deep as it can follow.
VolumePath DosDirectoryOf(Volume& volume, const std::string& root, const std::string& relative) {
  VolumePath dir;
  std::string host = root;
  for (const std::string& component : SplitHostPath(relative)) {
    host += (host == "/" ? "" : "/") + component;
    std::vector<DirEntryInfo> entries;
    if (volume.List(dir, entries) != dos_error::kNone) break;
    bool found = false;
    for (const DirEntryInfo& entry : entries) {
      if (!(entry.attributes & attr::kDirectory) || entry.name == "." || entry.name == "..") {
        continue;
      }
      VolumePath candidate = dir;
      candidate.push_back(entry.name);
      if (SameFile(volume.HostPath(candidate), host)) {
        dir = std::move(candidate);
        found = true;
        break;
      }
    }
    if (!found) break;
  }
  return dir;
}

struct Location {
  char letter = 'C';
  VolumePath directory;
};

// The mapped directory drive holding the host's current directory (the
// deepest), at that directory; otherwise the root of C:, which is always
// mapped.
Location CurrentLocation(const MachineSettings& settings, EmulatedDos& dos,
                         const std::string& cwd) {
  int best = -1;
  size_t best_length = 0;
  for (size_t i = 0; i < settings.drives.size(); ++i) {
    const DriveSetting& drive = settings.drives[i];
    if (drive.kind != DriveKind::kDirectory) continue;
    size_t length = HoldingPrefix(drive.hostPath, cwd);
    if (length > best_length) {
      best = static_cast<int>(i);
      best_length = length;
    }
  }
  Location location;
  if (best >= 0) {
    location.letter = static_cast<char>('A' + best);
    const std::string& root = settings.drives[static_cast<size_t>(best)].hostPath;
    Volume* volume = dos.VolumeAt(location.letter);
    if (volume != nullptr) {
      location.directory =
          DosDirectoryOf(*volume, root, cwd.substr(std::min(cwd.size(), root.size())));
    }
    return location;
  }
  return location;
}

DosConfig MakeDosConfig(const MachineSettings& settings, const Environment& host,
                        const std::vector<std::string>& arguments) {
  DosConfig config;
  config.trueVersion = settings.dosVersion;
  config.reportedVersion = settings.dosVersion;
  config.switchChar = settings.switchChar;
  config.country = CountryInfo(settings.country).value_or(CountryRecord{});
  config.countryAvailable = CountryInfo(settings.country).has_value();
  config.environment = DosEnvironment(host, settings.dosPath);
  config.commandTail = BuildCommandTail(arguments);
  config.programPath = std::string(1, settings.toolsLetter) + ":\\" + kProgramName;
  config.lastDrive = 26;
  config.today = DosToday;
  config.diet = settings.diet;
  return config;
}

// An image drive, its image locked for the run from the start: an image
// that another run or a disk-image tool holds refuses the start before
// anything is written.
// A block device is let go of while the program waits for a key.
std::unique_ptr<Volume> ClaimedImage(const std::string& path, int partition, DeviceKeys& keys) {
  auto volume = std::make_unique<FatImageVolume>(path, nullptr, partition);
  struct stat st {};
  const bool device = ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  if (volume->CheckMedium() == dos_error::kSharingViolation) {
    if (device)
      throw std::runtime_error("the device " + path + " " + WhyDeviceIsBusy(path) +
                               "; nothing was written");
    throw std::runtime_error("the image " + path +
                             " is in use by another program (it is locked); nothing was written");
  }
  if (device) keys.Watch(*volume);
  return volume;
}

void MountDrives(const MachineSettings& settings, SeriesDrives& series, DeviceKeys& keys,
                 EmulatedDos& dos) {
  for (size_t i = 0; i < settings.drives.size(); ++i) {
    const DriveSetting& drive = settings.drives[i];
    char letter = static_cast<char>('A' + i);
    switch (drive.kind) {
      case DriveKind::kNone:
        break;
      case DriveKind::kDirectory:
        dos.Mount(letter, MakeDirectoryVolume(drive.hostPath), drive.removable);
        break;
      case DriveKind::kImage:
      case DriveKind::kNoDisk:
        dos.Mount(letter, ClaimedImage(drive.hostPath, drive.partition, keys), drive.removable);
        break;
      case DriveKind::kSeries:
        dos.Mount(letter, series.Take(letter), drive.removable);
        break;
    }
  }
  dos.Mount(settings.toolsLetter, MakeToolsVolume(settings.toolsHome), false);
}

}  // namespace

struct HostMachine::Parts {
  MachineSettings settings;
  std::unique_ptr<SeriesDrives> series;
  std::unique_ptr<Terminal> terminal;
  std::unique_ptr<SeriesKeys> keys;
  std::unique_ptr<DeviceKeys> deviceKeys;
  std::unique_ptr<EmulatedDos> dos;
  std::unique_ptr<HostRuntime> runtime;
  HostInterrupts interrupts;
  std::unique_ptr<Machine> machine;
  bool shutDown = false;
};

HostMachine::HostMachine(const std::vector<std::string>& arguments, char** environment)
    : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  Environment host = EnvironmentFromArray(environment);
  std::string cwd = CurrentHostDirectory();
  p.settings = ReadSettings(host, cwd);
  // Everything that can refuse the start is checked before the terminal
  // changes mode.
  DosConfig config = MakeDosConfig(p.settings, host, arguments);
  p.series = std::make_unique<SeriesDrives>(p.settings);

  TerminalOptions options;
  options.columns = p.settings.screenColumns;
  options.rows = p.settings.screenRows;
  options.dumpPath = p.settings.screenDump;
  p.terminal = std::make_unique<Terminal>(options);

  // An interrupt signal ends the run as the quit path does, at the next
  // DOS call, so that no half-written file is left looking complete.
  config.takeBreak = TakeInterrupt;
  DeferInterrupts();
  p.keys = std::make_unique<SeriesKeys>(*p.terminal, *p.terminal, p.series->drives(),
                                        p.settings.series.automatic);
  p.deviceKeys = std::make_unique<DeviceKeys>(*p.keys);
  p.dos = std::make_unique<EmulatedDos>(std::move(config), *p.deviceKeys);
  MountDrives(p.settings, *p.series, *p.deviceKeys, *p.dos);
  Location location = CurrentLocation(p.settings, *p.dos, cwd);
  p.dos->SetCurrent(location.letter, location.directory);

  // The DOS hands over the program's full path (e.g. Z:\FORMAT.COM).
  char tools = p.settings.toolsLetter;
  std::string programs = ProgramsDirectory();
  // A child gets the terminal as it was found (echo, line input); the raw
  // key mode comes back with the next key read.
  Terminal* terminal = p.terminal.get();
  const SeriesDrives* series = p.series.get();
  const auto removable = host.find("FRX_REMOVABLE");
  const std::optional<std::string> removable_letters =
      removable == host.end() ? std::nullopt : std::optional<std::string>(removable->second);
  p.dos->SetExecHandler(
      [tools, programs, terminal, series, removable_letters](
          const std::string& program, const std::string& tail, uint16_t& exit_code) {
        terminal->Restore();
        const std::string* letters = removable_letters ? &*removable_letters : nullptr;
        return RunToolProgram(tools, program, tail, programs, exit_code,
                              series->FormatSettings(letters));
      });

  EmulatedDos* dos = p.dos.get();
  p.runtime = std::make_unique<HostRuntime>(
      p.settings.memory, [dos](const std::string& path) { return dos->HostPath(path); });
  p.machine = std::make_unique<Machine>(Machine{*p.dos, *p.terminal, p.interrupts, *p.runtime});
}

HostMachine::~HostMachine() { Shutdown(); }

Machine& HostMachine::machine() { return *parts_->machine; }

bool HostMachine::Shutdown() {
  Parts& p = *parts_;
  if (p.shutDown) return true;
  p.shutDown = true;
  // A hook that ends the process again must not keep the others from
  // running; each one is taken off before it runs.
  for (;;) {
    try {
      p.runtime->RunExitHooks();
      break;
    } catch (...) {
    }
  }
  const bool finished = p.series->Finish(*p.terminal);
  p.terminal->Restore();
  p.terminal->WriteDump();
  return finished;
}

int RunOnHost(const std::vector<std::string>& arguments, char** environment,
              const std::function<uint16_t(Machine&)>& program) {
  try {
    HostMachine host(arguments, environment);
    const uint16_t code = program(host.machine());
    // What the machine could not finish (a disk list asked for) is an error of the run.
    if (!host.Shutdown() && code == 0) return kErrorExitCode;
    return code;
  } catch (const ProcessExit& exit) {
    return exit.code;
  } catch (const std::exception& error) {
    const std::string line = std::string("FRX: ") + error.what() + "\r\n";
    const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    static_cast<void>(written);  // nothing more can be said without standard error
    return kErrorExitCode;
  }
}

}  // namespace frx::platform
