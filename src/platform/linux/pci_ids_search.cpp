// SPDX-License-Identifier: MIT
#include "platform/linux/pci_ids_search.h"

#include <string.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kestrel::platform {
namespace {

constexpr std::size_t kIdDigits = 4;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One line of the database, without its end and its trailing white space.
struct Line {
  std::string_view text;
  std::size_t next;  // where the following line starts
};

Line LineAt(std::string_view ids, std::size_t start) {
  const std::size_t feed = ids.find('\n', start);
  const std::size_t end = feed == std::string_view::npos ? ids.size() : feed;
  std::string_view text = ids.substr(start, end - start);
  text = text.substr(0, text.find('\r'));
  const std::size_t next = feed == std::string_view::npos ? ids.size() : feed + 1;
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return {text, next};
}

bool IsNoContent(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  return first == std::string_view::npos || text[first] == '#';
}

// The name of an ID line "hhhh<white space>name" whose four digits say
// `id`; none for another ID or a line of another shape.
std::optional<std::string_view> NameIfId(std::string_view text, std::uint16_t id) {
  if (text.size() <= kIdDigits || !IsBlank(text[kIdDigits])) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + kIdDigits, value, 16);
  if (error != std::errc() || end != text.data() + kIdDigits || value != id) return std::nullopt;
  text.remove_prefix(text.find_first_not_of(" \t", kIdDigits));
  return text;
}

// Where the vendor's line may start: found by a plain search for its digits
// at a line start in lower, then upper case; the line scan from there decides.
std::size_t ScanStart(std::string_view ids, std::uint16_t vendor) {
  for (const char* format : {"\n%04x", "\n%04X"}) {
    char needle[8];
    std::snprintf(needle, sizeof needle, format, vendor);
    const void* found = memmem(ids.data(), ids.size(), needle, kIdDigits + 1);
    if (found != nullptr)
      return static_cast<std::size_t>(static_cast<const char*>(found) - ids.data()) + 1;
  }
  return 0;  // digits of mixed case, or at the very start: scan it all
}

}  // namespace

std::optional<std::string_view> FindDeviceName(std::string_view ids, std::uint16_t vendor,
                                               std::uint16_t device) {
  bool inVendor = false;
  for (std::size_t at = ScanStart(ids, vendor); at < ids.size();) {
    const Line line = LineAt(ids, at);
    at = line.next;
    if (IsNoContent(line.text)) continue;
    std::string_view text = line.text;
    std::size_t tabs = 0;
    while (tabs < text.size() && text[tabs] == '\t') ++tabs;
    text.remove_prefix(tabs);
    if (tabs == 0) {
      if (inVendor) return std::nullopt;  // the vendor's block ended without the device
      inVendor = NameIfId(text, vendor).has_value();
    } else if (inVendor && tabs == 1) {
      if (const auto name = NameIfId(text, device)) return name;
    }
  }
  return std::nullopt;
}

}  // namespace kestrel::platform
