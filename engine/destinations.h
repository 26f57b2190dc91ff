// The destinations of a run: the one the command line names, which the
// passes measure, fill and move into, and each further one typed in with
// several destinations. Each is one object for the whole run, so the files
// begun at one destination are its own: what becomes of them is decided
// by what happens at that destination and on the disk in its drive.
#pragma once

#include <deque>
#include <string>

#include "engine/destination.h"

namespace frx {

struct Engine;

class Destinations {
 public:
  // The command line's destination.
  Destination& first() { return first_; }
  // The destination at the full path (as a writing phase makes it, ending
  // with a backslash), made the first time the path is named.
  Destination& At(const std::string& full_path);
  // A new disk was put into the destination's drive: the destination
  // takes it (Destination::TakeNewDisk), and every other destination on
  // that drive forgets what it knew of the disk taken out.
  void TakeNewDisk(Destination& destination);
  // At the end of a writing phase: every destination removes, and lists
  // as missed, its files whose remaining pieces no longer come (all but
  // the file still being read, continuing, or none), and no disk counts as
  // new any more.
  void EndWritingPhase(Engine& engine, const FileEntry* continuing);
  // A stopped run: every destination removes the files begun there and
  // not finished.
  void DiscardPartial(Engine& engine);
  // True when any destination stopped before its last piece (its files
  // missed or removed); a move then erases no source.
  bool AnyStopped() const;

 private:
  template <typename Action>
  void ForEach(Action action);

  Destination first_;
  // Those typed in, in the order they were first named (a deque keeps
  // each where the passes hold it).
  std::deque<Destination> further_;
};

}  // namespace frx
