#include "engine/reading.h"

#include <memory>
#include <vector>

#include "dialogue/messages.h"
#include "dialogue/prompts.h"
#include "display/console_line.h"
#include "display/formatter.h"
#include "display/screen.h"
#include "display/status.h"
#include "engine/destination.h"
#include "engine/destinations.h"
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "engine/writing.h"
#include "platform/dos_file.h"
#include "support/text.h"
#include "support/text_file.h"

namespace frx {

namespace {

// The current directory entry of a path (any attributes); false when none.
bool FindEntry(Engine& engine, const std::string& path, platform::FindRecord& found) {
  return engine.dos.FindFirst(path, kAnyAttributes, found) == 0;
}

// The rename move on one drive: the file keeps its own date-time and
// attributes.
FileOutcome MoveByRename(Engine& engine, Destination& destination, const FileEntry& entry,
                         const std::string& source) {
  if (!destination.Ensure(engine)) return FileOutcome::kStop;
  platform::FindRecord source_found, existing;
  FindEntry(engine, source, source_found);
  const std::string target = Cut(destination.path() + entry.RelPath(), kMaxPath);
  const bool exists = FindEntry(engine, target, existing);
  // A move onto the file itself leaves it where it is.
  if (exists && SameFile(engine.dos, source, target)) {
    RefuseSameFile(engine, target);
    return FileOutcome::kSkipped;
  }
  // A file another source of this move was moved into stays: this source
  // is kept instead, and named in the erase phase.
  if (exists && engine.holders.HeldByOther(target, entry)) {
    engine.catalogue.HandledNames->Insert(entry.RelPath());
    engine.holders.Supersede(entry);
    return FileOutcome::kSkipped;
  }
  const bool newer = !exists || SourceIsNewer(source_found.dateTime, existing.dateTime);
  if (exists) {
    const ExistingFile decision = DecideExisting(engine, target, newer);
    if (decision != ExistingFile::kReplace) {
      destination.RecordSkipped(engine, target, entry.RelPath(),
                                static_cast<int64_t>(existing.size));
      // Left by update, the source is superseded by the destination and
      // goes in the erase phase, as on another drive.
      if (decision == ExistingFile::kUpToDate)
        engine.holders.Hold(target, entry, false, destination.disk());
      return FileOutcome::kMoved;
    }
    engine.dos.SetAttributes(target, 0);
    if (platform::DosError result = engine.dos.Delete(target)) {
      ShowError(engine.dialogue, result, target);
      return FileOutcome::kStop;
    }
  }
  ShowFileStatus(engine.display(), status::kMoving, target, false);
  if (platform::DosError result = engine.dos.Rename(source, target)) {
    ShowError(engine.dialogue, result, target);
    return FileOutcome::kStop;
  }
  engine.catalogue.HandledNames->Insert(entry.RelPath());
  engine.holders.Hold(target, entry, true, destination.disk());
  return FileOutcome::kMoved;
}

// Reads a file piece by piece into memory.
class PieceReader {
 public:
  PieceReader(Engine& engine, const FileEntry& entry, const std::string& source,
              const MakeRoom& make_room)
      : engine_(engine), entry_(entry), source_(source), makeRoom_(make_room) {}

  bool Read() {
    const platform::DosError opened =
        platform::DosFile::Open(engine_.dos, source_, platform::open_mode::kRead, file_);
    // A source that is no longer there is reported as missing before any
    // status is shown for it.
    if (opened == platform::dos_error::kFileNotFound ||
        opened == platform::dos_error::kPathNotFound)
      return Fail(platform::dos_error::kFileNotFound);
    ShowFileStatus(engine_.display(), status::kReading, source_, true);
    if (opened != platform::dos_error::kNone) return Fail(opened);
    engine_.copy.sourceDisks.Note(engine_.dialogue, entry_, source_);
    if (!engine_.catalogue.IOBuffer) return Fail(platform::dos_error::kInsufficientMemory);
    // The user may have changed the file while the question waited.
    if (engine_.options().promptEach && !Unchanged()) return Fail(kSourceChanged);
    int64_t remaining = entry_.DataSize();
    int64_t position = 0;
    while (true) {
      if (const uint32_t zeros = ZerosAt(position, remaining)) {
        if (!TakeZeros(zeros, position)) return false;
        position += zeros;
        remaining -= zeros;
        continue;
      }
      const uint32_t size = remaining > kPieceSize ? kPieceSize : static_cast<uint32_t>(remaining);
      std::unique_ptr<FileChunk> piece = TryCreatePiece(size, position);
      if (!piece) {
        // What is held so far is read first, so that memory can be
        // written out whole.
        if (!ReadBatch() || !ObtainPiece(size, position, piece)) return false;
      } else if (!Follows(*piece) && !ReadBatch()) {
        return false;
      }
      const bool full = !piece->Last();
      batch_.push_back(std::move(piece));
      batchBytes_ += size;
      position += size;
      remaining -= size;
      if ((!full || batchBytes_ >= kLargestTransfer) && !ReadBatch()) return false;
      if (!full) break;
    }
    // A hole taken for zeros must still be one once the file is read: a
    // source written to since (its host stamp) is not copied.
    if (!AtEndOfSource() || (tookZeros_ && !Unchanged())) return Fail(kSourceChanged);
    file_.Close();
    return true;
  }

 private:
  bool Fail(platform::DosError code) {
    ShowError(engine_.dialogue, code, source_);
    return false;
  }

  // True while memory and the piece list have room for another piece.
  bool RoomForPiece() const {
    return engine_.catalogue.ChunkList->size() + batch_.size() < kMaxListEntries &&
           engine_.runtime.LargestBlock() >= engine_.values.MemoryReserve;
  }

  // A piece with its block while memory allows one; none otherwise.
  std::unique_ptr<FileChunk> TryCreatePiece(uint32_t size, int64_t position) {
    if (!RoomForPiece()) return nullptr;
    return FileChunk::Create(engine_.runtime, entry_, size, position);
  }

  // True when the piece's block follows on from the last one held for
  // reading, so that both can be read in one call.
  bool Follows(const FileChunk& piece) const {
    return batch_.empty() || (piece.Data() != nullptr &&
                              batch_.back()->Data() + batch_.back()->EvenSize() == piece.Data());
  }

  // Reads the pieces held for reading in one call straight into their
  // blocks, then takes them into memory one by one; a short read means the
  // source changed since it was evaluated.
  bool ReadBatch() {
    if (batch_.empty()) return true;
    if (batchBytes_ > 0) {
      uint32_t got = 0;
      if (platform::DosError result =
              engine_.dos.Read(file_.handle(), batch_.front()->Data(), batchBytes_, got))
        return Fail(result);
      if (got != batchBytes_) return Fail(Unchanged() ? kDiskReadError : kSourceChanged);
    }
    for (auto& piece : batch_) Take(std::move(piece));
    batch_.clear();
    batchBytes_ = 0;
    return true;
  }

  // Takes a piece read into memory, counting its bytes as read (those of
  // a piece of zeros as if each of its whole pieces had been read).
  void Take(std::unique_ptr<FileChunk> piece) {
    const uint32_t size = piece->Size();
    SetStatus(engine_.display(), status::kReading);
    AddPieces(engine_.display(), size, kPieceSize,
              !engine_.options().helpful || engine_.options().fullScreen);
    engine_.copy.BytesToRead = static_cast<int32_t>(
        std::max<int64_t>(0, static_cast<int64_t>(engine_.copy.BytesToRead) - size));
    engine_.catalogue.ChunkList->Insert(std::move(piece));
  }

  // The length of the piece of zeros that stands at the position: the
  // whole pieces of the hole the source holds there, up to kLargestZeros
  // and short of its last piece; 0 where data lies within the next piece
  // (it is read), or when the piece list is full. The drive is asked once
  // for each extent of the source.
  uint32_t ZerosAt(int64_t position, int64_t remaining) {
    if (remaining < kPieceSize ||
        engine_.catalogue.ChunkList->size() + batch_.size() >= kMaxListEntries)
      return 0;
    const uint64_t at = static_cast<uint64_t>(position);
    if (at >= dataEnd_ && engine_.dos.NextData(file_.handle(), at, dataStart_, dataEnd_) != 0) {
      dataStart_ = at;  // data, as far as anyone can tell
      dataEnd_ = UINT64_MAX;
    }
    if (at >= dataStart_) return 0;
    const uint64_t zeros = std::min<uint64_t>(
        {dataStart_ - at, static_cast<uint64_t>(remaining), uint64_t{kLargestZeros}});
    return static_cast<uint32_t>(zeros / kPieceSize * kPieceSize);
  }

  // Takes a piece of zeros at the position, after the pieces before it
  // are read; the source is read on after it.
  bool TakeZeros(uint32_t zeros, int64_t position) {
    if (!ReadBatch()) return false;
    uint64_t at = 0;
    if (platform::DosError result =
            engine_.dos.Seek(file_.handle(), position + zeros, platform::seek::kFromStart, at))
      return Fail(result);
    Take(FileChunk::Zeros(entry_, zeros, position));
    tookZeros_ = true;
    return true;
  }

  // A piece with its block, writing out what memory holds when it is
  // full. False when the run cannot go on with this file.
  bool ObtainPiece(uint32_t size, int64_t position, std::unique_ptr<FileChunk>& piece) {
    bool retried = false;
    while (true) {
      if (RoomForPiece()) {
        piece = FileChunk::Create(engine_.runtime, entry_, size, position);
        if (piece) return true;
        if (engine_.values.ExitCode != 0) return false;
      }
      if (!engine_.catalogue.ChunkList->empty()) {
        if (!makeRoom_()) return false;
        if (engine_.options().waitKey && !engine_.options().fill) {
          ToMessagePlace(engine_.display(), true);
          WriteMessage(engine_.display(), "\\gHave all sources ready and ");
          PressAnyKey(engine_.dialogue, "continue reading files", KeyPause::kSentence);
        }
        ShowFileStatus(engine_.display(), status::kReading, source_, true);
        if (!Reopen(position)) return false;
        retried = false;
        continue;
      }
      if (!Reopen(position)) return false;
      if (retried) return Fail(platform::dos_error::kInsufficientMemory);
      retried = true;
    }
  }

  // Opens the source again at the position, as after a writing phase that
  // may have had the disks changed.
  bool Reopen(int64_t position) {
    file_.Close();
    dataStart_ = dataEnd_ = 0;
    if (platform::DosError result =
            platform::DosFile::Open(engine_.dos, source_, platform::open_mode::kRead, file_))
      return Fail(result);
    if (!Unchanged() || !engine_.copy.sourceDisks.OnItsDisk(engine_.dialogue, entry_, source_))
      return Fail(kSourceChanged);
    uint64_t at = 0;
    if (platform::DosError result =
            engine_.dos.Seek(file_.handle(), position, platform::seek::kFromStart, at))
      return Fail(result);
    return true;
  }

  // True when the open source still has the size and date-time it was
  // catalogued with, and on a directory drive is still the same host file,
  // unchanged since (a file put in its place, or rewritten keeping its
  // size and date-time, is another): a short read from it is then a fault
  // of its medium, and a reopened one is the file that was evaluated.
  bool Unchanged() {
    const uint16_t handle = file_.handle();
    uint32_t date_time = 0;
    uint64_t here = 0, size = 0;
    platform::HostStamp host;
    if (engine_.dos.Seek(handle, 0, platform::seek::kFromPosition, here) != 0 ||
        engine_.dos.Seek(handle, 0, platform::seek::kFromEnd, size) != 0 ||
        engine_.dos.Seek(handle, static_cast<int64_t>(here), platform::seek::kFromStart, here) !=
            0 ||
        engine_.dos.GetFileDateTime(handle, date_time) != 0 ||
        engine_.dos.GetHostStamp(handle, host) != 0)
      return false;
    return static_cast<int64_t>(size) == entry_.Found().size &&
           date_time == entry_.Found().dateTime && host == entry_.Found().host;
  }

  // True when the source holds no byte past its catalogued size.
  bool AtEndOfSource() {
    uint8_t extra = 0;
    uint32_t got = 0;
    return engine_.dos.Read(file_.handle(), &extra, 1, got) == 0 && got == 0;
  }

  Engine& engine_;
  const FileEntry& entry_;
  const std::string source_;
  const MakeRoom& makeRoom_;
  platform::DosFile file_;
  // Pieces made and not read yet, their blocks side by side.
  std::vector<std::unique_ptr<FileChunk>> batch_;
  uint32_t batchBytes_ = 0;
  // The extent of the source's data the drive told of last (none yet: the
  // drive is asked at the first position), and whether a piece of zeros
  // was taken for a hole before it.
  uint64_t dataStart_ = 0, dataEnd_ = 0;
  bool tookZeros_ = false;
};

// True when both paths begin with the same drive letter and colon.
bool SameDrive(const std::string& a, const std::string& b) { return a.compare(0, 2, b, 0, 2) == 0; }

}  // namespace

FileOutcome ReadFile(Engine& engine, const FileEntry& entry, const MakeRoom& make_room) {
  const std::string text = entry.SourcePath();
  const bool may_rename = engine.options().move && !engine.options().multiDest;
  // A plain copy learns that the source is gone when it opens it.
  if ((may_rename || engine.options().promptEach) && !FileExists(engine.dos, text)) {
    ShowError(engine.dialogue, platform::dos_error::kFileNotFound, text);
    return FileOutcome::kStop;
  }
  const std::string source = FullPath(engine.dos, text);
  // Only the command line's destination: a move by renaming has no other.
  Destination& destination = engine.destinations.first();
  const bool rename =
      may_rename && SameDrive(UpperCase(TrueName(engine.dos, source)), destination.path());
  if (engine.options().promptEach) {
    ToMessagePlace(engine.display(), false);
    WriteMessage(engine.display(), "Copy %s", {source});
    if (AskYesNo(engine.dialogue) == 'N') return FileOutcome::kSkipped;
  }
  SetStatus(engine.display(), rename ? status::kMoving : status::kReading);
  if (rename) return MoveByRename(engine, destination, entry, source);
  return PieceReader(engine, entry, source, make_room).Read() ? FileOutcome::kRead
                                                              : FileOutcome::kStop;
}

}  // namespace frx
