// SPDX-License-Identifier: MIT
#ifndef KESTREL_NVRAM_NVRAM_COMMANDS_H
#define KESTREL_NVRAM_NVRAM_COMMANDS_H

#include <cstdint>
#include <string>

namespace kestrel {

// The fixed command lines of nvram_delete, in the order they run.
inline constexpr const char* kDeleteGpuromLine = "nvram -d GPUROM";
inline constexpr const char* kDeletePsfuStatusLine = "nvram -d PSFU_STATUS";

// The command line of nvram_setfromto: "nvram GPUROM=v%03iv%03i".
std::string SetFromToLine(std::int32_t first, std::int32_t second);

}  // namespace kestrel

#endif
