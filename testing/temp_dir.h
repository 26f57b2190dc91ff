// A fresh directory under the system's temporary directory for a test's
// host files, removed with everything in it when the object goes, parts
// the test made read-only included.
#pragma once

#include <filesystem>
#include <string>

namespace frx::testing {

class TempDir {
 public:
  // Throws std::runtime_error when no directory can be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's canonical path, without a trailing slash.
  const std::string& path() const { return path_; }
  // The path of a name inside the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::filesystem::path operator/(const std::string& name) const {
    return std::filesystem::path(path_) / name;
  }

 private:
  std::string path_;
};

}  // namespace frx::testing
