// The drive over a host directory (see MakeDirectoryVolume in volume.h):
// each directory opened once and used through its descriptor, entries under
// their 8.3 names or aliases (platform/host/directory_names.h), hidden,
// system and archive in an extended attribute (platform/host/dos_xattr.h).
#pragma once

#include "platform/host/directory_names.h"
#include "platform/host/dos_xattr.h"
