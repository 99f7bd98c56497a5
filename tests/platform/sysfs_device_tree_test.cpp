// SPDX-License-Identifier: MIT
// On device-tree machines every GPU carries a firmware node, whose files of
// the kernel's attribute names must not change what the reports say.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <string>

#include "entries.h"
#include "fixture_tree.h"

namespace kestrel::testing {
namespace {

// Checks that the static report of a machine with two GPUs stays the same when each GPU's node
// gains one more file. A NodeCase gives that file's name and bytes, and MakeMachine builds the
// same tree with or without it. The plain machine is checked first with an ASSERT, so a wrong
// baseline ends the test before any extra file is blamed.
struct NodeCase {
  const char* what;
  const char* file;
  std::string bytes;
  friend void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.what; }
};

class DeviceTreeNodes : public ::testing::TestWithParam<NodeCase> {
 protected:
  // A type 1 board with discrete GPUs on buses 3 and 1, each with a node.
  void MakeMachine(FixtureTree& tree, const NodeCase* extra) {
    // The length 21 is 20 characters and the trailing NUL, which a string built from the literal
    // alone would lose.
    tree.SetDeviceTreeBoardId("", std::string("Kor-3F1C08A2B7D45E90\0", 21));
    tree.WritePciIds("7c1a  Sample\n\t5c20  Harrier X580\n\t5c21  Harrier X580 Pro\n");
    // Bus 3 is added before bus 1, yet the report must call bus 1 GFX0: the order of creation must
    // not decide the numbering.
    for (const auto& [address, device, revision] :
         {std::tuple{"0000:03:00.0", 0x5c21, 0xc1}, std::tuple{"0000:01:00.0", 0x5c20, 0xc7}}) {
      PciAttributes attributes;
      attributes.vendor = 0x7c1a;
      attributes.device = static_cast<std::uint16_t>(device);
      attributes.revision = static_cast<std::uint8_t>(revision);
      attributes.ofNode = {{"name", "display"}};
      if (extra != nullptr) attributes.ofNode[extra->file] = extra->bytes;
      tree.AddPciDevice(address, attributes);
    }
  }
};

TEST_P(DeviceTreeNodes, LeaveTheStaticReportAsTheAttributesSay) {
  // Ids are hex bytes, lowest first: 0x5c20 becomes "205c", and revision 0xc7, four bytes wide,
  // becomes "c7000000".
  const Entries expected = {{"GFX0_device-id", "205c"},         {"GFX0_model", "Harrier X580"},
                            {"GFX0_revision-id", "c7000000"},   {"GFX1_device-id", "215c"},
                            {"GFX1_model", "Harrier X580 Pro"}, {"GFX1_revision-id", "c1000000"}};
  {
    FixtureTree plain;
    MakeMachine(plain, nullptr);
    ASSERT_EQ(TakeEntries(gpustatistics_get_static_statistics()), expected);
  }
  FixtureTree tree;
  MakeMachine(tree, &GetParam());
  EXPECT_EQ(TakeEntries(gpustatistics_get_static_statistics()), expected) << GetParam().what;
}

// The explicit length 4 keeps the leading NULs, without which each string would be empty. The id
// cells disagree with the attributes, so an answer taken from the node would show: the first one
// reads 0x5c21 even on the GPU whose attribute is 0x5c20.
INSTANTIATE_TEST_SUITE_P(
    Files, DeviceTreeNodes,
    ::testing::Values(NodeCase{"a big-endian device-id cell", "device-id", {"\0\0\x5c\x21", 4}},
                      NodeCase{"a data pci-bus-number", "pci-bus-number", {"\0\0\0\0", 4}},
                      NodeCase{"a big-endian revision-id cell", "revision-id", {"\0\0\0\x01", 4}},
                      NodeCase{"a vendor-id cell", "vendor-id", {"\0\0\x10\x02", 4}}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace kestrel::testing
