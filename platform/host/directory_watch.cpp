#include "platform/host/directory_watch.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iterator>

namespace frx::platform {
namespace {

// File systems whose every change passes through this kernel, which
// signals it: those of local disks and of memory. A network file system's
// files may be changed by another machine, unsignalled.
constexpr long kLocalFileSystems[] = {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC,
                                      TMPFS_MAGIC, F2FS_SUPER_MAGIC};

// Every change in the directory that can touch a name there or its file.
// The kernel signals the first one only: later ones say nothing more until
// the signal is asked for again, before a later look (so the drive's own
// writes, each a change, cost one signal between two looks, not one each).
constexpr unsigned long kWatchedChanges = DN_MODIFY | DN_CREATE | DN_DELETE | DN_RENAME | DN_ATTRIB;

// The most looks made without the watch after signals that came before
// any look was vouched for: where every look follows a change (the drive
// writing a large file, a look before each write), asking for the signal
// costs more than it saves, and it is asked for ever less often.
constexpr uint32_t kLongestPause = 63;

// The signal the kernel sends for a change in a watched directory.
constexpr int kChangeSignal = SIGIO;

// The changes signalled to the process so far. The count is the process's
// own by nature: the kernel signals the process, not one watch.
std::atomic<uint32_t> changes_signalled{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "counted in a signal handler");

void OnChange(int) { changes_signalled.fetch_add(1, std::memory_order_relaxed); }

// Takes the change signal for the count, once; false when the process
// already does something else with it.
bool TakeChangeSignal() {
  static const bool taken = [] {
    struct sigaction now {};
    if (sigaction(kChangeSignal, nullptr, &now) != 0) return false;
    if (now.sa_handler == OnChange) return true;
    if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL) return false;
    struct sigaction counting {};
    counting.sa_handler = OnChange;
    counting.sa_flags = SA_RESTART;
    sigemptyset(&counting.sa_mask);
    return sigaction(kChangeSignal, &counting, nullptr) == 0;
  }();
  return taken;
}

bool OnLocalFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  return std::find(std::begin(kLocalFileSystems), std::end(kLocalFileSystems),
                   static_cast<long>(fs.f_type)) != std::end(kLocalFileSystems);
}

}  // namespace

DirectoryWatch::DirectoryWatch(int dir_fd) {
  if (!Start(dir_fd)) dir_ = UniqueFd();
}

bool DirectoryWatch::Start(int dir_fd) {
  if (dir_fd < 0 || !OnLocalFileSystem(dir_fd)) return false;
  dir_ = UniqueFd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir_ && TakeChangeSignal() && Ask();
}

bool DirectoryWatch::Ask() {
  if (::fcntl(dir_.get(), F_NOTIFY, kWatchedChanges) != 0) {
    dir_ = UniqueFd();
    return false;
  }
  asked_ = true;
  vouched_ = false;
  askedAt_ = changes_signalled.load(std::memory_order_relaxed);
  return true;
}

void DirectoryWatch::Arm() {
  armed_ = false;
  lookAsked_ = false;
  if (!dir_) return;
  const uint32_t now = changes_signalled.load(std::memory_order_relaxed);
  if (asked_ && now != askedAt_) {
    // A signal came (maybe this directory's, which is then given no more).
    asked_ = false;
    pause_ = vouched_ ? 0 : std::min(pause_ * 2 + 1, kLongestPause);
    paused_ = pause_;
  }
  if (!asked_) {
    if (paused_ > 0) {
      --paused_;
      return;
    }
    if (!Ask()) return;
  }
  // Asked for before the look, the signal comes for every change the look
  // misses.
  lookedAt_ = changes_signalled.load(std::memory_order_relaxed);
  lookAsked_ = true;
}

void DirectoryWatch::Found(bool regular_file) { armed_ = lookAsked_ && regular_file; }

bool DirectoryWatch::Unchanged() {
  if (!armed_ || changes_signalled.load(std::memory_order_relaxed) != lookedAt_) return false;
  vouched_ = true;
  return true;
}

}  // namespace frx::platform
