// The writing phase's pieces: one piece written (and verified) to the
// current destination, and the destination's accounts of space and
// directories.
#pragma once

#include <cstdint>
#include <string>

#include "engine/catalogue.h"

namespace frx {

struct Engine;

// Writes one piece to DestPath. True: written, or the file is not to be
// written (declined or not newer). False: an error was shown, or (first
// piece only, nothing shown) the file does not fit in FreeSpace.
bool WriteChunk(Engine& engine, FileChunk& piece);
// Ends the work on the destination file kept open, which still waits for
// pieces of a later writing phase: its pieces are verified (with
// verification on), and it keeps the earliest date-time, so it never
// passes for a finished copy. False when its pieces did not verify (the
// file is then removed).
bool CloseTarget(Engine& engine);
// Removes the files begun under the directory (every one when it is
// empty) whose last piece has not arrived.
void DiscardPartialTargets(Engine& engine, const std::string& directory);
// Forgets the files begun on a disk that was taken out of the drive.
void ForgetPartialTargets(Engine& engine);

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
// makes every recorded directory in it.
void EnsureDestination(Engine& engine);
// True when every catalogued directory and file has a path at DestPath
// that DOS can hold; otherwise shows the first that has not (a cut path
// would name another file) and answers false.
bool DestinationFits(Engine& engine);

// The earliest date-time a DOS entry holds: 1 January 1980, 0:00.
constexpr uint32_t kEarliestDateTime = (1u << 5 | 1u) << 16;

}  // namespace frx
