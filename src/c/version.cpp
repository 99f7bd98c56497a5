// SPDX-License-Identifier: MIT
// What a foreign-function caller needs besides the reports.

#include <kestrel/c.h>
#include <kestrel/platform.h>

#include <cstdlib>

extern "C" {

void kestrel_free(void* memory) noexcept { std::free(memory); }

const char* kestrel_version(void) noexcept { return KestrelPlatformVersion(); }

}  // extern "C"
