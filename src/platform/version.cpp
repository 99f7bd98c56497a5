// SPDX-License-Identifier: MIT
// The release of the library that is loaded, which may differ from the one a
// caller was compiled against.

#include <kestrel/platform.h>
#include <kestrel/version.h>

const char* KestrelPlatformVersion() { return KESTREL_VERSION_STRING; }
