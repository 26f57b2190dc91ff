/*
 * Carries the series drives of a machine through a run. The constructor makes a volume for each
 * and puts its first image in; Take then hands the volume over for mounting, while drives_ keeps
 * plain pointers to it. FormatSettings and Finish read the state of the images through those
 * pointers, so the volumes must still exist when they are called.
 */
#include "platform/host/series_drives.h"

#include <sys/stat.h>

#include <stdexcept>

#include "platform/dos.h"
#include "platform/host/format_program.h"
#include "platform/host/series_report.h"
#include "platform/host/series_volume.h"

namespace frx::platform {
namespace {

constexpr uint32_t kListMode = 0666;  // less the umask

void Say(Console& console, const std::string& text) {
  console.Write(kStdErr, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string DriveSettingName(char letter) { return std::string("FRX_DRIVE_") + letter; }

bool AnyWritten(const SeriesVolume& volume) {
  for (const SeriesImage& image : volume.images()) {
    if (image.written) return true;
  }
  return false;
}

}  // namespace

// Keeps a reference to the settings, which Finish reads again, so they must outlive this object.
SeriesDrives::SeriesDrives(const MachineSettings& settings) : settings_(settings) {
  const DisketteFormat& format = *FindDisketteFormat(settings.series.kilobytes);
  for (size_t i = 0; i < settings.drives.size(); ++i) {
    const DriveSetting& drive = settings.drives[i];
    if (drive.kind != DriveKind::kSeries) continue;
    // The index is the drive letter: 0 is A:, 3 is D:.
    const char letter = static_cast<char>('A' + i);
    auto volume = std::make_unique<SeriesVolume>(drive.series, format, settings.series.first);
    const std::string problem = volume->Insert();
    if (!problem.empty()) throw std::runtime_error(DriveSettingName(letter) + ": " + problem);
    // The plain pointer is taken before the move below gives the ownership to unmounted_; it stays
    // valid when Take passes the volume on.
    drives_.push_back({letter, volume.get()});
    unmounted_[i] = std::move(volume);
  }
}

SeriesDrives::~SeriesDrives() = default;

std::unique_ptr<Volume> SeriesDrives::Take(char letter) {
  // Leaves a null pointer behind, so a second call for the same letter gives nullptr. The letter
  // must be a capital from A to Z.
  return std::move(unmounted_[static_cast<size_t>(letter - 'A')]);
}

std::map<std::string, std::string> SeriesDrives::FormatSettings(
    const std::string* removable) const {
  std::map<std::string, std::string> changes;
  std::string keep;
  std::string letters = removable != nullptr ? *removable : std::string();
  for (const SeriesDriveRef& drive : drives_) {
    const SeriesImage& image = drive.volume->images().back();
    changes[DriveSettingName(drive.letter)] = image.path;
    // Only the image now in the drive counts here: with A: and B: as series drives and only B:'s
    // image written, keep is "B".
    if (image.written) keep += drive.letter;
    letters += drive.letter;
  }
  if (!keep.empty()) changes[kKeepSetting] = keep;
  // Extends a value that is already set: "C" with a series drive A: becomes "CA". When it is
  // unset, no entry is made.
  if (removable != nullptr && !drives_.empty()) changes["FRX_REMOVABLE"] = letters;
  return changes;
}

bool SeriesDrives::Finish(Console& console) {
  bool listed = true;
  for (const SeriesDriveRef& drive : drives_) {
    const size_t index = static_cast<size_t>(drive.letter - 'A');
    Say(console, SeriesReport(drive.letter, settings_.drives[index].seriesShown, *drive.volume));
    const std::string& list = settings_.series.listPath;
    if (list.empty() || !AnyWritten(*drive.volume)) continue;
    const std::string text = DiskList(*drive.volume, list);
    // umask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
    // makes the list's mode 0644.
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);
    const std::string problem = WriteFileWhole(list, std::vector<uint8_t>(text.begin(), text.end()),
                                               kListMode & ~umask_now, true);
    if (problem.empty()) {
      Say(console, "Disk list " + settings_.series.listShown + "\r\n");
    } else {
      Say(console, "FRX: cannot write the disk list " + settings_.series.listShown + ": " +
                       problem + "\r\n");
      // The loop goes on after a failure, so the remaining drives are still reported.
      listed = false;
    }
  }
  return listed;
}

}  // namespace frx::platform
