// SPDX-License-Identifier: MIT
#ifndef KESTREL_STATS_SUBSYSTEM_ID_H
#define KESTREL_STATS_SUBSYSTEM_ID_H

#include <kestrel/platform.h>

#include <cstdint>

namespace kestrel {

// The result of the current get_SSID call; 0 at its start.
extern std::int32_t SubSystemID;

// Sets SubSystemID from the GPU's "ATY,AsicSubSystemID" bytes, read as a
// big-endian number; leaves it unchanged when the GPU has no registry
// service, no such property or a value that is not data.
void get_gpu_AsicSubSystemID(GPURosterGPU gpu);

}  // namespace kestrel

#endif
