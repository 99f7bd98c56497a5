// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_TEXT_FACT_H
#define KESTREL_PLATFORM_LINUX_PCI_TEXT_FACT_H

#include <optional>
#include <string_view>

namespace kestrel::platform {

// One rule for every text fact a file or a driver writes: trailing white
// space (the file's line feed with it) is cut; what is then empty, or only a
// placeholder, is no fact. A placeholder is what a driver writes for a value
// it could not ask the GPU for: only '?', '.' and '-', after an optional
// "GPU-" (a UUID of '?' whatever its dashes, a version of '?' and '.').
std::optional<std::string_view> TextFact(std::string_view text);

}  // namespace kestrel::platform

#endif
