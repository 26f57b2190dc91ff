// The changes a directory drive makes on the host, each first let through
// by a test's gate when the drive has one (see HostWriteGate in volume.h):
// once the gate has cut the power, no change and no read reaches the host.
#pragma once

#include <cerrno>

#include "platform/volume.h"

namespace frx::platform {

class HostWrites {
 public:
  explicit HostWrites(HostWriteGate* gate = nullptr) : gate_(gate) {}
  // Whether the next change may go out; false, with errno EIO, once the
  // power is cut.
  bool Allow() const {
    if (gate_ == nullptr || gate_->AllowWrite()) return true;
    errno = EIO;
    return false;
  }
  // Whether the power is cut, so that reads fail too.
  bool Stopped() const { return gate_ != nullptr && gate_->Stopped(); }

 private:
  HostWriteGate* gate_;
};

}  // namespace frx::platform
