// An open file of a directory drive: DOS reads and writes at a position of
// its own, each one host call however large, and what DOS does at the
// close (the archive bit of a changed file, the date-time set on the
// handle, the read-only bit of a file created read-only).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/host_writes.h"
#include "platform/host/unique_fd.h"
#include "platform/volume.h"

namespace frx::platform {

// How a file came to be open.
struct DirectoryFileStart {
  uint8_t mode = open_mode::kRead;
  // The attributes a file made by Create takes at the close; none for a
  // file opened as it is.
  std::optional<uint8_t> createdBits;
  // Made new by this drive: it has no stored attributes to read back.
  bool madeNew = false;
  bool readOnlyAtClose = false;
  // The file's modification time when it was opened, if known: its date
  // and time until it changes.
  std::optional<time_t> modifiedAtOpen;
  // Opened for reading with less room on the host than its size: it may
  // hold holes, which read as zeros without asking the host for them.
  bool mayHaveHoles = false;
  // For a file written under a temporary host name: puts it under its
  // final name once the close has given it its date-time and bits, and
  // answers the result.
  std::function<DosError()> publish;
  // For such a file: removes the temporary instead, leaving the final name
  // as it was before the file was opened.
  std::function<void()> drop;
  // For such a file closed unfinished: takes its descriptor, still open,
  // so that it stays under its temporary name until it is opened again
  // (see VolumeFile::CloseUnfinished).
  std::function<void(UniqueFd)> keep;
  // For an existing file opened for writing: moves it under a temporary
  // host name before its first change, setting publish and drop for it;
  // answers the result (nothing is changed on a failure).
  std::function<DosError(DirectoryFileStart&)> hold;
  // For such a file closed unchanged: it is no longer open for writing.
  std::function<void()> release;
  // Every change the file makes on the host goes through these.
  HostWrites writes;
};

// The host stamp of a host file as stat answers it.
HostStamp HostStampOf(const struct stat& st);

std::unique_ptr<VolumeFile> MakeDirectoryFile(UniqueFd fd, std::string host_path,
                                              const DirectoryFileStart& start);

}  // namespace frx::platform
