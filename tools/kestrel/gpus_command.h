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

// One display controller as its object of `gpus --json` shows it, keys in
// order; `kestrel facts` lists the GPUs with these same fields.
Record GpuJsonFields(const listing::GpuListing& gpu);

}  // namespace kestrel::cli

#endif
