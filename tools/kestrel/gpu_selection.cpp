// SPDX-License-Identifier: MIT
#include "gpu_selection.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace kestrel::cli {
namespace {

// Whether the listed address is `wanted` (canonical, as ParseAddress gives
// it): compared as addresses, so every name the platform lists is matched.
bool IsAddress(const std::string& listed, const std::string& wanted) {
  // A listed name that does not parse matches nothing.
  const auto address = listing::ParsePciAddress(listed);
  return address && listing::PciAddressText(*address) == wanted;
}

// The first match decides. None means either that no GPU has the address or that the one that has
// it carries no index.
std::optional<int> IndexOfAddress(const std::string& address,
                                  const std::vector<listing::GpuListing>& gpus) {
  for (const auto& gpu : gpus) {
    if (IsAddress(gpu.address, address)) return gpu.index;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseAddress(std::string_view text) {
  const auto address = listing::ParsePciAddress(text, listing::PciAddressForm::kWritten);
  if (!address) return std::nullopt;
  return listing::PciAddressText(*address);
}

std::optional<int> ParseIndex(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used: "12x" stops before its end, "99999999999" overflows int, and "-1"
  // parses but is below 0.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0)
    return std::nullopt;
  return value;
}

bool Selecting(const Options& options) { return options.address || options.index; }

bool Selected(const listing::GpuListing& gpu, const Options& options) {
  if (options.address) return IsAddress(gpu.address, *options.address);
  // A GPU without an index never equals the number given, so it is not selected.
  if (options.index) return gpu.index == options.index;
  return true;
}

Record SelectEntries(Record entries, const Options& options) {
  // Listed only when an address must be turned into an index.
  if (!options.address) return SelectEntries(std::move(entries), options, {});
  return SelectEntries(std::move(entries), options, listing::ListGpus());
}

Record SelectEntries(Record entries, const Options& options,
                     const std::vector<listing::GpuListing>& gpus) {
  if (!Selecting(options)) return entries;
  const auto index = options.index ? options.index : IndexOfAddress(*options.address, gpus);
  // The underscore keeps index 1 from also taking the keys of index 10: "GFX1_" does not begin
  // "GFX10_".
  const std::string prefix = index ? IndexName(*index) + "_" : std::string();
  std::erase_if(entries, [&](const Field& field) {
    // Every key starts with an empty prefix, so the explicit test is what drops all entries,
    // rather than keeping them, when the address has no index.
    return prefix.empty() || !field.key.starts_with(prefix);
  });
  return entries;
}

}  // namespace kestrel::cli
