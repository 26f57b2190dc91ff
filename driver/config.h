// The configuration file (an INI reader with a position index) and the
// command macros.
#pragma once

namespace frx {

struct Run;

// The open configuration file, its open flag and the section index.
struct ConfigState {};

}  // namespace frx
