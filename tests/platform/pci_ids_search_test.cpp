// SPDX-License-Identifier: MIT
// The search of a PCI ID database's text, case by case of the format.

#include "platform/linux/pci/pci_ids_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::testing {
namespace {

// Checks FindDeviceName, which looks up a vendor and device pair in the text of a PCI ID database.
// Each case is searched first in the whole string and then through TextInPieces, which hands the
// same text over in small pieces; both ways must give the expected name, or std::nullopt where the
// vendor's block has no such device. A result that differs only in pieces points to a line handled
// wrongly where it crosses a boundary.
struct SearchCase {
  const char* what;
  std::string ids;
  std::uint16_t vendor;
  std::uint16_t device;
  std::optional<std::string> expected;
  friend void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.what; }
};

class PciIdsSearch : public ::testing::TestWithParam<SearchCase> {};

// The text handed over in pieces of a fixed size (more when more is asked
// for), as a file read piece by piece is.
class TextInPieces : public platform::IdText {
 public:
  // Keeps a view, not a copy, so the text must outlive this object; the test passes the
  // parameter's own string.
  TextInPieces(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  // Gives at least `count` bytes unless the text ends sooner: with 10 bytes of text and pieces of
  // 3, From(8, 1) gives the last 2. An offset at or past the end gives an empty view; the check is
  // needed because substr throws when the offset lies beyond the size.
  std::string_view From(std::size_t offset, std::size_t count) override {
    return offset < text_.size() ? text_.substr(offset, std::max(count, piece_))
                                 : std::string_view();
  }

 private:
  std::string_view text_;
  std::size_t piece_;
};

// Copies the found name into a string of its own, keeping "nothing found" as std::nullopt.
std::optional<std::string> Owned(std::optional<std::string_view> found) {
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

TEST_P(PciIdsSearch, FindsTheDeviceLineInItsVendorsBlock) {
  const auto& c = GetParam();
  EXPECT_EQ(Owned(platform::FindDeviceName(c.ids, c.vendor, c.device)), c.expected) << c.what;
  // Pieces that cut the digits, the line ends and the names anywhere.
  for (const std::size_t piece : {1, 2, 3, 5, 6, 7, 13}) {
    TextInPieces pieces(c.ids, piece);
    EXPECT_EQ(Owned(platform::FindDeviceName(pieces, c.vendor, c.device)), c.expected)
        << c.what << ", in pieces of " << piece;
  }
}

// The ids overlap on purpose: 7a12 is a vendor and also the first id of a subsystem line, and 3c4e
// is in that same line and a device of the second vendor. Taking a subsystem line for a device
// line, or reading on past the first vendor's block, would therefore give a wrong name.
const std::string kTwoVendors =
    "# comment\n"
    "\n"
    "7a11  First Vendor\n"
    "\t3c4d  Widget\n"
    "\t\t7a12 3c4e  Subsystem Widget\n"
    "7a12  Second Vendor\n"
    "\t3c4e  Gadget\n";

// The line "C 03" must end the block of 7a11, or its later "0300" line would be taken for a
// device. A device line with no name is passed over, so the second 0001 line answers "Later". In
// the long-line case the lines of 300 to 700 filler characters exceed the largest piece, 13, so
// one line spans many reads.
INSTANTIATE_TEST_SUITE_P(
    Format, PciIdsSearch,
    ::testing::Values(
        SearchCase{"a device of the first vendor", kTwoVendors, 0x7a11, 0x3c4d, "Widget"},
        SearchCase{"a device of the second vendor", kTwoVendors, 0x7a12, 0x3c4e, "Gadget"},
        SearchCase{"another vendor's device", kTwoVendors, 0x7a11, 0x3c4e, std::nullopt},
        SearchCase{"a subsystem line never matches", kTwoVendors, 0x7a11, 0x7a12, std::nullopt},
        SearchCase{"an unknown vendor", kTwoVendors, 0x0bad, 0x3c4d, std::nullopt},
        SearchCase{"the vendor on the very first line", "7a11  V\n\t0001  First\n", 0x7a11, 0x0001,
                   "First"},
        SearchCase{"a last line without a line feed", "7a11  V\n\t0001  Last", 0x7a11, 0x0001,
                   "Last"},
        SearchCase{"comments and blank lines inside a block",
                   "7a11  V\n\t# 0001  Not this\n\n   \n\t0001  This\n", 0x7a11, 0x0001, "This"},
        SearchCase{"a vendor with no devices", "7a11  Empty\n7a12  Next\n\t0001  Next's device\n",
                   0x7a11, 0x0001, std::nullopt},
        SearchCase{"the class section after the vendors",
                   "7a11  V\n\t0001  Dev\nC 03  Display controller\n\t00  VGA controller\n"
                   "\t0300  Not a device\n",
                   0x7a11, 0x0300, std::nullopt},
        SearchCase{"upper-case digits in the file", "7A1B  V\n\t3C4D  Upper\n", 0x7a1b, 0x3c4d,
                   "Upper"},
        SearchCase{"digits of mixed case", "7a1B  V\n\t3C4d  Mixed\n", 0x7a1b, 0x3c4d, "Mixed"},
        SearchCase{"carriage returns and white space around the name",
                   "7a11  V\r\n\t0001 \t Spaced Name \t\r\n", 0x7a11, 0x0001, "Spaced Name"},
        SearchCase{"a tab after the digits", "7a11\tV\n\t0001\tTabbed\n", 0x7a11, 0x0001, "Tabbed"},
        SearchCase{"digits run into the name", "7a11V\n\t0001  Dev\n", 0x7a11, 0x0001,
                   std::nullopt},
        SearchCase{"a device line with no name", "7a11  V\n\t0001  \n\t0001  Later\n", 0x7a11,
                   0x0001, "Later"},
        SearchCase{"a vendor id inside a name is no vendor line",
                   "7a10  V\n\t0001  See 7a11\n7a11  W\n\t0001  Right\n", 0x7a11, 0x0001, "Right"},
        SearchCase{"lines far longer than a piece",
                   "7a10  " + std::string(300, 'x') + "\n7a11  V\n\t# " + std::string(700, 'y') +
                       "\n\t0001  " + std::string(500, 'z') + "\n",
                   0x7a11, 0x0001, std::string(500, 'z')},
        SearchCase{"an empty text", "", 0x7a11, 0x0001, std::nullopt}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace kestrel::testing
