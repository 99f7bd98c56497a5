// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_PCI_ADDRESS_H
#define KESTREL_PLATFORM_PCI_ADDRESS_H

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The one grammar of a PCI address "DDDD:BB:dd.f", for the platform (which
// reads the device names of sysfs), the reports' index rule and the program
// (which reads what a person writes). Header only, so that each library
// that needs it has it without exporting it.

namespace kestrel {

// The parts of a PCI address. Domains are 32 bits wide.
struct PciAddress {
  std::uint32_t domain = 0;
  std::uint8_t bus = 0;
  std::uint8_t device = 0;
  std::uint8_t function = 0;

  bool operator==(const PciAddress&) const = default;
};

enum class PciAddressForm {
  // As sysfs names a device: a domain of 4 to 8 hex digits, then exactly two
  // for the bus and two for the device.
  kSysfsName,
  // As a person writes one: the domain may be left out (then it is 0), and
  // each field takes 1 digit up to its full width.
  kWritten,
};

// The value of `text` if it is `fewest` to `most` hex digits of either case
// and nothing else (no sign, no "0x").
inline std::optional<std::uint32_t> ParseHexDigits(std::string_view text, std::size_t fewest,
                                                   std::size_t most) {
  if (text.size() < fewest || text.size() > most) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// "[DDDD:]BB:dd.f" in `form`: the device at most 1f, the function one digit
// 0 to 7. Anything else, surrounding text, wildcards and partial forms
// included, is none.
inline std::optional<PciAddress> ParsePciAddress(std::string_view text,
                                                 PciAddressForm form = PciAddressForm::kSysfsName) {
  const bool sysfs = form == PciAddressForm::kSysfsName;
  const std::size_t width = sysfs ? 2 : 1;  // fewest digits of the bus and the device
  const std::size_t dot = text.rfind('.');
  const std::size_t last = text.rfind(':', dot);
  if (dot == std::string_view::npos || last == std::string_view::npos) return std::nullopt;
  const std::string_view head = text.substr(0, last);  // "[DDDD:]BB"
  const std::size_t first = head.rfind(':');
  const bool withDomain = first != std::string_view::npos;
  if (sysfs && !withDomain) return std::nullopt;
  const auto domain = withDomain ? ParseHexDigits(head.substr(0, first), sysfs ? 4 : 1, 8)
                                 : std::optional<std::uint32_t>(0);
  const auto bus = ParseHexDigits(withDomain ? head.substr(first + 1) : head, width, 2);
  const auto device = ParseHexDigits(text.substr(last + 1, dot - last - 1), width, 2);
  const auto function = ParseHexDigits(text.substr(dot + 1), 1, 1);
  if (!domain || !bus || !device || *device > 0x1f || !function || *function > 7) {
    return std::nullopt;
  }
  return PciAddress{*domain, static_cast<std::uint8_t>(*bus), static_cast<std::uint8_t>(*device),
                    static_cast<std::uint8_t>(*function)};
}

// The address as the kernel names the device: "dddd:bb:dd.f", lower case, the
// domain in at least four digits.
inline std::string PciAddressText(const PciAddress& address) {
  char text[sizeof "ffffffff:ff:ff.f"];
  std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", static_cast<unsigned>(address.domain),
                static_cast<unsigned>(address.bus), static_cast<unsigned>(address.device),
                static_cast<unsigned>(address.function));
  return text;
}

}  // namespace kestrel

#endif
