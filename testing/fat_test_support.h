// Helpers for the FAT image tests: a temporary directory, shell commands
// with their output, and the independent judges (fsck.fat, mtools).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace frx::testing {

// The system folders where mkfs.fat and fsck.fat live, searched after the
// PATH an ordinary user's shell gives (which often lacks them).
constexpr char kSystemToolFolders[] = "/usr/sbin:/sbin";

// Runs a shell command, which also finds the system folders' programs;
// answers its exit status, output in *out.
inline int Shell(const std::string& command, std::string* out = nullptr) {
  const std::string with_tools =
      std::string("export PATH=\"${PATH:-/usr/bin:/bin}:") + kSystemToolFolders + "\"; " + command;
  FILE* pipe = popen((with_tools + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (out != nullptr) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Makes an image with mkfs.fat (extra options before the path).
inline void MakeImage(const std::string& image, int kilobytes, const std::string& options = "") {
  std::string out;
  ASSERT_EQ(
      Shell("mkfs.fat -C " + options + " " + Quote(image) + " " + std::to_string(kilobytes), &out),
      0)
      << out;
}

// Expects fsck.fat to find nothing to repair.
inline void ExpectClean(const std::string& image) {
  std::string out;
  EXPECT_EQ(Shell("fsck.fat -n " + Quote(image), &out), 0) << out;
}

// What fsck.fat finds beyond clusters taken that no file reaches (the most
// a stopped run may leave): its report's other findings, empty when none.
inline std::string FindingsBeyondUnreachableClusters(const std::string& image) {
  std::string out;
  if (Shell("fsck.fat -n " + Quote(image), &out) == 0) return {};
  std::string findings;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    const bool benign =
        line.empty() || line.rfind("fsck.fat ", 0) == 0 || line.rfind("Reclaimed ", 0) == 0 ||
        line == "Leaving filesystem unchanged." || line.find(" files, ") != std::string::npos;
    if (!benign) findings += line + "\n";
  }
  return findings.empty() && out.find("Reclaimed ") == std::string::npos ? out : findings;
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Deterministic test data of a given size.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string data(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return data;
}

// Every name an image holds (directories end in "/"), as mtools lists
// them; none for an empty disk.
inline std::set<std::string> ImageNames(const std::string& image) {
  std::string out;
  const int status = Shell("mdir -b -/ -i " + Quote(image) + " ::", &out);
  // mdir answers an empty root directory with "not found".
  const bool empty = out.find("File \"::\" not found") != std::string::npos;
  EXPECT_TRUE(status == 0 || empty) << out;
  std::set<std::string> names;
  if (empty) return names;
  size_t at = 0;
  while ((at = out.find("::/", at)) != std::string::npos) {
    const size_t end = out.find('\n', at);
    names.insert(out.substr(at + 3, end - at - 3));
    at = end;
  }
  return names;
}

}  // namespace frx::testing
