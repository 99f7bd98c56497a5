// SPDX-License-Identifier: MIT
#include "platform/linux/pci/text_values.h"

#include <utility>

namespace kestrel::platform {

// Text adds the closing zero byte for the other two functions as well, so callers pass text
// without one.
PropertyValue Text(std::string text) {
  text.push_back('\0');
  return MakeDataValue(std::move(text));
}

PropertyValue TextCopy(std::string_view text) {
  std::string bytes;
  // The extra byte lets Text add its zero without growing the string.
  bytes.reserve(text.size() + 1);
  bytes.append(text);
  return Text(std::move(bytes));
}

PropertyValue TextOrNull(const std::optional<std::string_view>& text) {
  return text ? TextCopy(*text) : nullptr;
}

}  // namespace kestrel::platform
