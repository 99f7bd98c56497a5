// SPDX-License-Identifier: MIT
// The NVIDIA driver's information file is text from a tree the platform does
// not trust: parsing it must never crash, and a value found is one line's
// trimmed text, within the bound, as it stands in the input.

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/pci/nvidia_information.h"

namespace {

void Check(std::string_view text, const std::optional<std::string>& value) {
  if (!value) return;
  const std::string_view blank = " \t\r";
  if (value->empty() || value->size() > kestrel::platform::kMaxInformationValueBytes ||
      value->find('\n') != std::string::npos || blank.find(value->front()) != std::string::npos ||
      blank.find(value->back()) != std::string::npos ||
      value->find_first_not_of("?.") == std::string::npos ||
      text.find(*value) == std::string_view::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto found = kestrel::platform::ParseNvidiaInformation(text);
  Check(text, found.videoBios);
  Check(text, found.uuid);
  return 0;
}
