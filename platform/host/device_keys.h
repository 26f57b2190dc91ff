// The key input of a machine with block devices as drives: while the
// program waits for a key, each device with nothing open on it is let go
// of, so that its medium can be changed by hand meanwhile (a loop device
// detached and attached to another image, a device a card reader gives
// anew); the next operation on the drive opens it again and takes the
// medium it finds there. The keys themselves pass through unchanged.
#pragma once

#include <vector>

#include "platform/console.h"

namespace frx::platform {

class FatImageVolume;

class DeviceKeys : public Console {
 public:
  explicit DeviceKeys(Console& console) : console_(console) {}
  // A drive over a block device, let go of from now on.
  void Watch(FatImageVolume& device) { devices_.push_back(&device); }

  void Write(uint16_t handle, const uint8_t* bytes, size_t count) override;
  bool KeyReady() override;
  // The program waits for a key: the devices are let go of first.
  void Idle() override;
  int ReadKey() override;
  bool ReadLine(std::string& line, size_t max_length) override;
  bool IsTerminal(uint16_t handle) override;

 private:
  Console& console_;
  std::vector<FatImageVolume*> devices_;
};

}  // namespace frx::platform
