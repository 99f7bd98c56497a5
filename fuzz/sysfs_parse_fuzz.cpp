// SPDX-License-Identifier: MIT
// Entry names and attribute files come from whatever tree KESTREL_FSROOT
// names: parsing them must never crash, and what parses must be what the
// text says.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/pci_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto address = kestrel::platform::ParsePciAddress(text)) {
    // The bus, device and function read back from the text they came from.
    char tail[16];
    std::snprintf(tail, sizeof tail, ":%02x:%02x.%u", address->bus, address->device,
                  address->function);
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!lower.ends_with(tail) || address->device > 0x1f || address->function > 7) std::abort();
  }
  if (const auto value = kestrel::platform::ParseHexAttribute(text)) {
    const std::string digits(text.substr(0, text.find('\n')));
    if (std::strtoull(digits.c_str(), nullptr, 16) != *value) std::abort();
  }
  return 0;
}
