#include "platform/host/directory_file.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/host/dos_xattr.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_sync.h"

namespace frx::platform {
namespace {

constexpr mode_t kAllWrite = S_IWUSR | S_IWGRP | S_IWOTH;
// The unit in which zeros past a file's end are left as a hole.
constexpr uint32_t kHoleBlock = 4096;

bool DiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

class DirectoryFile : public VolumeFile {
 public:
  DirectoryFile(UniqueFd fd, std::string host_path, const DirectoryFileStart& start)
      : fd_(std::move(fd)), hostPath_(std::move(host_path)), start_(start) {}

  ~DirectoryFile() override {
    if (fd_) Close();
  }

  DosError Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    got = 0;
    if (!fd_) return dos_error::kInvalidHandle;
    if (start_.mode == open_mode::kWrite) return dos_error::kAccessDenied;
    if (start_.writes.Stopped()) return dos_error::kReadFault;
    const std::optional<uint64_t> end_seen = std::exchange(endSeen_, std::nullopt);
    while (got < count) {
      const uint64_t at = position_ + got;
      if (end_seen && at == *end_seen) break;
      uint32_t want = count - got;
      if (start_.mayHaveHoles) {
        const uint32_t zeros = HoleRun(at, want);
        if (zeros > 0) {
          std::memset(buffer + got, 0, zeros);
          got += zeros;
          continue;
        }
        if (at < read_.dataEnd) {
          want = static_cast<uint32_t>(std::min<uint64_t>(want, read_.dataEnd - at));
        }
      }
      // One byte more tells whether the file ends where the read does.
      uint8_t beyond = 0;
      struct iovec parts[2] = {{buffer + got, want}, {&beyond, 1}};
      const ssize_t n = preadv(fd_.get(), parts, 2, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosErrorFromErrno(errno);
      if (static_cast<uint64_t>(n) > want) {
        got += want;
        continue;
      }
      got += static_cast<uint32_t>(n);
      endSeen_ = at + static_cast<uint64_t>(n);  // a regular file ends there
      break;
    }
    position_ += got;
    return dos_error::kNone;
  }

  DosError Write(const uint8_t* buffer, uint32_t count, uint32_t& written) override {
    written = 0;
    if (!fd_) return dos_error::kInvalidHandle;
    if (start_.mode == open_mode::kRead) return dos_error::kAccessDenied;
    if (count == 0) return dos_error::kNone;
    if (DosError error = Hold()) return error;
    endSeen_.reset();
    DosError result = dos_error::kNone;
    // Another handle may have written the file since: its end is looked at
    // again by each call that meets zeros.
    end_.reset();
    holeEnd_.reset();
    while (written < count) {
      const uint64_t at = position_ + written;
      const uint32_t zeros = HoleAt(buffer + written, count - written, at);
      if (zeros > 0) {
        written += zeros;
        holeEnd_ = at + zeros;
        continue;
      }
      if (!start_.writes.Allow()) {
        result = dos_error::kWriteFault;
        break;
      }
      const ssize_t n =
          pwrite(fd_.get(), buffer + written, DataRun(buffer + written, count - written, at),
                 static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // A full disk is a short write, as DOS reports it.
        if (!DiskFull(errno)) result = DosErrorFromErrno(errno);
        break;
      }
      if (n == 0) break;
      written += static_cast<uint32_t>(n);
      if (end_ && at + static_cast<uint64_t>(n) > *end_) end_ = at + static_cast<uint64_t>(n);
    }
    if (result == dos_error::kNone) result = EndAfterHole();
    if (written > 0) modified_ = true;
    position_ += written;
    return result;
  }

  // The host's holes as it reports them; a file that takes the room of its
  // size holds none, and is not asked.
  DosError NextData(uint64_t from, uint64_t& start, uint64_t& end) override {
    start = from;
    end = UINT64_MAX;
    if (!fd_) return dos_error::kInvalidHandle;
    if (!start_.mayHaveHoles) return dos_error::kNone;
    const off_t data = lseek(fd_.get(), static_cast<off_t>(from), SEEK_DATA);
    if (data < 0) {
      // Past its last data the file is a hole up to its end; a host that
      // cannot tell holes has data everywhere.
      struct stat st {};
      if (errno != ENXIO || fstat(fd_.get(), &st) != 0) return dos_error::kNone;
      start = end = std::max<uint64_t>(from, static_cast<uint64_t>(st.st_size));
      return dos_error::kNone;
    }
    start = std::max<uint64_t>(from, static_cast<uint64_t>(data));
    const off_t hole = lseek(fd_.get(), static_cast<off_t>(start), SEEK_HOLE);
    if (hole > static_cast<off_t>(start)) end = static_cast<uint64_t>(hole);
    // The reads that follow know these extents without asking again.
    if (start > from) {
      read_.holeStart = from;
      read_.holeEnd = start;
    }
    if (end != UINT64_MAX) {
      read_.dataStart = start;
      read_.dataEnd = end;
    }
    return dos_error::kNone;
  }

  // Zeros past the file's end are left as a hole, the file made as long
  // as they reach; zeros over its data are written.
  DosError WriteZeros(uint32_t count, uint32_t& written) override {
    written = 0;
    if (!fd_) return dos_error::kInvalidHandle;
    if (start_.mode == open_mode::kRead) return dos_error::kAccessDenied;
    if (count == 0) return dos_error::kNone;
    endSeen_.reset();
    const uint64_t size = Size();
    if (position_ < size) {
      const uint32_t over = static_cast<uint32_t>(std::min<uint64_t>(count, size - position_));
      if (DosError error = VolumeFile::WriteZeros(over, written)) return error;
      if (written < over) return dos_error::kNone;
    }
    if (DosError error = Hold()) return error;
    const uint64_t reach = position_ + (count - written);
    if (reach > size) {
      if (!start_.writes.Allow()) return dos_error::kWriteFault;
      if (ftruncate(fd_.get(), static_cast<off_t>(reach)) != 0) {
        return DiskFull(errno) ? dos_error::kNone : DosErrorFromErrno(errno);
      }
    }
    modified_ = true;
    position_ = reach;
    written = count;
    return dos_error::kNone;
  }

  DosError Seek(uint64_t position) override {
    if (!fd_) return dos_error::kInvalidHandle;
    position_ = position;
    return dos_error::kNone;
  }

  uint64_t Position() const override { return position_; }

  uint64_t Size() const override {
    struct stat st {};
    if (!fd_ || fstat(fd_.get(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
  }

  DosError Truncate() override {
    if (!fd_) return dos_error::kInvalidHandle;
    if (start_.mode == open_mode::kRead) return dos_error::kAccessDenied;
    if (DosError error = Hold()) return error;
    if (!start_.writes.Allow()) return dos_error::kWriteFault;
    endSeen_.reset();
    if (ftruncate(fd_.get(), static_cast<off_t>(position_)) != 0) {
      return DosErrorFromErrno(errno);
    }
    end_ = position_;
    modified_ = true;
    return dos_error::kNone;
  }

  DosError GetDateTime(uint32_t& date_time) override {
    if (!fd_) return dos_error::kInvalidHandle;
    if (pending_) {
      date_time = *pending_;
      return dos_error::kNone;
    }
    if (start_.modifiedAtOpen && !modified_) {
      date_time = DosDateTimeFromHost(*start_.modifiedAtOpen);
      return dos_error::kNone;
    }
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return DosErrorFromErrno(errno);
    date_time = DosDateTimeFromHost(st.st_mtime);
    return dos_error::kNone;
  }

  DosError GetHostStamp(HostStamp& stamp) override {
    if (!fd_) return dos_error::kInvalidHandle;
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return DosErrorFromErrno(errno);
    stamp = HostStampOf(st);
    return dos_error::kNone;
  }

  // A host file is known by its device and inode, as the drive identifies
  // its name: the descriptor is open on the very inode, through links and
  // under a temporary name or none.
  DosError GetKey(FileKey& key) override {
    if (!fd_) return dos_error::kInvalidHandle;
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return DosErrorFromErrno(errno);
    key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), 0};
    return dos_error::kNone;
  }

  DosError SetDateTime(uint32_t date_time) override {
    if (!fd_) return dos_error::kInvalidHandle;
    pending_ = date_time;
    return dos_error::kNone;
  }

  DosError Commit() override {
    if (!fd_) return dos_error::kInvalidHandle;
    if (!start_.writes.Allow()) return dos_error::kWriteFault;
    return SyncAndDropCache(fd_.get());
  }

  // One sync of the host file system for every file committed with this
  // one; when it fails, the file's own commit tells whether its data is
  // on the device.
  DosError CommitAlong(CommittedMedia& media) override {
    if (!fd_) return dos_error::kInvalidHandle;
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return Commit();
    const MediumPlace place{static_cast<uint64_t>(st.st_dev), 0, 0};
    auto synced = media.find(place);
    if (synced == media.end()) synced = media.emplace(place, SyncFileSystem(fd_.get())).first;
    if (synced->second != dos_error::kNone) return Commit();
    DropCache(fd_.get());
    return dos_error::kNone;
  }

  bool Abandon() override {
    if (fd_ && start_.hold) {
      // Never changed: the file stands under its name as it was.
      start_.release();
      fd_ = UniqueFd();
      return true;
    }
    if (!fd_ || !start_.drop) {
      Close();
      return false;
    }
    start_.drop();
    fd_ = UniqueFd();
    return true;
  }

  DosError Close() override {
    if (!fd_) return dos_error::kInvalidHandle;
    DosError result = CloseChanges();
    if (start_.release) start_.release();
    if (start_.publish) {
      const DosError published = start_.publish();
      if (result == dos_error::kNone) result = published;
    }
    if (::close(fd_.Release()) != 0 && result == dos_error::kNone) {
      result = DosErrorFromErrno(errno);
    }
    return result;
  }

  DosError CloseUnfinished() override {
    if (!fd_ || !start_.keep) return Close();
    const DosError result = CloseChanges();
    start_.keep(std::move(fd_));
    return result;
  }

 private:
  // The length of the hole at a position of a file that may hold holes
  // (at most want), as the host tells its holes and its data apart; 0 in
  // data, or at the end. The extents met last are kept, so that a run of
  // reads asks the host about each extent once.
  uint32_t HoleRun(uint64_t at, uint32_t want) {
    if (at >= read_.dataStart && at < read_.dataEnd) return 0;
    if (at < read_.holeStart || at >= read_.holeEnd) {
      const off_t data = lseek(fd_.get(), static_cast<off_t>(at), SEEK_DATA);
      if (data < 0) {
        // Past its last data the file is a hole up to its end.
        struct stat st {};
        if (errno != ENXIO || fstat(fd_.get(), &st) != 0) {
          start_.mayHaveHoles = false;  // the host cannot tell
          return 0;
        }
        read_.holeStart = at;
        read_.holeEnd = std::max<uint64_t>(at, static_cast<uint64_t>(st.st_size));
      } else if (static_cast<uint64_t>(data) > at) {
        read_.holeStart = at;
        read_.holeEnd = static_cast<uint64_t>(data);
      } else {
        const off_t hole = lseek(fd_.get(), static_cast<off_t>(at), SEEK_HOLE);
        read_.dataStart = at;
        read_.dataEnd = hole > data ? static_cast<uint64_t>(hole) : at + want;
        return 0;
      }
    }
    return static_cast<uint32_t>(std::min<uint64_t>(want, read_.holeEnd - at));
  }

  // An existing file leaves its name for a temporary one before its first
  // change (see DirectoryFileStart::hold).
  DosError Hold() {
    if (!start_.hold) return dos_error::kNone;
    if (DosError error = start_.hold(start_)) return error;
    start_.hold = nullptr;
    start_.release = nullptr;
    return dos_error::kNone;
  }

  // Blocks of zeros past the end of the file's data are left to the host
  // as a hole, which reads back as zeros and takes no room: the length of
  // such blocks at the start of data (written at at), 0 when none are.
  uint32_t HoleAt(const uint8_t* data, uint32_t count, uint64_t at) {
    if (at % kHoleBlock != 0 || count < kHoleBlock || !ZeroBlock(data)) return 0;
    if (!end_) end_ = Size();
    if (at < *end_) return 0;
    uint32_t zeros = kHoleBlock;
    while (count - zeros >= kHoleBlock && ZeroBlock(data + zeros)) zeros += kHoleBlock;
    return zeros;
  }

  // How much of data to write in one call: all of it, or up to the first
  // block that may be left as a hole.
  uint32_t DataRun(const uint8_t* data, uint32_t count, uint64_t at) const {
    uint32_t run = static_cast<uint32_t>((kHoleBlock - at % kHoleBlock) % kHoleBlock);
    while (run < count && count - run >= kHoleBlock && !ZeroBlock(data + run)) run += kHoleBlock;
    return run == 0 || run >= count || count - run < kHoleBlock ? count : run;
  }

  static bool ZeroBlock(const uint8_t* data) {
    return data[0] == 0 && std::memcmp(data, data + 1, kHoleBlock - 1) == 0;
  }

  // A file whose last bytes were left as a hole is made as long as they
  // reach.
  DosError EndAfterHole() {
    if (!holeEnd_ || (end_ && *holeEnd_ <= *end_)) return dos_error::kNone;
    if (!start_.writes.Allow() || ftruncate(fd_.get(), static_cast<off_t>(*holeEnd_)) != 0) {
      return DosErrorFromErrno(errno);
    }
    end_ = *holeEnd_;
    holeEnd_.reset();
    return dos_error::kNone;
  }

  // What a close gives the file: its bits, the date-time set on the
  // handle, the read-only bit of a file created read-only. Answers the
  // failure to set the date-time.
  DosError CloseChanges() {
    const int fd = fd_.get();
    KeepBits(fd);
    DosError result = dos_error::kNone;
    if (pending_) {
      struct timespec times[2];
      times[0].tv_nsec = UTIME_OMIT;
      times[1].tv_sec = HostTimeFromDos(*pending_);
      times[1].tv_nsec = 0;
      if (!start_.writes.Allow() || futimens(fd, times) != 0) result = DosErrorFromErrno(errno);
    }
    if (start_.readOnlyAtClose) {
      struct stat st {};
      if (fstat(fd, &st) == 0 && start_.writes.Allow()) fchmod(fd, st.st_mode & ~kAllWrite & 07777);
    }
    return result;
  }

  // A created file takes its attributes; DOS marks a changed file for
  // backup. Nothing is written when the bits shown already are the ones
  // wanted, and a file this drive just made shows the default ones.
  void KeepBits(int fd) {
    if (!start_.createdBits && !modified_) return;
    const std::string name = hostPath_.substr(hostPath_.rfind('/') + 1);
    const uint8_t defaults = DefaultBits(name, false);
    const uint8_t shown = start_.madeNew ? defaults : StoredBits(fd, hostPath_).value_or(defaults);
    const uint8_t wanted = start_.createdBits ? *start_.createdBits : (shown | attr::kArchive);
    if (wanted != shown && start_.writes.Allow()) StoreBits(fd, hostPath_, wanted);
  }

  UniqueFd fd_;
  std::string hostPath_;
  DirectoryFileStart start_;
  uint64_t position_ = 0;
  // During a write: where the file's bytes end, once it has needed to
  // know, and the end of zeros left as a hole beyond it.
  std::optional<uint64_t> end_;
  std::optional<uint64_t> holeEnd_;
  // During reads of a file that may hold holes: the extents of data and
  // of a hole met last.
  struct {
    uint64_t dataStart = 0, dataEnd = 0, holeStart = 0, holeEnd = 0;
  } read_;
  bool modified_ = false;
  std::optional<uint32_t> pending_;
  // Where the last read found the file to end: a read from there that
  // follows at once answers without asking the host again.
  std::optional<uint64_t> endSeen_;
};

}  // namespace

HostStamp HostStampOf(const struct stat& st) {
  constexpr int64_t kNanosecondsPerSecond = 1000000000;
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_ctim.tv_sec) * kNanosecondsPerSecond + st.st_ctim.tv_nsec};
}

std::unique_ptr<VolumeFile> MakeDirectoryFile(UniqueFd fd, std::string host_path,
                                              const DirectoryFileStart& start) {
  return std::make_unique<DirectoryFile>(std::move(fd), std::move(host_path), start);
}

}  // namespace frx::platform
