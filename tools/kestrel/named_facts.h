// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_NAMED_FACTS_H
#define KESTREL_TOOLS_NAMED_FACTS_H

#include "listing/gpu_listing.h"
#include "output.h"

namespace kestrel::cli {

// The GPU's facts, in the table's order, as JSON fields keyed as the table keys
// them: a text or hex id as a string, a number as a number, a flag as a
// boolean, a map as an object; null when absent.
Record NamedFactFields(const listing::GpuListing& gpu);

// The text of the GPU's fact `key`; empty when absent.
std::string NamedFactText(const listing::GpuListing& gpu, std::string_view key);

}  // namespace kestrel::cli

#endif
