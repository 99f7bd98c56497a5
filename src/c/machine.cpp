// SPDX-License-Identifier: MIT
// Whether the machine can be read at all, so that a caller tells an empty
// answer of a readable machine from one of a root without a PCI bus.

#include <kestrel/c.h>
#include <kestrel/platform.h>

#include "c/guard.h"

extern "C" {

kestrel_status kestrel_machine_readable(void) noexcept {
  return kestrel::c::Guarded([] {
    // A connection opens exactly when the root and its device listing can be read.
    const GPURosterRef roster = GPURosterOpen();
    if (roster == nullptr) return KESTREL_ERROR_UNREADABLE;
    GPURosterClose(roster);
    return KESTREL_OK;
  });
}

}  // extern "C"
