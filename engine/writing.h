// The writing phase's pieces: one piece written (and verified) to the
// current destination, and the destination's accounts of space and
// directories.
#pragma once

#include <cstdint>
#include <string>

#include "engine/catalogue.h"
#include "platform/dos.h"

namespace frx {

struct Engine;
struct CopyState;

// What became of one piece: written; left with its file (declined, or not
// newer); not written because its file (at its first piece, nothing shown)
// does not fit on the disk; or not written after an error was shown.
enum class PieceOutcome { kWritten, kLeft, kNoRoom, kFailed };

// Writes one piece to the destination being written.
PieceOutcome WriteChunk(Engine& engine, FileChunk& piece);
// Ends the work on the destination file kept open, which still waits for
// pieces of a later writing phase: its pieces are verified (with
// verification on), and it keeps the earliest date-time, so it never
// passes for a finished copy. False when its pieces did not verify (the
// file is then removed).
bool CloseTarget(Engine& engine);
// Removes the files begun under the directory (every one when it is
// empty) whose last piece has not arrived.
void DiscardPartialTargets(Engine& engine, const std::string& directory);
// Forgets the files begun on the drive (its letter) whose disk was taken
// out; those of other drives still get their later pieces.
void ForgetPartialTargets(Engine& engine, char drive);
// Removes, and lists as missed, the files begun whose remaining pieces no
// longer come: those of every file but the one still being read
// (continuing, or none); the run then ends with an error code and erases
// no source.
void DiscardUnfinishable(Engine& engine, const FileEntry* continuing);

// True when the file fits the destination as the engine counts it: its
// data in FreeSpace and, going into a full root directory that cannot
// grow, an entry there.
bool RoomFor(const CopyState& copy, const FileEntry& entry);
// True when the file has a directory entry at the destination: always,
// unless it goes into a full root directory that cannot grow.
bool EntryRoomFor(const CopyState& copy, const FileEntry& entry);
// Counts the directory entry a file takes, or gives back, at the
// destination's root (count -1 or 1), where the root's entries are counted.
void CountRootEntry(CopyState& copy, const std::string& rel_path, int count);

// True when the source's packed date-time is strictly later.
bool SourceIsNewer(uint32_t source_date_time, uint32_t destination_date_time);
// What becomes of an existing destination file: replaced, left as the user
// answered, or left because it is up to date (not older than its source;
// the source counts as copied).
enum class ExistingFile { kReplace, kLeave, kUpToDate };
// Decides by the overwrite policy of the run, asking when it says so; the
// answers for every file (A and U) become the policy for the rest of the run.
ExistingFile DecideExisting(Engine& engine, const std::string& target, bool source_newer);
// Notes that the destination file stands for the catalogued file: its
// data arrived there, or (arrived false) the file there was up to date.
// A file there that stands for another source already keeps it; one that
// arrived over it supersedes that source.
void HoldTarget(CopyState& copy, const std::string& target, const FileEntry& entry, bool arrived);
// True when the destination file stands for a catalogued file other than
// this one, put there by this run.
bool HeldByOther(const CopyState& copy, const std::string& target, const FileEntry& entry);

// True when both paths name one file (through any drive letter, link or
// name); false also when either cannot be identified.
bool SameFile(platform::Dos& dos, const std::string& a, const std::string& b);
// Tells that a file is left alone because its destination is the file
// itself; the run ends with an error code.
void RefuseSameFile(Engine& engine, const std::string& target);

// True when the first count bytes of both are equal.
bool BuffersEqual(uint32_t count, const uint8_t* a, const uint8_t* b);
// Notes a file that is not written: it keeps its space at the destination.
void RecordSkipped(Engine& engine, const std::string& target, const std::string& rel_path,
                   int64_t existing_size);
// The size rounded up to whole clusters.
int64_t ClusterRound(int64_t size, uint32_t cluster);
// The space a directory of entry_count entries takes.
uint32_t DirSpace(uint32_t cluster, uint32_t entry_count);
// Sets DestDrive, ClusterSize, FreeSpace and DirOverhead for DestPath.
void ComputeDestSpace(Engine& engine);
// Makes sure the destination directory exists (asking when needed) and
// makes every recorded directory in it. False when it could not be made
// (the error shown); a destination the user declined answers true and
// stays missing, so that its files fail with "Path not found".
bool EnsureDestination(Engine& engine);

// The earliest date-time a DOS entry holds: 1 January 1980, 0:00.
constexpr uint32_t kEarliestDateTime = (1u << 5 | 1u) << 16;

}  // namespace frx
