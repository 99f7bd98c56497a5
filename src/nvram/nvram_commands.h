// SPDX-License-Identifier: MIT
#ifndef KESTREL_NVRAM_NVRAM_COMMANDS_H
#define KESTREL_NVRAM_NVRAM_COMMANDS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

// The fixed command lines of nvram_delete, in the order they run.
inline constexpr const char* kDeleteGpuromLine = "nvram -d GPUROM";
inline constexpr const char* kDeletePsfuStatusLine = "nvram -d PSFU_STATUS";

// The kernel refuses an argument over MAX_ARG_STRLEN (32 pages), its zero
// byte included, and then nothing starts.
inline constexpr std::size_t kMaxArgumentBytes = 131072;
inline constexpr const char* kSetStringPrefix = "GPUROM=";
// The longest text nvram_setstring writes: 131064 bytes.
inline constexpr std::size_t kMaxSetStringText =
    kMaxArgumentBytes - std::char_traits<char>::length(kSetStringPrefix) - 1;

// The command line of nvram_setfromto: "nvram GPUROM=v%03iv%03i".
std::string SetFromToLine(std::int32_t first, std::int32_t second);

}  // namespace kestrel

#endif
