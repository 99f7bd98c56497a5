// SPDX-License-Identifier: MIT
#include "version_order.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace kestrel::cli::check {
namespace {

// The piece at `position` of `version` and where the next one starts; "0"
// past the end.
std::string_view PieceAt(std::string_view version, std::size_t& position) {
  if (position > version.size()) return "0";
  const std::size_t end = std::min(version.find('.', position), version.size());
  const std::string_view piece = version.substr(position, end - position);
  position = end + 1;
  return piece;
}

bool AllOf(std::string_view text, int (*test)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [test](char c) {
    return test(static_cast<unsigned char>(c)) != 0;
  });
}

bool IsHex(std::string_view piece) {
  return piece.size() > 2 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X');
}

// A number piece's digits without its "0x" and leading zeros; false for a
// piece that is no number.
bool NumberDigits(std::string_view piece, std::string_view& digits) {
  if (IsHex(piece)) {
    piece.remove_prefix(2);
    if (!AllOf(piece, isxdigit)) return false;
  } else if (!AllOf(piece, isdigit)) {
    return false;
  }
  digits = piece.substr(std::min(piece.find_first_not_of('0'), piece.size()));
  return true;
}

// Text compared byte by byte, letters folded to lower case.
int CompareText(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const char x = lower(a[i]), y = lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size());
}

int ComparePieces(std::string_view a, std::string_view b) {
  std::string_view x, y;
  if (IsHex(a) == IsHex(b) && NumberDigits(a, x) && NumberDigits(b, y)) {
    // Without leading zeros, the longer number is the larger; equal lengths
    // order as text, hex letters folded.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return CompareText(x, y);
  }
  return CompareText(a, b);
}

}  // namespace

int CompareVersions(std::string_view found, std::string_view wanted) {
  std::size_t a = 0, b = 0;
  while (a <= found.size() || b <= wanted.size()) {
    if (const int order = ComparePieces(PieceAt(found, a), PieceAt(wanted, b)); order != 0)
      return order;
  }
  return 0;
}

}  // namespace kestrel::cli::check
