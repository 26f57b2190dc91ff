// The DOS services of the emulated PC over mounted volumes and the console:
// drive letters, per-drive current directories, DOS path resolution, 8.3
// searches, handles, and the configured system answers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/diet/resident_compressor.h"
#include "platform/dos.h"
#include "platform/volume.h"

namespace frx::platform {

// The system answers that settings decide.
struct DosConfig {
  uint16_t trueVersion = 0x0616;      // major in the high byte: 6.22
  uint16_t reportedVersion = 0x0616;  // what function 30h reports
  char switchChar = '/';
  CountryRecord country{};
  bool countryAvailable = true;
  std::map<std::string, std::string> environment;  // the DOS environment
  std::string commandTail;                         // leading blank included
  std::string programPath;                         // e.g. Z:\FRX.EXE
  uint16_t parentPsp = 0x1000;
  uint8_t lastDrive = 26;               // LASTDRIVE count
  std::function<DosDate()> today;       // the clock; without one, 1 January 1980
  DietState diet = DietState::kAbsent;  // the resident compressor at start
  // Takes the break (Ctrl-C, Ctrl-Break or an interrupt signal) that came
  // since the last call: its signal number, 0 for none. Without one, none.
  std::function<int()> takeBreak;
};

// Runs a program named by its full DOS path with a command tail.
using ExecHandler = std::function<DosError(const std::string& program, const std::string& tail,
                                           uint16_t& exit_code)>;

class EmulatedDos : public Dos {
 public:
  EmulatedDos(DosConfig config, Console& console);
  ~EmulatedDos() override;

  // Puts a volume behind a drive letter ('A'..'Z').
  void Mount(char letter, std::unique_ptr<Volume> volume, bool removable);
  // Sets the current drive and that drive's current directory.
  void SetCurrent(char letter, const VolumePath& directory);
  void SetExecHandler(ExecHandler handler);
  // The volume behind a letter, or nullptr.
  Volume* VolumeAt(char letter);
  // The host path behind a DOS path on a directory drive; empty when the
  // path is on no drive or on a drive without host files.
  std::string HostPath(const std::string& dos_path);

  // Dos (see platform/dos.h for what each answers).
  uint16_t GetVersion() override;
  uint16_t GetTrueVersion() override;
  char GetSwitchChar() override;
  bool GetCountryInfo(CountryRecord& record) override;
  DosDate GetDate() override;
  std::string GetEnvironment(const std::string& name) override;
  std::string GetCommandTail() override;
  std::string GetProgramPath() override;
  uint16_t GetParentPsp() override;
  DosError Exec(const std::string& program, const std::string& tail, uint16_t& exit_code) override;
  bool InputStatus() override;
  uint8_t ReadKey() override;
  void Idle() override;
  std::string ReadLine(size_t max_length) override;
  uint8_t GetCurrentDrive() override;
  uint8_t SelectDrive(uint8_t drive) override;
  DosError GetCurrentDirectory(uint8_t drive, std::string& directory) override;
  DosError ChangeDirectory(const std::string& path) override;
  DosError MakeDirectory(const std::string& path) override;
  DosError RemoveDirectory(const std::string& path) override;
  DosError TrueName(const std::string& path, std::string& result) override;
  DosError IoctlRemovable(uint8_t drive, uint8_t& answer) override;
  DosError IoctlDeviceInfo(uint16_t handle, uint16_t& info) override;
  DosError GetDiskFree(uint8_t drive, DiskFree& free) override;
  bool GetDriveParameterBlock(uint8_t drive, std::vector<uint8_t>& block) override;
  DosError FindFirst(const std::string& pattern, uint16_t attribute_mask,
                     FindRecord& record) override;
  DosError FindNext(FindRecord& record) override;
  DosError Open(const std::string& path, uint8_t mode, uint16_t& handle) override;
  DosError Create(const std::string& path, uint8_t attributes, uint16_t& handle) override;
  DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count, uint32_t& got) override;
  DosError Write(uint16_t handle, const uint8_t* buffer, uint32_t count,
                 uint32_t& written) override;
  DosError Seek(uint16_t handle, int64_t offset, uint8_t method, uint64_t& position) override;
  DosError NextData(uint16_t handle, uint64_t from, uint64_t& start, uint64_t& end) override;
  DosError WriteZeros(uint16_t handle, uint32_t count, uint32_t& written) override;
  DosError Close(uint16_t handle) override;
  DosError CloseUnfinished(uint16_t handle) override;
  DosError Abandon(uint16_t handle, bool& dropped) override;
  DosError CommitFile(uint16_t handle) override;
  DosError DiskReset() override;
  DosError CommitFiles(const std::vector<uint16_t>& handles) override;
  DosError GetFileDateTime(uint16_t handle, uint32_t& date_time) override;
  DosError SetFileDateTime(uint16_t handle, uint32_t date_time) override;
  DosError Delete(const std::string& path) override;
  DosError Rename(const std::string& from, const std::string& to) override;
  DosError GetAttributes(const std::string& path, uint16_t& attributes) override;
  DosError GetFileKey(const std::string& path, FileKey& key) override;
  DosError GetHandleKey(uint16_t handle, FileKey& key) override;
  DosError GetHostStamp(uint16_t handle, HostStamp& stamp) override;
  DosError SetAttributes(const std::string& path, uint16_t attributes) override;
  std::unique_ptr<MediumHold> HoldMedium(uint8_t drive) override;
  DosError FindVolumeLabel(uint8_t drive, std::string& label) override;
  DosError DeleteVolumeLabel(uint8_t drive) override;
  DosError CreateVolumeLabel(uint8_t drive, const std::string& label) override;
  AbsResult AbsoluteRead(const AbsRequest& request) override;
  AbsResult AbsoluteWrite(const AbsRequest& request) override;
  uint8_t DesqviewCheck() override;
  bool ConcurrentDosVersion(uint16_t& ax) override;
  void DietInstallCheck(uint16_t& ax, uint16_t& cx) override;
  uint8_t DietGetExpansion() override;
  void DietSetExpansion(uint8_t dl) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace frx::platform
