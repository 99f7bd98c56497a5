// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_NVIDIA_INFORMATION_H
#define KESTREL_PLATFORM_LINUX_NVIDIA_INFORMATION_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::platform {

// A value longer than this is no value the driver writes, and is dropped.
inline constexpr std::size_t kMaxInformationValueBytes = 256;

// What the NVIDIA driver's `information` file of a GPU says that Kestrel uses.
struct NvidiaInformation {
  std::optional<std::string> videoBios;    // "Video BIOS:", e.g. "95.04.65.00.13"
  std::optional<std::string> uuid;         // "GPU UUID:", e.g. "GPU-1b2c..."
  std::optional<std::string> gpuFirmware;  // "GPU Firmware:", e.g. "590.44.01"
};

// Lines of "Name: value", the name and value each padded with spaces and
// tabs. The first line of a name counts; a value that is no TextFact (blank,
// or the driver's placeholder when it could not ask the GPU: a UUID of '?'
// whatever its dashes, a version of '?' and '.'), or one longer than
// kMaxInformationValueBytes, is absent.
NvidiaInformation ParseNvidiaInformation(std::string_view text);

}  // namespace kestrel::platform

#endif
