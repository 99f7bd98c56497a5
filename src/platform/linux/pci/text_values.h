// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_TEXT_VALUES_H
#define KESTREL_PLATFORM_LINUX_PCI_TEXT_VALUES_H

#include <optional>
#include <string>
#include <string_view>

#include "platform/values.h"

namespace kestrel::platform {

// A data value of `text` and a zero byte.
PropertyValue Text(std::string text);
// A copy of `text` as Text, in one allocation.
PropertyValue TextCopy(std::string_view text);
// TextCopy of the text; null when there is none.
PropertyValue TextOrNull(const std::optional<std::string_view>& text);

}  // namespace kestrel::platform

#endif
