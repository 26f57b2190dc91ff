/*
 * Forwards console calls to the wrapped console; only Idle adds a step, over the volumes
 * registered with Watch.
 */
#include "platform/host/device_keys.h"

#include "platform/fat/fat_volume.h"

namespace frx::platform {

void DeviceKeys::Write(uint16_t handle, const uint8_t* bytes, size_t count) {
  console_.Write(handle, bytes, count);
}

bool DeviceKeys::KeyReady() { return console_.KeyReady(); }

void DeviceKeys::Idle() {
  // The list holds plain pointers and never drops one, so a watched volume must outlive the last
  // Idle.
  for (FatImageVolume* device : devices_) device->LetGoOfDevice();
  console_.Idle();
}

int DeviceKeys::ReadKey() { return console_.ReadKey(); }

bool DeviceKeys::ReadLine(std::string& line, size_t max_length) {
  return console_.ReadLine(line, max_length);
}

bool DeviceKeys::IsTerminal(uint16_t handle) { return console_.IsTerminal(handle); }

}  // namespace frx::platform
