/*
 * Settles what happens to a destination file that already exists, and supplies the comparisons and
 * size sums that writing needs. The policy starts from the command's options. An answer given for
 * every file is stored in engine.copy and outranks them, so later files are decided without a
 * question.
 */
#include "engine/writing.h"

#include <cstring>

#include "dialogue/messages.h"
#include "dialogue/prompts.h"
#include "display/console_line.h"
#include "engine/engine.h"

namespace frx {

bool SourceIsNewer(uint32_t source_date_time, uint32_t destination_date_time) {
  // Packed fields run from the year down to the seconds, so the unsigned
  // values are in time order.
  return source_date_time > destination_date_time;
}

namespace {

// With both options set, update wins over overwrite; with neither, the user is asked.
OverwritePolicy PolicyNow(const Engine& engine) {
  return engine.copy.overwritePolicy.value_or(engine.options().update ? OverwritePolicy::kUpdate
                                              : engine.options().overwrite
                                                  ? OverwritePolicy::kOverwrite
                                                  : OverwritePolicy::kAsk);
}

}  // namespace

bool AsksAboutExisting(const Engine& engine) { return PolicyNow(engine) == OverwritePolicy::kAsk; }

ExistingFile DecideExisting(Engine& engine, const std::string& target, bool source_newer) {
  OverwritePolicy policy = PolicyNow(engine);
  if (policy == OverwritePolicy::kAsk) {
    switch (ConfirmOverwrite(engine.dialogue, target)) {
      case OverwriteAnswer::kOverwrite:
        return ExistingFile::kReplace;
      case OverwriteAnswer::kLeave:
        return ExistingFile::kLeave;
      case OverwriteAnswer::kOverwriteAll:
        policy = OverwritePolicy::kOverwrite;
        break;
      case OverwriteAnswer::kUpdateAll:
        policy = OverwritePolicy::kUpdate;
        break;
    }
    // Only the answers for every file get here, the others having returned; this file then takes
    // the same test as later ones.
    engine.copy.overwritePolicy = policy;
  }
  if (policy == OverwritePolicy::kOverwrite || source_newer) return ExistingFile::kReplace;
  return ExistingFile::kUpToDate;
}

bool SameFile(platform::Dos& dos, const std::string& a, const std::string& b) {
  platform::FileKey first, second;
  return dos.GetFileKey(a, first) == 0 && dos.GetFileKey(b, second) == 0 && first == second;
}

void RefuseSameFile(Engine& engine, const std::string& target) {
  ToMessagePlace(engine.display());
  WriteMessage(engine.display(), "\\gFile cannot be copied onto itself (%s)\\n", {target});
  RecordErrorExit(engine.values);
}

bool BuffersEqual(uint32_t count, const uint8_t* a, const uint8_t* b) {
  return count == 0 || std::memcmp(a, b, count) == 0;
}

bool AllZeros(uint32_t count, const uint8_t* data) {
  // Comparing the data with itself one byte on makes each byte equal the one before, so a zero
  // first byte proves them all zero.
  return count == 0 || (data[0] == 0 && std::memcmp(data, data + 1, count - 1) == 0);
}

int64_t ClusterRound(int64_t size, uint32_t cluster) {
  if (cluster == 0) return size;
  const int64_t remainder = size % cluster;
  // With clusters of 512, a size of 513 leaves 1, and 513 + 511 gives 1024.
  return remainder == 0 ? size : size + (cluster - remainder);
}

uint32_t DirSpace(uint32_t cluster, uint32_t entry_count) {
  if (cluster == 0) return 0;
  // At least 1, so that a cluster smaller than an entry does not lead to a division by zero below.
  const uint32_t per_cluster = std::max<uint32_t>(1, cluster / kDirEntrySize);
  // A further cluster is counted even when the entries fill the last one exactly: 16 entries at
  // 512 bytes give 16 / 16 + 1 = 2 clusters, 1024 bytes.
  const uint64_t space = (static_cast<uint64_t>(entry_count / per_cluster) + 1) * cluster;
  // Counted 16 bits wide, as the 16-bit cluster sizes of DOS drives allow.
  return cluster <= UINT16_MAX ? static_cast<uint16_t>(space) : static_cast<uint32_t>(space);
}

}  // namespace frx
