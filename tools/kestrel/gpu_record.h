// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_GPU_RECORD_H
#define KESTREL_TOOLS_GPU_RECORD_H

#include "listing/gpu_listing.h"
#include "output.h"

namespace kestrel::cli {

// One display controller as `kestrel gpus` shows it: its columns in order,
// whose keys are those of the JSON objects. `kestrel facts` shows the same.
Record GpuRecord(const listing::GpuListing& gpu);

// `value` as `digits` hexadecimal digits, or null when absent.
Field OptionalHex(const char* key, const std::optional<std::uint32_t>& value, int digits);

}  // namespace kestrel::cli

#endif
