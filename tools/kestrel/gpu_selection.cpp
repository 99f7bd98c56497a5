// SPDX-License-Identifier: MIT
#include "gpu_selection.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

namespace kestrel::cli {
namespace {

// One hex number of 1 to `digits` digits, at most `highest`.
std::optional<std::uint32_t> HexPart(std::string_view text, std::size_t digits,
                                     std::uint32_t highest) {
  if (text.empty() || text.size() > digits) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // Comparing the end pointer rejects trailing characters: from_chars would otherwise accept "1:2"
  // as 1.
  if (error != std::errc{} || end != text.data() + text.size() || value > highest)
    return std::nullopt;
  return value;
}

std::optional<int> IndexOfAddress(const std::string& address,
                                  const std::vector<listing::GpuListing>& gpus) {
  for (const auto& gpu : gpus) {
    // The first match decides. The result is also none when the GPU is listed but has no index.
    if (gpu.address == address) return gpu.index;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseAddress(std::string_view text) {
  // Parsed from the right, because the domain on the left is optional. "3:0.0" has its dot at 3
  // and its last colon at 1, finds no earlier colon, takes domain 0 and comes out as
  // "0000:03:00.0".
  const std::size_t dot = text.rfind('.');
  const std::size_t last = text.rfind(':', dot);
  if (dot == std::string_view::npos || last == std::string_view::npos) return std::nullopt;
  // With the last colon at 0 the search finds that same colon again; the test against last then
  // rules out a domain, and the empty bus part is refused.
  const std::size_t first = text.rfind(':', last == 0 ? 0 : last - 1);
  const bool withDomain = first != std::string_view::npos && first != last;
  const auto domain =
      withDomain ? HexPart(text.substr(0, first), 4, 0xffff) : std::optional<std::uint32_t>(0);
  const std::size_t busStart = withDomain ? first + 1 : 0;
  const auto bus = HexPart(text.substr(busStart, last - busStart), 2, 0xff);
  const auto device = HexPart(text.substr(last + 1, dot - last - 1), 2, 0x1f);
  const auto function = HexPart(text.substr(dot + 1), 1, 7);
  if (!domain || !bus || !device || !function) return std::nullopt;
  return HexDigits(*domain, 4) + ":" + HexDigits(*bus, 2) + ":" + HexDigits(*device, 2) + "." +
         HexDigits(*function, 1);
}

std::optional<int> ParseIndex(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a minus sign for an int, hence the test for negative values. Overflow is
  // reported as an error and so gives none.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0)
    return std::nullopt;
  return value;
}

bool Selecting(const Options& options) { return options.address || options.index; }

bool Selected(const listing::GpuListing& gpu, const Options& options) {
  if (options.address) return gpu.address == *options.address;
  // Both sides are optionals and this one is set, so a GPU without an index does not match.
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
  // The underscore keeps index 1 from also taking the keys of index 10. An address with no index
  // leaves the prefix empty, which below removes every entry instead of matching them all.
  const std::string prefix = index ? IndexName(*index) + "_" : std::string();
  std::erase_if(entries, [&](const Field& field) {
    return prefix.empty() || !field.key.starts_with(prefix);
  });
  return entries;
}

}  // namespace kestrel::cli
