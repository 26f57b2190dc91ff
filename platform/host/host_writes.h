// The changes a directory drive makes on the host, each first let through
// by a test's gate when the drive has one (see HostWriteGate in volume.h):
// once the gate has cut the power, no change and no read reaches the host.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/volume.h"

namespace frx::platform {

class HostWrites {
 public:
  explicit HostWrites(HostWriteGate* gate = nullptr)
      : gate_(gate), changes_(std::make_shared<uint64_t>(0)) {}
  // Whether the next change may go out; false, with errno EIO, once the
  // power is cut.
  bool Allow() const {
    ++*changes_;
    if (gate_ == nullptr || gate_->AllowWrite()) return true;
    errno = EIO;
    return false;
  }
  // Whether the power is cut, so that reads fail too.
  bool Stopped() const { return gate_ != nullptr && gate_->Stopped(); }
  // How many changes were let through or refused so far, by this and
  // every copy of it (a change made since a count was taken shows another).
  uint64_t Changes() const { return *changes_; }

 private:
  HostWriteGate* gate_;
  std::shared_ptr<uint64_t> changes_;
};

}  // namespace frx::platform
