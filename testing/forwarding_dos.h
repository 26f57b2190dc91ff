// A DOS whose every call goes to an inner DOS. A test subclasses it and
// overrides the one call it wants to fail, answer otherwise or observe;
// everything else behaves as the inner DOS does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace frx::testing {

// Arguments go on unchanged and results come back as they are, so reference parameters are filled
// in by the inner DOS itself. A call that the inner DOS makes on itself stays there: an override
// in a subclass sees the calls made on the wrapper, not the ones behind it.
class ForwardingDos : public platform::Dos {
 public:
  // The inner DOS is borrowed, so it must outlive this object. Since the wrapper is itself a Dos,
  // wrappers can be stacked, each one overriding a different call.
  explicit ForwardingDos(platform::Dos& inner) : inner_(inner) {}

  // Reaches the inner DOS past whatever a subclass overrides. What is done through it goes
  // unnoticed here: HandleCountingDos does not count a file opened this way.
  platform::Dos& inner() { return inner_; }

  uint16_t GetVersion() override { return inner_.GetVersion(); }
  uint16_t GetTrueVersion() override { return inner_.GetTrueVersion(); }
  char GetSwitchChar() override { return inner_.GetSwitchChar(); }
  bool GetCountryInfo(platform::CountryRecord& record) override {
    return inner_.GetCountryInfo(record);
  }
  platform::DosDate GetDate() override { return inner_.GetDate(); }

  std::string GetEnvironment(const std::string& name) override {
    return inner_.GetEnvironment(name);
  }
  std::string GetCommandTail() override { return inner_.GetCommandTail(); }
  std::string GetProgramPath() override { return inner_.GetProgramPath(); }
  uint16_t GetParentPsp() override { return inner_.GetParentPsp(); }
  // The return value and exit_code are separate results. An override that returns an error without
  // forwarding leaves exit_code as the caller had it.
  platform::DosError Exec(const std::string& program, const std::string& tail,
                          uint16_t& exit_code) override {
    return inner_.Exec(program, tail, exit_code);
  }

  bool InputStatus() override { return inner_.InputStatus(); }
  uint8_t ReadKey() override { return inner_.ReadKey(); }
  void Idle() override { inner_.Idle(); }
  std::string ReadLine(size_t max_length) override { return inner_.ReadLine(max_length); }

  uint8_t GetCurrentDrive() override { return inner_.GetCurrentDrive(); }
  uint8_t SelectDrive(uint8_t drive) override { return inner_.SelectDrive(drive); }
  platform::DosError GetCurrentDirectory(uint8_t drive, std::string& directory) override {
    return inner_.GetCurrentDirectory(drive, directory);
  }
  platform::DosError ChangeDirectory(const std::string& path) override {
    return inner_.ChangeDirectory(path);
  }
  platform::DosError MakeDirectory(const std::string& path) override {
    return inner_.MakeDirectory(path);
  }
  platform::DosError RemoveDirectory(const std::string& path) override {
    return inner_.RemoveDirectory(path);
  }
  platform::DosError TrueName(const std::string& path, std::string& result) override {
    return inner_.TrueName(path, result);
  }
  platform::DosError IoctlRemovable(uint8_t drive, uint8_t& answer) override {
    return inner_.IoctlRemovable(drive, answer);
  }
  platform::DosError IoctlDeviceInfo(uint16_t handle, uint16_t& info) override {
    return inner_.IoctlDeviceInfo(handle, info);
  }
  platform::DosError GetDiskFree(uint8_t drive, platform::DiskFree& free) override {
    return inner_.GetDiskFree(drive, free);
  }
  bool GetDriveParameterBlock(uint8_t drive, std::vector<uint8_t>& block) override {
    return inner_.GetDriveParameterBlock(drive, block);
  }

  // Nothing of the search is kept here; FindFirst and FindNext are tied together only by the
  // record the caller holds. An override of one of them must leave a record that the other can go
  // on from.
  platform::DosError FindFirst(const std::string& pattern, uint16_t attribute_mask,
                               platform::FindRecord& record) override {
    return inner_.FindFirst(pattern, attribute_mask, record);
  }
  platform::DosError FindNext(platform::FindRecord& record) override {
    return inner_.FindNext(record);
  }

  // Handles are the inner DOS's own numbers, without translation, so a handle got here can also be
  // used on inner().
  platform::DosError Open(const std::string& path, uint8_t mode, uint16_t& handle) override {
    return inner_.Open(path, mode, handle);
  }
  platform::DosError Create(const std::string& path, uint8_t attributes,
                            uint16_t& handle) override {
    return inner_.Create(path, attributes, handle);
  }
  // The caller's buffer goes straight to the inner DOS. An override can force a short read by
  // passing on a smaller count, and got then tells the caller how much came.
  platform::DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count,
                          uint32_t& got) override {
    return inner_.Read(handle, buffer, count, got);
  }
  platform::DosError Write(uint16_t handle, const uint8_t* buffer, uint32_t count,
                           uint32_t& written) override {
    return inner_.Write(handle, buffer, count, written);
  }
  platform::DosError Seek(uint16_t handle, int64_t offset, uint8_t method,
                          uint64_t& position) override {
    return inner_.Seek(handle, offset, method, position);
  }
  platform::DosError NextData(uint16_t handle, uint64_t from, uint64_t& start,
                              uint64_t& end) override {
    return inner_.NextData(handle, from, start, end);
  }
  // Forwarded as a call of its own, not broken down into Write, so a subclass that overrides Write
  // alone does not see zeros written this way.
  platform::DosError WriteZeros(uint16_t handle, uint32_t count, uint32_t& written) override {
    return inner_.WriteZeros(handle, count, written);
  }
  platform::DosError Close(uint16_t handle) override { return inner_.Close(handle); }
  // This and Abandon let go of a handle without passing through Close here, so a subclass that
  // follows handles has to override all three, as HandleCountingDos does.
  platform::DosError CloseUnfinished(uint16_t handle) override {
    return inner_.CloseUnfinished(handle);
  }
  platform::DosError Abandon(uint16_t handle, bool& dropped) override {
    return inner_.Abandon(handle, dropped);
  }
  platform::DosError CommitFile(uint16_t handle) override { return inner_.CommitFile(handle); }
  platform::DosError DiskReset() override { return inner_.DiskReset(); }
  // The whole list goes to the inner DOS in one call. An override of CommitFile is not asked for
  // the single handles.
  platform::DosError CommitFiles(const std::vector<uint16_t>& handles) override {
    return inner_.CommitFiles(handles);
  }
  platform::DosError GetFileDateTime(uint16_t handle, uint32_t& date_time) override {
    return inner_.GetFileDateTime(handle, date_time);
  }
  platform::DosError SetFileDateTime(uint16_t handle, uint32_t date_time) override {
    return inner_.SetFileDateTime(handle, date_time);
  }
  platform::DosError Delete(const std::string& path) override { return inner_.Delete(path); }
  platform::DosError Rename(const std::string& from, const std::string& to) override {
    return inner_.Rename(from, to);
  }
  platform::DosError GetAttributes(const std::string& path, uint16_t& attributes) override {
    return inner_.GetAttributes(path, attributes);
  }
  platform::DosError GetHostStamp(uint16_t handle, platform::HostStamp& stamp) override {
    return inner_.GetHostStamp(handle, stamp);
  }
  platform::DosError GetFileKey(const std::string& path, platform::FileKey& key) override {
    return inner_.GetFileKey(path, key);
  }
  platform::DosError GetHandleKey(uint16_t handle, platform::FileKey& key) override {
    return inner_.GetHandleKey(handle, key);
  }
  platform::DosError SetAttributes(const std::string& path, uint16_t attributes) override {
    return inner_.SetAttributes(path, attributes);
  }
  // Ownership of the hold passes from the inner DOS through to the caller, and a null pointer
  // comes through as null.
  std::unique_ptr<platform::MediumHold> HoldMedium(uint8_t drive) override {
    return inner_.HoldMedium(drive);
  }

  platform::DosError FindVolumeLabel(uint8_t drive, std::string& label) override {
    return inner_.FindVolumeLabel(drive, label);
  }
  platform::DosError DeleteVolumeLabel(uint8_t drive) override {
    return inner_.DeleteVolumeLabel(drive);
  }
  platform::DosError CreateVolumeLabel(uint8_t drive, const std::string& label) override {
    return inner_.CreateVolumeLabel(drive, label);
  }

  platform::AbsResult AbsoluteRead(const platform::AbsRequest& request) override {
    return inner_.AbsoluteRead(request);
  }
  platform::AbsResult AbsoluteWrite(const platform::AbsRequest& request) override {
    return inner_.AbsoluteWrite(request);
  }

  uint8_t DesqviewCheck() override { return inner_.DesqviewCheck(); }
  bool ConcurrentDosVersion(uint16_t& ax) override { return inner_.ConcurrentDosVersion(ax); }
  // Both registers go by reference, so the inner DOS can read what the caller put in them and
  // leave its answer there.
  void DietInstallCheck(uint16_t& ax, uint16_t& cx) override { inner_.DietInstallCheck(ax, cx); }
  uint8_t DietGetExpansion() override { return inner_.DietGetExpansion(); }
  void DietSetExpansion(uint8_t dl) override { inner_.DietSetExpansion(dl); }

 private:
  // Not owned. Being a reference it cannot be pointed at another DOS later, which also means that
  // a wrapper cannot be assigned to.
  platform::Dos& inner_;
};

// Counts the handles opened or created through it and not closed yet, so a
// test sees that every file it had opened is closed.
class HandleCountingDos : public ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;

  // Counts distinct handle numbers. After Open gives 5 and Create gives 6 it is 2, and a
  // successful Close of 5 makes it 1. Handles that were open before the wrapper came into use are
  // not in it.
  size_t OpenHandles() const { return open_.size(); }

  platform::DosError Open(const std::string& path, uint8_t mode, uint16_t& handle) override {
    platform::DosError error = ForwardingDos::Open(path, mode, handle);
    // Noted only after the inner call succeeded, because handle means nothing when the open
    // failed.
    if (error == 0) open_.insert(handle);
    return error;
  }
  platform::DosError Create(const std::string& path, uint8_t attributes,
                            uint16_t& handle) override {
    platform::DosError error = ForwardingDos::Create(path, attributes, handle);
    if (error == 0) open_.insert(handle);
    return error;
  }
  platform::DosError Close(uint16_t handle) override {
    platform::DosError error = ForwardingDos::Close(handle);
    // A handle whose close failed stays counted. Erasing a number that is not in the set does
    // nothing, so closing a handle opened elsewhere does not upset the count.
    if (error == 0) open_.erase(handle);
    return error;
  }
  platform::DosError CloseUnfinished(uint16_t handle) override {
    platform::DosError error = ForwardingDos::CloseUnfinished(handle);
    if (error == 0) open_.erase(handle);
    return error;
  }
  platform::DosError Abandon(uint16_t handle, bool& dropped) override {
    platform::DosError error = ForwardingDos::Abandon(handle, dropped);
    // The error alone decides here; whatever dropped says, a successful call takes the handle off
    // the count.
    if (error == 0) open_.erase(handle);
    return error;
  }

 private:
  // A set rather than a counter, so that closes of unknown handles cannot lower the count. A
  // number given out again after its close simply goes back in.
  std::set<uint16_t> open_;
};

}  // namespace frx::testing
