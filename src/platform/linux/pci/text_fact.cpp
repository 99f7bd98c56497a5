// SPDX-License-Identifier: MIT
#include "platform/linux/pci/text_fact.h"

namespace kestrel::platform {
namespace {

// Cuts white space from the end only, then refuses what is empty or a placeholder; the result is a
// view into the caller's text, so it lives no longer than that.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr std::string_view kUuidPrefix = "GPU-";

bool IsPlaceholder(std::string_view text) {
  // A bare "GPU-" leaves nothing behind and so is a placeholder too.
  if (text.starts_with(kUuidPrefix)) text.remove_prefix(kUuidPrefix.size());
  return text.find_first_not_of("?.-") == std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> TextFact(std::string_view text) {
  const auto last = text.find_last_not_of(kWhiteSpace);
  if (last == std::string_view::npos) return std::nullopt;
  text = text.substr(0, last + 1);
  if (IsPlaceholder(text)) return std::nullopt;
  return text;
}

}  // namespace kestrel::platform
