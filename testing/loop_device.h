// A loop device over an image file, for the tests of block devices as
// drives: attached with losetup where the test may make one (as root, with
// the loop driver), and detached when the object goes, whatever became of
// the test.
#pragma once

#include <string>

namespace frx::testing {

class LoopDevice {
 public:
  // Attaches the image (read-only: the device refuses writes, as a card
  // with its write-protect switch on does); where that cannot be done
  // here, path() is empty and why() says what is missing.
  explicit LoopDevice(const std::string& image, bool read_only = false);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }
  // A device node for partition `number` of the device, made in directory
  // (the kernel's own node in /dev may come late or not at all); empty when
  // the kernel finds no such partition on it.
  std::string PartitionNode(int number, const std::string& directory) const;
  // Tells the loop driver that the image's size changed (losetup -c).
  bool Resize() const;
  // Detaches the device and attaches another image to the same device,
  // as soon as whoever holds it lets go (the driver detaches a device in
  // use when it is closed), within a few seconds; false when it could not.
  // No other test's loop device takes this one meanwhile.
  bool Reattach(const std::string& image) const;

 private:
  std::string path_;
  std::string why_;
};

}  // namespace frx::testing
