// SPDX-License-Identifier: MIT
#include "platform/linux/pci/pci_parse.h"

namespace kestrel::platform {

// The line feed and the prefix go first, so "0x10de\n" reaches ParseHexDigits as "10de", while a
// bare "0x" leaves no digit to parse.
std::optional<std::uint32_t> ParseHexAttribute(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  return ParseHexDigits(text, 1, 8);
}

}  // namespace kestrel::platform
