// SPDX-License-Identifier: MIT
#include "platform/linux/pci/pci_ids_search.h"

#include <string.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace kestrel::platform {
namespace {

constexpr std::size_t kIdDigits = 4;
// A line feed and the digits: what the plain search looks for.
constexpr std::size_t kNeedleBytes = kIdDigits + 1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

class WholeText : public IdText {
 public:
  explicit WholeText(std::string_view text) : text_(text) {}
  std::string_view From(std::size_t offset, std::size_t) override {
    return offset < text_.size() ? text_.substr(offset) : std::string_view();
  }

 private:
  std::string_view text_;
};

// The lines of the text from one offset on, without their ends and their
// trailing white space; each line lies whole in one piece of the text.
class Lines {
 public:
  Lines(IdText& ids, std::size_t start) : ids_(ids), at_(start), pieceStart_(start) {}

  // The next line; none at the end of the text.
  std::optional<std::string_view> Next() {
    std::string_view rest = piece_.substr(at_ - pieceStart_);
    std::size_t feed = rest.find('\n');
    // A line that runs past the piece is asked for again, twice as long each time.
    while (feed == std::string_view::npos && !pieceEndsText_) {
      const std::size_t want = std::max<std::size_t>(1, 2 * rest.size());
      piece_ = ids_.From(at_, want);
      pieceStart_ = at_;
      pieceEndsText_ = piece_.size() < want;
      rest = piece_;
      feed = rest.find('\n');
    }
    if (rest.empty()) return std::nullopt;
    std::string_view text = rest.substr(0, feed);
    at_ += feed == std::string_view::npos ? rest.size() : feed + 1;
    text = text.substr(0, text.find('\r'));
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
  }

 private:
  IdText& ids_;
  std::size_t at_;
  std::size_t pieceStart_;
  std::string_view piece_;
  bool pieceEndsText_ = false;
};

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

std::optional<std::size_t> FindInPiece(std::string_view piece, const char* needle) {
  if (piece.size() < kNeedleBytes) return std::nullopt;  // an empty piece may have no data
  const void* found = memmem(piece.data(), piece.size(), needle, kNeedleBytes);
  if (found == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const char*>(found) - piece.data());
}

// Where `needle` first lies in the text; pieces overlap by all of it but one
// byte, so a match across two is found.
std::optional<std::size_t> Find(IdText& ids, const char* needle) {
  for (std::size_t offset = 0;;) {
    const std::string_view piece = ids.From(offset, kNeedleBytes + 1);
    if (const auto at = FindInPiece(piece, needle)) return offset + *at;
    if (piece.size() <= kNeedleBytes) return std::nullopt;
    offset += piece.size() - kIdDigits;
  }
}

// Where the vendor's line may start: found by a plain search for its digits
// at a line start in lower, then upper case; the line scan from there decides.
std::size_t ScanStart(IdText& ids, std::uint16_t vendor) {
  char lower[8];
  char upper[8];
  std::snprintf(lower, sizeof lower, "\n%04x", vendor);
  std::snprintf(upper, sizeof upper, "\n%04X", vendor);
  if (const auto at = Find(ids, lower)) return *at + 1;
  // Digits without letters read the same in both cases: one search is enough.
  if (std::strcmp(lower, upper) != 0) {
    if (const auto at = Find(ids, upper)) return *at + 1;
  }
  return 0;  // digits of mixed case, or at the very start: scan it all
}

}  // namespace

std::optional<std::string_view> FindDeviceName(IdText& ids, std::uint16_t vendor,
                                               std::uint16_t device) {
  bool inVendor = false;
  Lines lines(ids, ScanStart(ids, vendor));
  while (const auto line = lines.Next()) {
    if (IsNoContent(*line)) continue;
    std::string_view text = *line;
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

std::optional<std::string_view> FindDeviceName(std::string_view ids, std::uint16_t vendor,
                                               std::uint16_t device) {
  WholeText whole(ids);
  return FindDeviceName(whole, vendor, device);
}

}  // namespace kestrel::platform
