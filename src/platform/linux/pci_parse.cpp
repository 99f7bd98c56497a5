#include "platform/linux/pci_parse.h"

namespace kestrel::platform {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `text` if it is min to max hexadecimal digits and nothing else.
std::optional<std::uint32_t> HexField(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

std::optional<PciAddress> ParsePciAddress(std::string_view name) {
  const auto firstColon = name.find(':');
  if (firstColon == std::string_view::npos) return std::nullopt;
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
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  return HexField(text, 1, 8);
}

}  // namespace kestrel::platform
