// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_GPU_SELECTION_H
#define KESTREL_TOOLS_GPU_SELECTION_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "listing/gpu_listing.h"
#include "output.h"

namespace kestrel::cli {

// -s ADDRESS as the kernel names the device ("dddd:bb:dd.f", lower case): the
// full form "DDDD:BB:dd.f" (a domain of up to 8 hex digits) or the short
// "BB:dd.f" of domain 0, hex digits of either case, leading zeros optional;
// none for anything else (wildcards, a missing function, a device past 1f or
// a function past 7).
std::optional<std::string> ParseAddress(std::string_view text);
// --index N: a decimal number from 0; none for anything else.
std::optional<int> ParseIndex(std::string_view text);

// Whether -s or --index was given.
bool Selecting(const Options& options);
// Whether `gpu` is the one -s or --index names (every GPU without either).
bool Selected(const listing::GpuListing& gpu, const Options& options);

// The report entries of the GPU -s or --index names, by the N of their
// "GFXN_" keys; an address is the index the listing gives it. Every entry
// without either.
Record SelectEntries(Record entries, const Options& options);
// The same with the listing already read.
Record SelectEntries(Record entries, const Options& options,
                     const std::vector<listing::GpuListing>& gpus);

}  // namespace kestrel::cli

#endif
