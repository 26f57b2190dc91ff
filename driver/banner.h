// The start-up banner: title, version and the help hint.
#pragma once

namespace frx {

struct Run;

// Prints the two banner lines to run.BannerHandle.
void PrintBanner(Run& run);

}  // namespace frx
