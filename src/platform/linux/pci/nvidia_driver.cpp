// SPDX-License-Identifier: MIT
#include "platform/linux/pci/nvidia_driver.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace kestrel::platform {
namespace {

using Version = std::array<std::uint32_t, 3>;

// Compared as numbers from the left, with parts not written counting as 0: "590.44.01" parses to
// {590, 44, 1} and passes, while "590" becomes {590, 0, 0} and does not.
constexpr Version kKeptFrom = {590, 44, 1};

// Up to three numbers between dots; none for anything else.
std::optional<Version> ParseVersion(std::string_view text) {
  Version version{};
  for (std::size_t at = 0; at < version.size(); ++at) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, version.at(at));
    // Covers an empty part, as after the dot of "590.", and a number too large for 32 bits.
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
    if (text.empty()) return version;
    if (text.front() != '.' || at + 1 == version.size()) return std::nullopt;
    text.remove_prefix(1);
  }
  return std::nullopt;
}

}  // namespace

bool InformationKeptAsleep(const std::optional<std::string_view>& version) {
  if (!version) return false;
  const auto parsed = ParseVersion(*version);
  return parsed && *parsed >= kKeptFrom;
}

}  // namespace kestrel::platform
