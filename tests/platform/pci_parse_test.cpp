// SPDX-License-Identifier: MIT
#include "platform/linux/pci_parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrel::platform {
namespace {

// Two tables drive two text parsers: one reads a PCI address from an entry name, the other a
// 32-bit number from hexadecimal text. Each row pairs an input with the value it must give, or
// with nullopt where the parser must refuse it. The fixtures hold no state, so the rows run as
// independent tests.
struct AddressCase {
  std::string name;
  std::optional<PciAddress> expected;
};

class PciAddressParsing : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PciAddressParsing, AcceptsOnlyTheKernelLayout) {
  const auto& c = GetParam();
  const auto parsed = ParsePciAddress(c.name);
  // Success or refusal is compared first and ends the row on a mismatch, so the dereferences of
  // both optionals below are reached only when both hold a value.
  ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
  if (!parsed) return;
  EXPECT_EQ(parsed->domain, c.expected->domain);
  EXPECT_EQ(parsed->bus, c.expected->bus);
  EXPECT_EQ(parsed->device, c.expected->device);
  EXPECT_EQ(parsed->function, c.expected->function);
}

// The domain may be wider than four digits but must fit 32 bits: ffffffff passes, 100000000 fails.
// The other fields have fixed widths and ranges: device 1f and function 7 pass, while 20 and 8 are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Names, PciAddressParsing,
    ::testing::Values(
        AddressCase{"0000:00:02.0", PciAddress{0, 0, 2, 0}},
        AddressCase{"0000:03:00.1", PciAddress{0, 3, 0, 1}},
        AddressCase{"0001:00:00.0", PciAddress{1, 0, 0, 0}},
        AddressCase{"0000:ff:1f.7", PciAddress{0, 0xff, 0x1f, 7}},
        AddressCase{"0000:0A:00.0", PciAddress{0, 0x0a, 0, 0}},
        // Domains are 32 bits wide: more than four digits occur.
        AddressCase{"10000:00:02.0", PciAddress{0x10000, 0, 2, 0}},
        AddressCase{"ffffffff:01:00.0", PciAddress{0xffffffff, 1, 0, 0}},
        AddressCase{"100000000:01:00.0", std::nullopt}, AddressCase{"000:00:02.0", std::nullopt},
        AddressCase{"0000:0:02.0", std::nullopt}, AddressCase{"0000:000:02.0", std::nullopt},
        AddressCase{"0000:00:2.0", std::nullopt}, AddressCase{"0000:00:20.0", std::nullopt},
        AddressCase{"0000:00:02.8", std::nullopt}, AddressCase{"0000:00:02.a", std::nullopt},
        AddressCase{"0000:0g:02.0", std::nullopt}, AddressCase{"0000:00:02.0x", std::nullopt},
        AddressCase{" 0000:00:02.0", std::nullopt}, AddressCase{"0000:00-02.0", std::nullopt},
        AddressCase{"0000.00:02:0", std::nullopt}, AddressCase{"-000:00:02.0", std::nullopt},
        AddressCase{"pci0000:00", std::nullopt}, AddressCase{"", std::nullopt}));

struct HexCase {
  std::string text;
  std::optional<std::uint32_t> expected;
};

class HexAttributeParsing : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexAttributeParsing, ReadsTheKernelsHexadecimalText) {
  EXPECT_EQ(ParseHexAttribute(GetParam().text), GetParam().expected) << GetParam().text;
}

// The prefix is optional, and a single final newline is tolerated. A second newline, a space on
// either side, a sign, or a prefix without digits makes the whole text invalid, as does
// 0x100000000, one past the 32-bit maximum.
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
