// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_NVIDIA_DRIVER_H
#define KESTREL_PLATFORM_LINUX_PCI_NVIDIA_DRIVER_H

#include <optional>
#include <string_view>

namespace kestrel::platform {

// Where the NVIDIA module writes its version ("590.44.01").
inline constexpr std::string_view kNvidiaVersionPath = "sys/module/nvidia/version";

// Whether the NVIDIA driver of `version` answers a GPU's information file
// from what it keeps, taking no power reference: from 590.44.01 on. Before
// that, or for a version not known or not of numbers and dots, reading it
// wakes a sleeping GPU.
bool InformationKeptAsleep(const std::optional<std::string_view>& version);

}  // namespace kestrel::platform

#endif
