#include "support/diet.h"

namespace frx {

// The compressor's services are not used yet; the run behaves as if it
// were not resident.
void DetectDiet(platform::Dos&, DietState&) {}

void ReadDietSizes(platform::Dos&, const DietState&, const std::string&, int64_t&, int64_t&) {}

}  // namespace frx
