// SPDX-License-Identifier: MIT
#include "platform/linux/pci/pci_parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/pci_address.h"

namespace kestrel::platform {
namespace {

// One text read in both forms of the grammar: what each gives, in canonical
// text, or none.
struct AddressCase {
  std::string text;
  std::optional<std::string> sysfsName;  // PciAddressForm::kSysfsName
  std::optional<std::string> written;    // PciAddressForm::kWritten
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its
// quoted text instead of dumping the struct's bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// Parses the text and writes the result back, so one comparison covers the parser and the writer.
// A refused text stays nullopt: "03:00.0" gives nullopt as a sysfs name but "0000:03:00.0" as
// written text.
std::optional<std::string> Canonical(std::string_view text, PciAddressForm form) {
  const auto address = ParsePciAddress(text, form);
  if (!address) return std::nullopt;
  return PciAddressText(*address);
}

class PciAddressParsing : public ::testing::TestWithParam<AddressCase> {};

// The expectations are not fatal, so a wrong answer in one form does not hide the answer in the
// other.
TEST_P(PciAddressParsing, ReadsEachFormAndWritesTheCanonicalText) {
  const auto& c = GetParam();
  EXPECT_EQ(Canonical(c.text, PciAddressForm::kSysfsName), c.sysfsName);
  EXPECT_EQ(Canonical(c.text, PciAddressForm::kWritten), c.written);
  // The platform reads its device names in the strict form by default.
  EXPECT_EQ(ParsePciAddress(c.text), ParsePciAddress(c.text, PciAddressForm::kSysfsName));
}

// Short name for a refusal in the table below; it converts to an empty optional in either result
// column.
const std::nullopt_t kNone = std::nullopt;

// Each row holds the text, then the strict result, then the written one. The strict form wants at
// least four domain digits, two each for bus and device, and one for the function; the written
// form also takes fewer. Both fold case and write the domain with at least four digits, so
// "00010000:03:00.0" comes back as "10000:03:00.0". The limits are tested from both sides: device
// 1f passes and 20 is refused, function 7 passes and 8 is refused, domain ffffffff passes and
// 100000000 is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, PciAddressParsing,
    ::testing::Values(
        AddressCase{"0000:00:02.0", "0000:00:02.0", "0000:00:02.0"},
        AddressCase{"0000:03:00.1", "0000:03:00.1", "0000:03:00.1"},
        AddressCase{"0001:00:00.0", "0001:00:00.0", "0001:00:00.0"},
        AddressCase{"0000:ff:1f.7", "0000:ff:1f.7", "0000:ff:1f.7"},
        AddressCase{"0000:0A:00.0", "0000:0a:00.0", "0000:0a:00.0"},
        // Domains are 32 bits wide: the kernel writes more than four digits.
        AddressCase{"10000:00:02.0", "10000:00:02.0", "10000:00:02.0"},
        AddressCase{"ffffffff:01:00.0", "ffffffff:01:00.0", "ffffffff:01:00.0"},
        AddressCase{"FFFFFFFF:01:00.0", "ffffffff:01:00.0", "ffffffff:01:00.0"},
        AddressCase{"00010000:03:00.0", "10000:03:00.0", "10000:03:00.0"},
        AddressCase{"100000000:01:00.0", kNone, kNone},
        // What a person writes: the domain left out, leading zeros left out.
        AddressCase{"03:00.0", kNone, "0000:03:00.0"}, AddressCase{"3:0.0", kNone, "0000:03:00.0"},
        AddressCase{"0:3:0.0", kNone, "0000:03:00.0"},
        AddressCase{"000:00:02.0", kNone, "0000:00:02.0"},
        AddressCase{"0000:0:02.0", kNone, "0000:00:02.0"},
        AddressCase{"0000:00:2.0", kNone, "0000:00:02.0"},
        AddressCase{"0a:1F.7", kNone, "0000:0a:1f.7"},
        AddressCase{"10000:3:0.0", kNone, "10000:03:00.0"},
        // Refused in both forms: wider fields, fields past their range,
        // partial forms, wildcards and anything around the address.
        AddressCase{"0000:000:02.0", kNone, kNone}, AddressCase{"100:00.0", kNone, kNone},
        AddressCase{"0000:00:20.0", kNone, kNone}, AddressCase{"0000:00:02.8", kNone, kNone},
        AddressCase{"0000:00:02.a", kNone, kNone}, AddressCase{"0000:00:02.00", kNone, kNone},
        AddressCase{"0000:0g:02.0", kNone, kNone}, AddressCase{"0000:00:02.0x", kNone, kNone},
        AddressCase{" 0000:00:02.0", kNone, kNone}, AddressCase{"0000:00:02.0\n", kNone, kNone},
        AddressCase{"0000:00-02.0", kNone, kNone}, AddressCase{"0000.00:02:0", kNone, kNone},
        AddressCase{"-000:00:02.0", kNone, kNone}, AddressCase{"+3:00.0", kNone, kNone},
        AddressCase{"0x3:00.0", kNone, kNone}, AddressCase{"0:0:03:00.0", kNone, kNone},
        AddressCase{":03:00.0", kNone, kNone}, AddressCase{"03:00", kNone, kNone},
        AddressCase{"03:00.", kNone, kNone}, AddressCase{"03:", kNone, kNone},
        AddressCase{"*:00.0", kNone, kNone}, AddressCase{"03:*.0", kNone, kNone},
        AddressCase{"0000:00:02", kNone, kNone}, AddressCase{"pci0000:00", kNone, kNone},
        AddressCase{"", kNone, kNone}));

struct HexCase {
  std::string text;
  // An empty optional means refused, which keeps a refusal distinct from a value of zero.
  std::optional<std::uint32_t> expected;
};

class HexAttributeParsing : public ::testing::TestWithParam<HexCase> {};

// The text is streamed after the comparison because the two optionals alone would not say which
// input failed.
TEST_P(HexAttributeParsing, ReadsTheKernelsHexadecimalText) {
  EXPECT_EQ(ParseHexAttribute(GetParam().text), GetParam().expected) << GetParam().text;
}

// The prefix is optional and may be "0x" or "0X", and a single newline may end the text. A second
// newline, a space, a sign or a prefix without digits is refused. 0xffffffff is the largest value
// accepted; 0x100000000 must be refused, not cut down to its low 32 bits, which would read as
// zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexAttributeParsing,
    ::testing::Values(HexCase{"0x67df\n", 0x67df}, HexCase{"0xc7\n", 0xc7},
                      HexCase{"0x030000\n", 0x030000}, HexCase{"0X67DF", 0x67df},
                      HexCase{"67df\n", 0x67df}, HexCase{"0xffffffff\n", 0xffffffff},
                      HexCase{"0x100000000\n", std::nullopt}, HexCase{"0x\n", std::nullopt},
                      HexCase{"", std::nullopt}, HexCase{"\n", std::nullopt},
                      HexCase{"0x67df\n\n", std::nullopt}, HexCase{" 0x67df\n", std::nullopt},
                      HexCase{"0x67df \n", std::nullopt}, HexCase{"0x-1\n", std::nullopt},
                      HexCase{"display\n", std::nullopt}));

}  // namespace
}  // namespace kestrel::platform
