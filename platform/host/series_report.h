// What a run made of a series drive: the lines that name the images it
// wrote (each with its label, files and bytes), and the disk list that
// emulators read (an .m3u file: one image path a line, in order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/series_name.h"
#include "platform/volume.h"

namespace frx::platform {

class SeriesVolume;

// What a diskette holds.
struct DisketteContents {
  bool readable = false;
  std::string label;  // empty for none
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// Reads the label and counts the files (of every directory) and their bytes.
DisketteContents SurveyDiskette(Volume& volume);

// The lines (CR LF ends) that name the images of the drive the run wrote,
// under their paths as the user gave them (shown); empty when it wrote none.
std::string SeriesReport(char letter, const SeriesName& shown, SeriesVolume& volume);

// The disk list of the images the drive held, in order: each path relative
// to the list's directory when it lies within it, else absolute.
std::string DiskList(const SeriesVolume& volume, const std::string& list_path);

}  // namespace frx::platform
