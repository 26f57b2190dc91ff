/*
 * Builds two texts from the images a series drive held: a report for the console and a disk list
 * with one path a line. SeriesReport surveys each written image with SurveyDiskette, which finds
 * the label and lets Count walk the directories, and then sets the results in columns with Line.
 * DiskList reads no image; it only checks that each path still exists and shortens it where it
 * can.
 */
#include "platform/host/series_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/cp437.h"
#include "platform/fat/fat_layout.h"
#include "platform/fat/fat_volume.h"
#include "platform/host/format_program.h"
#include "platform/host/series_volume.h"

namespace frx::platform {
namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kNoLabel[] = "(no label)";
constexpr char kBootNoName[] = "NO NAME";
// The widths are minimums: a longer number is not cut but pushes the rest of its line to the
// right.
constexpr size_t kFilesWidth = 6;
constexpr size_t kBytesWidth = 11;
constexpr uint16_t kBootSectorBytes = 512;

std::string TrimBlanks(std::string text) {
  const size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string PadRight(const std::string& text, size_t width) {
  return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

std::string PadLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// A host path as the console shows it: in code page 437 where it can be,
// with no control characters.
std::string Shown(const std::string& path) {
  std::string text;
  // The whole path is taken unconverted when the conversion fails, never a half-converted text.
  if (!Cp437FromUtf8(path, text)) text = path;
  // A host file name may hold line breaks or escape characters, which would upset the screen. Each
  // becomes one question mark, so the length used for the columns stays the same.
  for (char& ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = '?';
  }
  return text;
}

// Adds to contents, so one record gathers the sums of the whole tree. A directory that cannot be
// listed adds nothing and does not stop the count. The recursion ends only as long as List names
// neither the directory itself nor its parent.
void Count(Volume& volume, const VolumePath& dir, DisketteContents& contents) {
  std::vector<DirEntryInfo> entries;
  if (volume.List(dir, entries) != dos_error::kNone) return;
  for (const DirEntryInfo& entry : entries) {
    if (entry.attributes & attr::kVolumeLabel) continue;
    if (entry.attributes & attr::kDirectory) {
      VolumePath sub = dir;
      sub.push_back(entry.name);
      Count(volume, sub, contents);
    } else {
      ++contents.files;
      contents.bytes += entry.size;
    }
  }
}

// The label from the boot sector, without its trailing blanks; empty when the sector cannot be
// read, has no identity, or holds the NO NAME filler. The blanks must go before the comparison, or
// a padded filler would pass as a label.
std::string BootLabel(Volume& volume) {
  uint8_t sector[kBootSectorBytes] = {};
  if (volume.ReadSectors(0, 1, sector) != 0) return {};
  const fat::BootIdentity identity = fat::ReadBootIdentity(sector);
  const std::string label = identity.present ? TrimBlanks(identity.label) : std::string();
  return label == kBootNoName ? std::string() : label;
}

std::string Line(const std::string& name, size_t name_width, const DisketteContents& contents) {
  if (!contents.readable)
    return "  " + PadRight(name, name_width) + "  (cannot be read)" + kLineEnd;
  const std::string label = contents.label.empty() ? kNoLabel : contents.label;
  // Both words take six characters, so the byte column lines up for one file and for several.
  const std::string files = contents.files == 1 ? " file " : " files";
  return "  " + PadRight(name, name_width) + "  " + PadRight(label, fat::boot::kLabelLength) +
         PadLeft(GroupedDigits(contents.files), kFilesWidth) + files +
         PadLeft(GroupedDigits(contents.bytes), kBytesWidth) + " bytes" + kLineEnd;
}

// The path of target as seen from the directory of list_path.
std::string RelativeToList(const std::string& target, const std::string& list_path) {
  const size_t slash = list_path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string() : list_path.substr(0, slash + 1);
  // With the list at out/set.m3u, out/DISK01.IMG becomes DISK01.IMG. A list path without a slash
  // gives no directory, and the target comes back as it was given.
  if (!dir.empty() && target.compare(0, dir.size(), dir) == 0) return target.substr(dir.size());
  return target;
}

}  // namespace

DisketteContents SurveyDiskette(Volume& volume) {
  DisketteContents contents;
  std::vector<DirEntryInfo> root;
  // Listing the root decides whether the diskette is readable; on failure the record goes back
  // with readable still false, and Line then prints no counts.
  if (volume.List({}, root) != dos_error::kNone) return contents;
  contents.readable = true;
  std::string label;
  if (volume.FindLabel(label) == dos_error::kNone) contents.label = TrimBlanks(label);
  // The label in the root directory comes first; the boot sector is asked only when that one is
  // missing or blank.
  if (contents.label.empty()) contents.label = BootLabel(volume);
  Count(volume, {}, contents);
  return contents;
}

std::string SeriesReport(char letter, const SeriesName& shown, SeriesVolume& volume) {
  std::vector<std::string> names;
  std::vector<DisketteContents> contents;
  const std::vector<SeriesImage>& images = volume.images();
  for (size_t i = 0; i < images.size(); ++i) {
    if (!images[i].written) continue;
    names.push_back(Shown(shown.PathOf(images[i].number)));
    // The last image is still in the drive, so it is read through the drive's own volume. The
    // earlier ones have left it and are opened again, each just for its survey.
    if (i + 1 == images.size()) {
      contents.push_back(SurveyDiskette(volume.inDrive()));
    } else {
      FatImageVolume image(images[i].path);
      contents.push_back(SurveyDiskette(image));
    }
  }
  if (names.empty()) return {};
  size_t width = 0;
  // The width comes from the names as shown, which can be shorter in bytes than the host paths
  // they were made from.
  for (const std::string& name : names) width = std::max(width, name.size());
  std::string report =
      std::string(kLineEnd) + "Diskette images written in drive " + letter + ":" + kLineEnd;
  for (size_t i = 0; i < names.size(); ++i) report += Line(names[i], width, contents[i]);
  return report;
}

std::string DiskList(const SeriesVolume& volume, const std::string& list_path) {
  std::string list;
  // Images that were only read are listed too, unlike in the report.
  for (const SeriesImage& image : volume.images()) {
    struct stat st {};
    if (::stat(image.path.c_str(), &st) != 0) continue;  // taken away meanwhile
    list += RelativeToList(image.path, list_path) + "\n";
  }
  return list;
}

}  // namespace frx::platform
