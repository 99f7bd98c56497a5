// SPDX-License-Identifier: MIT
#include "platform/linux/pci_parse.h"

#include <charconv>

namespace kestrel::platform {
namespace {

// The value of `text` if it is min to max hexadecimal digits and nothing else.
std::optional<std::uint32_t> HexField(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars stops at the first character that is no digit, so "1g" leaves stop short of end and
  // is refused; it takes no sign or "0x" either. The callers allow at most 8 digits, which always
  // fit 32 bits.
  const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<PciAddress> ParsePciAddress(std::string_view name) {
  const auto firstColon = name.find(':');
  if (firstColon == std::string_view::npos) return std::nullopt;
  // For "0000:01:00.0" this is "01:00.0"; its size is checked before the fixed positions are read.
  const std::string_view rest = name.substr(firstColon + 1);
  // After the domain the layout is fixed: "BB:dd.f".
  if (rest.size() != 7 || rest[2] != ':' || rest[5] != '.') return std::nullopt;
  const auto domain = HexField(name.substr(0, firstColon), 4, 8);
  const auto bus = HexField(rest.substr(0, 2), 2, 2);
  const auto device = HexField(rest.substr(3, 2), 2, 2);
  const char function = rest[6];
  if (!domain || !bus || !device || *device > 0x1f || function < '0' || function > '7') {
    return std::nullopt;
  }
  return PciAddress{*domain, static_cast<std::uint8_t>(*bus), static_cast<std::uint8_t>(*device),
                    static_cast<std::uint8_t>(function - '0')};
}

std::optional<std::uint32_t> ParseHexAttribute(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  // from_chars would stop at the x, so the prefix goes first: "0x10de" leaves "10de", and a bare
  // "0x" leaves nothing, which the minimum of one digit refuses.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  return HexField(text, 1, 8);
}

}  // namespace kestrel::platform
