// The DOS names of one host directory, kept for the run: each entry's valid
// 8.3 name (its code page 437 form), or an alias in the style of long-name
// file systems when it has none, when it names a DOS device (CON, NUL.TXT)
// or when another entry took it first in byte order. A name stays with its entry while the entry
// exists.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace frx::platform {

// The short alias of a host name that is not a valid 8.3 name, with the
// given number ("long name.txt", 1 gives "LONGNA~1.TXT").
std::string ShortAlias(const std::string& host_name, unsigned number);

// The DOS name a host name shows under when its characters are all in code
// page 437 (upper-cased there); nothing otherwise. Still to be checked as
// an 8.3 name.
std::optional<std::string> DosFormOf(const std::string& host_name);

// The host name of an entry the drive makes under a DOS name.
std::string HostFormOf(const std::string& dos_name);

// Whether a host entry (by name and the type the directory gives, DT_*)
// is one DOS may see.
using EntryFilter = std::function<bool(const std::string& host_name, unsigned char type)>;

// Whether a host time stamp lies far enough in the past that any change
// made from now on shows a later one (time stamps may be as coarse as the
// host's clock tick).
bool Settled(const struct timespec& stamp);

class DirectoryNames {
 public:
  // Brings the names up to date with the directory open at dir_fd, which
  // shows the state st: they are read again unless the directory cannot
  // have changed since. A directory this drive changed itself is trusted
  // for a name it lacks (missing_name) when no host entry has the host
  // name the drive would make for it (one look, whose answer the host
  // keeps at hand for the entry the drive makes next); this spares reading
  // a large directory again for every file copied into it; a name found
  // missing so is not looked for again while the directory stays as it
  // was. False when the directory cannot be read.
  bool Refresh(int dir_fd, const struct stat& st, const std::string* missing_name,
               const EntryFilter& visible);
  // Whether the names were ever read.
  bool Read() const { return read_; }
  // The host name behind a DOS name; nullptr when the names hold none.
  const std::string* HostName(const std::string& dos_name) const;
  // Every DOS name with its host name, in DOS name order.
  const std::map<std::string, std::string>& Entries() const { return dosToHost_; }
  // Whether the host was just seen to hold no entry of the DOS name (in
  // upper or lower case), the directory unchanged since.
  bool ConfirmedMissing(const std::string& dos_name) const {
    return !confirmedMissing_.empty() && confirmedMissing_ == dos_name;
  }
  // The DOS attribute bits last read from a named entry's extended
  // attribute (an empty optional: none stored), while the entry still is
  // the same inode with the same change time; nullptr when not known.
  const std::optional<uint8_t>* KnownBits(const std::string& host_name,
                                          const struct stat& st) const;
  // Keeps the bits read from a named entry that showed st, read when its
  // change time was settled (any later change shows another).
  void KeepBits(const std::string& host_name, const struct stat& st,
                const std::optional<uint8_t>& bits);
  // The directory's modification time when the names were last brought up
  // to date.
  const struct timespec& Modified() const { return modified_; }

  // Applies an own change (an entry removed by its host name and/or one
  // added by its DOS name). Made while the names were current (the
  // directory showed `before`), it keeps them current, the directory now
  // showing `after`; otherwise they are read again at their next use.
  void NoteChange(const struct timespec& before, const struct stat* after,
                  const std::string& removed_host, const std::string& added_dos);

 private:
  // What is known of an entry: its DOS name and its stored bits as last
  // read.
  struct Known {
    std::string dos;
    bool bitsRead = false;
    std::optional<uint8_t> bits;
    ino_t inode = 0;
    struct timespec changed {};
  };

  bool Rescan(int dir_fd, const EntryFilter& visible);
  void Name(const std::string& dos_name, const std::string& host_name);

  bool read_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  struct timespec modified_ {};
  bool settled_ = false;     // modified long enough ago to trust an equal time
  bool ownChanges_ = false;  // changed since its reading only by this drive
  std::map<std::string, std::string> dosToHost_;
  std::unordered_map<std::string, Known> hostToDos_;
  std::string confirmedMissing_;  // see ConfirmedMissing
};

}  // namespace frx::platform
