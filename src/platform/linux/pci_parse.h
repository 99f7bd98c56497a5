// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_PARSE_H
#define KESTREL_PLATFORM_LINUX_PCI_PARSE_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel::platform {

// The parts of a PCI address.
struct PciAddress {
  std::uint32_t domain;
  std::uint8_t bus;
  std::uint8_t device;
  std::uint8_t function;
};

// Parses a sysfs device name "DDDD:BB:dd.f": a domain of 4 to 8 hexadecimal
// digits (domains are 32 bits wide), then exactly two for the bus, two for
// the device (at most 1f) and one decimal digit 0 to 7 for the function.
// Anything else, including surrounding text, is none.
std::optional<PciAddress> ParsePciAddress(std::string_view name);

// Parses a hexadecimal attribute as the kernel writes it ("0x10de\n"): an
// optional "0x", 1 to 8 digits of either case, an optional line feed.
std::optional<std::uint32_t> ParseHexAttribute(std::string_view text);

}  // namespace kestrel::platform

#endif
