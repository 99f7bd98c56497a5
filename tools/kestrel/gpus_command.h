// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_GPUS_COMMAND_H
#define KESTREL_TOOLS_GPUS_COMMAND_H

#include "commands.h"
#include "listing/gpu_listing.h"
#include "output.h"

namespace kestrel::cli {

// `kestrel gpus`: a table of the display controllers with their report index,
// or with --json an array of one object per controller.
int RunGpus(const Options& options);

// One display controller as `kestrel facts` shows it: its index and
// address, then every fact of the table in the table's order (with whether
// it is discrete after the bus number), whether it is awake and its
// unavailable facts. Its object of `gpus --json` is the same without the
// vendor id.
Record GpuFactFields(const listing::GpuListing& gpu);

}  // namespace kestrel::cli

#endif
