#include "support/diet.h"

#include "driver/run.h"

namespace frx {

// The compressor's services are not used yet; the run behaves as if it
// were not resident.
void DetectDiet(Run&) {}

}  // namespace frx
