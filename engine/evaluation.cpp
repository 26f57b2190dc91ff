/*
 * Scans the chosen sources into the engine's catalogue and checks that the result can be laid out
 * at the destination. Evaluate first narrows the source directories to one common base, then walks
 * each source: ScanDirectory and ScanSubdirectories call each other down the tree, and
 * CatalogueEntry stores what Selected lets through. The base, the totals and the catalogue live in
 * the Engine and are shared by these steps, so the base must be final before the first scan and
 * the catalogue filled before DestinationFits. Failures travel up as false.
 */
#include "engine/evaluation.h"

#include <limits>
#include <memory>

#include "dialogue/disk_handling.h"
#include "dialogue/messages.h"
#include "dialogue/prompts.h"
#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "display/status.h"
#include "engine/destination.h"
#include "engine/destinations.h"
#include "engine/engine.h"
#include "support/diet.h"
#include "support/text.h"

namespace frx {

namespace {

// Any bit of a directory entry's attribute.
constexpr uint8_t kAnyRealBit = attr::kReadOnly | attr::kHidden | attr::kSystem |
                                attr::kVolumeLabel | attr::kDirectory | attr::kArchive;

constexpr char kHeader[] = "\\nEvaluating source files:";
// The columns taken by "Evaluating source files:", without the newline mark before it.
constexpr uint16_t kHeaderWidth = 24;
// A marker kept in StatusWidth in place of a width; PrintTotals takes it as the sign to print the
// header again.
constexpr uint16_t kLineMustStay = 255;
constexpr int kReservedRows = 6;
constexpr int kEntriesPerTick = 10;
// TickSpinner steps through these with a modulus of 4, so the two must change together.
constexpr char kSpinnerSigns[] = {'|', '/', '-', '\\'};

// The rules refer to the engine's two name lists without copying them, so they must not outlive
// the lists. The exclude list comes first, as in the struct; swapped lists would still compile.
SelectionRules RulesOf(Engine& engine) {
  return SelectionRules{engine.options().includeAttr,      engine.options().excludeAttr,
                        engine.options().notBefore,        engine.options().notAfter,
                        *engine.selection.ExcludeNameList, *engine.selection.IncludeNameList};
}

// The search path of a source: a directory is searched for all its files.
std::string SearchPathOf(Engine& engine, const std::string& source) {
  std::string path = Cut(source, kMaxPath);
  if (DirExists(engine.dos, path)) return DirWithSlash(FullPath(engine.dos, path)) + "*.*";
  // A file name or wildcard pattern keeps its name part, which ScanDirectory later splits off as
  // the search pattern.
  return FullPath(engine.dos, path);
}

// Everything up to and including the last backslash.
std::string DirectoryPart(const std::string& path) { return path.substr(0, LastPos("\\", path)); }

void TickSpinner(Engine& engine) {
  // The index moves on even in quiet mode, where only the drawing is skipped.
  engine.copy.spinnerIndex = static_cast<uint8_t>((engine.copy.spinnerIndex + 1) % 4);
  if (engine.options().quiet) return;
  WriteMessage(engine.display(), "%c\\b", {kSpinnerSigns[engine.copy.spinnerIndex]});
}

// Prints the header, reserving the status rows below it in full-screen mode.
void PrintHeader(Engine& engine) {
  WriteMessage(engine.display(), kHeader);
  if (engine.diet.DietActive)
    WriteMessage(engine.display(),
                 " (DIET TSR active, this may take long)\\rEvaluating source files:");
  if (engine.options().fullScreen) {
    int column = 1, header_row = 1;
    GetCursor(engine.display().screen, column, header_row);
    // A newline written on the bottom row scrolls the screen and takes the header up with it, so
    // header_row follows. With 25 rows and the header on row 22, the last three of the six
    // newlines scroll and header_row ends at 19.
    for (int i = 0; i < kReservedRows; ++i) {
      int ignored = 1, row = 1;
      GetCursor(engine.display().screen, ignored, row);
      if (row == engine.display().screen.state.ScreenRows) --header_row;
      WriteMessage(engine.display(), "\\n");
    }
    // Five rows below the header: header row 19 gives 24.
    engine.display().layout.MessageRow = static_cast<uint16_t>(header_row + kReservedRows - 1);
    SetCursor(engine.display().screen, column, header_row);
  }
  engine.display().line.StatusWidth = kHeaderWidth;
}

void PrintTotals(Engine& engine) {
  // PrintHeader left 24 here, so the marker means the width was changed during the scan, and the
  // totals need a fresh header to stand beside.
  if (engine.display().line.StatusWidth == kLineMustStay) WriteMessage(engine.display(), kHeader);
  WriteMessage(engine.display(),
               "  Total Count            Total Size    \\n"
               "                           %10d files      %10d bytes\\n",
               {engine.copy.TotalFiles, engine.copy.TotalBytes});
}

void FindSourceBase(Engine& engine, const std::string& source) {
  std::string directory = DirectoryPart(SearchPathOf(engine, source));
  // Drops the drive letter and colon, so that sources on different drives can still share a base.
  directory.erase(0, 2);
  engine.copy.SourceBase = NarrowSourceBase(engine.copy.SourceBase, directory);
}

bool ScanDirectory(Engine& engine, const std::string& path, int depth);

// A directory search ends when nothing (more) is there; any other answer
// is a failing drive, whose files would otherwise silently drop out of
// the catalogue. False after showing it.
bool SearchEnded(Engine& engine, platform::DosError result, const std::string& path) {
  namespace dos_error = platform::dos_error;
  if (result == dos_error::kNoMoreFiles || result == dos_error::kFileNotFound ||
      result == dos_error::kPathNotFound)
    return true;
  ShowError(engine.dialogue, result, path);
  return false;
}

// Reports a tree that goes deeper than the scan may follow.
bool TooDeep(Engine& engine, const std::string& path) {
  // The path still carries the file pattern, which is taken off so that the message names the
  // directory alone.
  ShowError(engine.dialogue, kTreeTooDeep, DirWithoutSlash(DirectoryPart(path)));
  return false;
}

// Reports a directory whose path DOS cannot hold (a host directory drive
// has them): cut to fit, it would name another directory.
bool TooLong(Engine& engine, const std::string& directory) {
  ShowError(engine.dialogue, kPathTooLong, directory.substr(0, directory.size() - 1));
  return false;
}

bool ScanSubdirectories(Engine& engine, const std::string& directory, const std::string& name_part,
                        int depth) {
  platform::FindRecord found;
  // Searches with *.* because a directory's name need not match the file pattern, and adds the
  // directory bit because the include mask may lack it.
  platform::DosError result = engine.dos.FindFirst(
      directory + "*.*", engine.options().includeAttr | attr::kDirectory, found);
  for (; result == 0; result = engine.dos.FindNext(found)) {
    // Following "." or ".." would scan the same directories again until the depth limit stopped
    // it.
    if (!(found.attributes & attr::kDirectory) || found.name == "." || found.name == "..") continue;
    if (!ScanDirectory(engine, directory + found.name + "\\" + name_part, depth + 1)) return false;
  }
  return SearchEnded(engine, result, directory + "*.*");
}

// Catalogues one selected entry; false when the size reader failed.
bool CatalogueEntry(Engine& engine, const std::string& directory, const std::string& rel_dir,
                    const platform::FindRecord& found, uint8_t attribute) {
  const int64_t found_size = static_cast<int64_t>(found.size);
  const std::string source = directory + found.name;
  const DietSizes sizes =
      ReadDietSizes(engine.dos, engine.runtime, engine.diet, source, found_size);
  ShowError(engine.dialogue, static_cast<int16_t>(sizes.error), source);
  // Tests the run's exit code, not sizes.error, so a code left by an earlier failure also rejects
  // the entry. Totals and catalogue are then left as they were.
  if (engine.values.ExitCode != 0) return false;
  engine.copy.TotalBytes = AddToTotal(engine.copy.TotalBytes, sizes.DataSize);
  ++engine.copy.TotalFiles;
  FoundEntry entry{attribute, found.dateTime, found_size, found.name, found.host};
  engine.catalogue.FileList->Insert(std::make_unique<FileEntry>(engine.catalogue.DirPool, source,
                                                                rel_dir + found.name, entry,
                                                                sizes.StoredSize, sizes.DataSize));
  return true;
}

// Splits path after its last backslash into directory and file pattern. Subdirectories go first,
// then the files here, and the directory's own record last, once its count is known. Level 16 is
// still scanned; level 17 is refused before any search.
bool ScanDirectory(Engine& engine, const std::string& path, int depth) {
  if (depth > kMaxScanDepth) return TooDeep(engine, path);
  size_t split = LastPos("\\", path);
  std::string directory = path.substr(0, split);
  if (directory.size() > kMaxDirPath) return TooLong(engine, directory);
  std::string name_part = path.substr(split);
  std::string rel_dir =
      engine.options().subdirs
          ? Cut(directory.substr(std::min(directory.size(), engine.copy.SourceBase.size())),
                kMaxPath)
          : std::string();
  if (engine.options().subdirs && !ScanSubdirectories(engine, directory, name_part, depth))
    return false;

  const SelectionRules rules = RulesOf(engine);
  uint32_t count = 0;
  platform::FindRecord found;
  platform::DosError result = engine.dos.FindFirst(path, engine.options().includeAttr, found);
  for (; result == 0; result = engine.dos.FindNext(found)) {
    // A directory is never read as a file, whatever the masks let through.
    uint8_t attribute = WithPlainMark(found.attributes);
    if (!(attribute & attr::kDirectory) && Selected(rules, attribute, found.dateTime, found.name) &&
        !CatalogueEntry(engine, directory, rel_dir, found, attribute))
      return false;
    if (++count % kEntriesPerTick == 0) TickSpinner(engine);
  }
  if (!SearchEnded(engine, result, path)) return false;
  // The count includes entries the selection turned down, so a directory whose files were all
  // excluded is recorded even without emptyDirs. The stored count stops at 65535.
  if (engine.options().subdirs && (engine.options().emptyDirs || count > 0))
    engine.catalogue.DirList->Insert(std::make_unique<DirRecord>(
        rel_dir, static_cast<uint16_t>(std::min<uint32_t>(count, UINT16_MAX))));
  return true;
}

bool ScanSource(Engine& engine, const std::string& source) {
  std::string path = SearchPathOf(engine, source);
  size_t name_start = LastPos("\\", path);
  // A name without a dot gets ".*", so README also finds README.TXT. Dots in the directory part do
  // not count.
  if (path.find('.', name_start) == std::string::npos) path += ".*";
  // The drive letter becomes a number, C giving 3. Each source overwrites the label, so the last
  // one's remains.
  if (engine.options().volumeLabel && !path.empty())
    engine.copy.VolumeLabel =
        Cut(GetVolumeLabel(engine.dialogue, static_cast<uint8_t>(path[0] - 'A' + 1)), kMaxName);
  return ScanDirectory(engine, path, 1);
}

void WaitUntilReady(Engine& engine) {
  WriteMessage(engine.display(), engine.options().fill
                                     ? "\\n\\gHave all sources and destination ready and "
                                     : "\\n\\gHave all sources ready and ");
  // The layout of the full-screen display does not stand yet.
  PressAnyKey(engine.dialogue, "begin reading files", KeyPause::kSentenceOnLine);
}

}  // namespace

// Without the mark, an attribute of 0 would pass every include mask in Selected.
uint8_t WithPlainMark(uint8_t attribute) {
  return (attribute & kAnyRealBit) ? attribute : static_cast<uint8_t>(attribute | kPlainFileMark);
}

bool Selected(const SelectionRules& rules, uint8_t attribute, uint32_t date_time,
              const std::string& name) {
  // Signed like the limits: a date-time with its top bit set turns negative and lies before any
  // positive limit.
  const int32_t when = static_cast<int32_t>(date_time);
  // Each bit of the entry must be in the mask: 22h against A1h leaves 02h, so the file is refused.
  if (attribute & ~rules.includeAttr) return false;
  // Refuses only entries that have all the bits of the mask: 21h refuses 21h but keeps 20h. An
  // empty mask would match everything, hence the test for 0.
  if (rules.excludeAttr != 0 && (attribute & rules.excludeAttr) == rules.excludeAttr) return false;
  if (rules.notBefore != 0 && when < rules.notBefore) return false;
  if (rules.notAfter != 0 && when > rules.notAfter) return false;
  // The include list only takes names back from the exclude list; alone it changes nothing.
  return !NameInList(name, rules.excludeNames) || NameInList(name, rules.includeNames);
}

bool NameInList(const std::string& name, const SortedTextList& patterns) {
  for (const std::string& pattern : patterns)
    if (NameMatches(name, NamePattern(pattern))) return true;
  return false;
}

std::string NarrowSourceBase(const std::string& base, const std::string& directory) {
  // An empty base stands for no directory seen yet.
  if (base.empty()) return directory;
  size_t last_slash = 1;
  for (size_t i = 0; i < base.size() && i < directory.size() && base[i] == directory[i]; ++i)
    if (base[i] == '\\') last_slash = i + 1;
  return base.substr(0, last_slash);
}

int32_t AddToTotal(int32_t total, int64_t size) {
  // Added in 64 bits so that the sum cannot wrap before it is compared.
  const int64_t sum = static_cast<int64_t>(total) + size;
  return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                   : static_cast<int32_t>(sum);
}

bool DestinationFits(Engine& engine, const std::string& destination) {
  const std::string base = DirWithSlash(FullPath(engine.dos, destination));
  std::string too_long;
  for (const auto& record : *engine.catalogue.DirList) {
    if (base.size() + record->RelDir.size() > kMaxDirPath) {
      too_long = base + record->RelDir;
      too_long.pop_back();  // the backslash that ends it
      break;
    }
  }
  for (const auto& entry : *engine.catalogue.FileList) {
    if (!too_long.empty()) break;
    const std::string target = base + entry->RelPath();
    // The directory part is tested here too, because DirList is filled only with the subdirs
    // option.
    if (target.size() > kMaxPath || DirectoryPart(target).size() > kMaxDirPath) too_long = target;
  }
  if (too_long.empty()) return true;
  ShowError(engine.dialogue, kPathTooLong, too_long);
  return false;
}

bool Evaluate(Engine& engine) {
  Destination& destination = engine.destinations.first();
  destination.SetPath(engine.options().DestPath);
  WriteMessage(engine.display(), "\\n");
  for (const std::string& source : *engine.selection.SourceList)
    WriteMessage(engine.display(), "Copying %s to %s . . .\\n", {source, destination.path()});
  if (engine.options().waitKey) WaitUntilReady(engine);
  if (engine.options().move)
    destination.SetPath(Cut(DirWithSlash(FullPath(engine.dos, destination.path())), kMaxPath));
  if (!engine.options().quiet) PrintHeader(engine);

  engine.copy.SourceBase.clear();
  for (const std::string& source : *engine.selection.SourceList) FindSourceBase(engine, source);
  // Added only after the narrowing, which compares texts without a drive; it makes the base as
  // long as the real prefix that ScanDirectory cuts off.
  engine.copy.SourceBase = "X:" + engine.copy.SourceBase;

  TickSpinner(engine);
  engine.copy.TotalBytes = 0;
  engine.copy.TotalFiles = 0;
  bool result = true;
  // A source that failed stops the run, whichever of them it was.
  for (const std::string& source : *engine.selection.SourceList)
    if (!ScanSource(engine, source)) result = false;
  // Skipped after a failure, when the catalogue may be incomplete.
  if (result && engine.values.ExitCode == 0) result = DestinationFits(engine, destination.path());

  if (!engine.options().quiet) PrintTotals(engine);
  engine.display().line.StatusWidth = kLineMustStay;
  engine.copy.BytesToRead = engine.copy.TotalBytes;
  SetStatusTotals(engine.display(), engine.copy.TotalBytes, engine.copy.TotalFiles);
  return result;
}

}  // namespace frx
