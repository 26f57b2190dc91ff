// What the writing of pieces decides by: the date comparison and the
// overwrite policy for an existing file, the comparison of a piece read
// back, and the space files and directories take on a disk.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace frx {

struct Engine;

// True when the source's packed date-time is strictly later.
bool SourceIsNewer(uint32_t source_date_time, uint32_t destination_date_time);
// What becomes of an existing destination file: replaced, left as the user
// answered, or left because it is up to date (not older than its source;
// the source counts as copied).
enum class ExistingFile { kReplace, kLeave, kUpToDate };
// Decides by the overwrite policy of the run, asking when it says so; the
// answers for every file (A and U) become the policy for the rest of the run.
ExistingFile DecideExisting(Engine& engine, const std::string& target, bool source_newer);
// True when DecideExisting asks the user.
bool AsksAboutExisting(const Engine& engine);
// True when both paths name one file (through any drive letter, link or
// name); false also when either cannot be identified.
bool SameFile(platform::Dos& dos, const std::string& a, const std::string& b);
// Tells that a file is left alone because its destination is the file
// itself; the run ends with an error code.
void RefuseSameFile(Engine& engine, const std::string& target);

// True when the first count bytes of both are equal.
bool BuffersEqual(uint32_t count, const uint8_t* a, const uint8_t* b);
// True when the first count bytes are all zeros.
bool AllZeros(uint32_t count, const uint8_t* data);
// The size rounded up to whole clusters.
int64_t ClusterRound(int64_t size, uint32_t cluster);
// The bytes of one directory entry.
constexpr uint32_t kDirEntrySize = 32;
// The space a directory of entry_count entries takes.
uint32_t DirSpace(uint32_t cluster, uint32_t entry_count);

// The earliest date-time a DOS entry holds: 1 January 1980, 0:00.
constexpr uint32_t kEarliestDateTime = (1u << 5 | 1u) << 16;

}  // namespace frx
