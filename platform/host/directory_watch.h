// A watch on a host directory, kept by the kernel, so that a look at a
// file there is needed only after a change. The kernel signals the process
// as each change in the directory is made (a file created, removed or
// renamed there, written, cut, its mode or times set, the directory's own
// mode set), before the call that made it returns; the watch vouches for
// the last look at a name there while no such signal came since. Where
// that cannot be relied on it vouches for nothing and the caller looks
// every time: a file system whose files another machine may change (only
// local ones are watched), a look that found no regular file at the name
// itself (a symbolic link leads elsewhere, a device's medium changes
// unsignalled), a directory that cannot be opened for reading, a signal
// the process already uses.
#pragma once

#include <cstdint>

#include "platform/host/unique_fd.h"

namespace frx::platform {

class DirectoryWatch {
 public:
  DirectoryWatch() = default;
  // dir_fd: the directory (any descriptor of it; it need not stay open).
  explicit DirectoryWatch(int dir_fd);

  // Starts vouching for a look: to be called just before it (a change made
  // after Arm is signalled even when the look misses it).
  void Arm();
  // What that look found: a regular file at the name itself (no symbolic
  // link followed) is vouched for; anything else is not.
  void Found(bool regular_file);
  // True when the look after the last Arm found a regular file and nothing
  // in the directory changed since; false before the first look and
  // whenever the watch cannot tell.
  bool Unchanged();

 private:
  bool Start(int dir_fd);
  // Asks the kernel for the signal of the next change (false: it refuses).
  bool Ask();

  UniqueFd dir_;            // opened for reading: the kernel watches it through this
  bool asked_ = false;      // the signal is asked for, and none came since
  uint32_t askedAt_ = 0;    // the count of changes signalled when it was
  bool vouched_ = false;    // a look was vouched for since
  uint32_t pause_ = 0;      // looks made without the watch after the last signal
  uint32_t paused_ = 0;     // of them still to come
  bool lookAsked_ = false;  // Arm found the signal asked for
  uint32_t lookedAt_ = 0;   // the count of changes signalled at the last Arm
  bool armed_ = false;      // that look is vouched for
};

}  // namespace frx::platform
