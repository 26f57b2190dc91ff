/*
 * Passes each step of a run on to its destinations, the first one before the further ones; what
 * the step does there is up to each Destination.
 */
#include "engine/destinations.h"

namespace frx {

template <typename Action>
void Destinations::ForEach(Action action) {
  action(first_);
  for (Destination& destination : further_) action(destination);
}

Destination& Destinations::At(const std::string& full_path) {
  // Checked before the further ones, so naming the command line's path again adds no second object
  // for it.
  if (first_.path() == full_path) return first_;
  for (Destination& destination : further_)
    if (destination.path() == full_path) return destination;
  return further_.emplace_back(full_path);
}

void Destinations::TakeNewDisk(Destination& destination) {
  destination.TakeNewDisk();
  const uint8_t drive = destination.drive();
  // Without this, all destinations that report drive 0 would count as sharing one disk.
  if (drive == 0) return;
  ForEach([&](Destination& other) {
    if (&other != &destination && other.drive() == drive) other.LoseDisk();
  });
}

void Destinations::EndWritingPhase(Engine& engine, const FileEntry* continuing) {
  ForEach([&](Destination& destination) {
    destination.DiscardUnfinishable(engine, continuing);
    destination.SetNewDisk(false);
  });
}

void Destinations::DiscardPartial(Engine& engine) {
  ForEach([&](Destination& destination) { destination.DiscardPartial(engine); });
}

bool Destinations::AnyStopped() const {
  if (first_.stopped()) return true;
  for (const Destination& destination : further_)
    if (destination.stopped()) return true;
  return false;
}

}  // namespace frx
