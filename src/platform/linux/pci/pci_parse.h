// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_PCI_PARSE_H
#define KESTREL_PLATFORM_LINUX_PCI_PCI_PARSE_H

#include <cstdint>
#include <optional>
#include <string_view>

// The device names of sys/bus/pci/devices/ are read with ParsePciAddress in
// its strict form, kSysfsName.
#include "platform/pci_address.h"

namespace kestrel::platform {

// Parses a hexadecimal attribute as the kernel writes it ("0x10de\n"): an
// optional "0x", 1 to 8 digits of either case, an optional line feed.
std::optional<std::uint32_t> ParseHexAttribute(std::string_view text);

}  // namespace kestrel::platform

#endif
