// Support for the resident file compressor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace frx {

// What start-up learned of the compressor; it does not change during the run.
struct DietState {
  bool DietPresent = false;  // the compressor answered the installation check
  bool DietActive = false;   // present, with its automatic expansion on at start
};

// Looks for the resident compressor once at start-up.
void DetectDiet(platform::Dos& dos, DietState& diet);
// The bytes a file occupies as stored and the bytes reading it delivers;
// both keep the found size they come in with when the file is not
// compressed or the compressor is absent.
void ReadDietSizes(platform::Dos& dos, const DietState& diet, const std::string& path,
                   int64_t& stored_size, int64_t& data_size);

}  // namespace frx
