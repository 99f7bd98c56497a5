// SPDX-License-Identifier: MIT
// Entry names and attribute files come from whatever tree KESTREL_FSROOT
// names, and -s addresses from whoever runs the program: parsing them must
// never crash, and what parses must be what the text says.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/pci/pci_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using kestrel::PciAddressForm;
  const auto address = kestrel::ParsePciAddress(text, PciAddressForm::kSysfsName);
  if (address) {
    // The bus, device and function read back from the text they came from.
    char tail[16];
    std::snprintf(tail, sizeof tail, ":%02x:%02x.%u", address->bus, address->device,
                  address->function);
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!lower.ends_with(tail) || address->device > 0x1f || address->function > 7) std::abort();
    // A sysfs name is a case of what a person may write, with the same meaning.
    if (kestrel::ParsePciAddress(text, PciAddressForm::kWritten) != address) std::abort();
  }
  // What parses in either form names the same address in its canonical text,
  // which both forms read back.
  for (const auto form : {PciAddressForm::kSysfsName, PciAddressForm::kWritten}) {
    const auto parsed = kestrel::ParsePciAddress(text, form);
    if (!parsed) continue;
    const std::string canonical = kestrel::PciAddressText(*parsed);
    if (kestrel::ParsePciAddress(canonical, PciAddressForm::kSysfsName) != parsed ||
        kestrel::ParsePciAddress(canonical, PciAddressForm::kWritten) != parsed) {
      std::abort();
    }
  }
  if (const auto value = kestrel::platform::ParseHexAttribute(text)) {
    const std::string digits(text.substr(0, text.find('\n')));
    if (std::strtoull(digits.c_str(), nullptr, 16) != *value) std::abort();
  }
  return 0;
}
