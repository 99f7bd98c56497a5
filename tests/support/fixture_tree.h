// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_FIXTURE_TREE_H
#define KESTREL_TESTS_FIXTURE_TREE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kestrel::testing {

// The attribute files of one PCI device as the kernel publishes them.
struct PciAttributes {
  std::uint32_t classCode = 0x030000;  // display controller
  std::uint16_t vendor = 0x7a11;
  std::uint16_t device = 0x3c4d;
  std::uint16_t subsystemVendor = 0x7a11;
  std::uint16_t subsystemDevice = 0x0001;
  std::uint8_t revision = 0x01;
  std::optional<std::string> vbiosVersion;    // written with a trailing line feed
  std::map<std::string, std::string> ofNode;  // firmware node properties, raw bytes
};

// A whole machine under a temporary directory that KESTREL_FSROOT names while
// the tree lives. Paths are relative to the root. Failures throw
// std::runtime_error naming the path, which fails the test that called.
class FixtureTree {
 public:
  // Makes the temporary root and points KESTREL_FSROOT at it.
  FixtureTree();
  // Restores the previous KESTREL_FSROOT (or its absence) and removes the tree.
  ~FixtureTree();
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  // The absolute path of the root directory.
  const std::string& root() const { return root_; }
  // The absolute path of `rel`.
  std::string Path(const std::string& rel) const;

  // Writes `bytes` to `rel`, creating its parent directories.
  void WriteFile(const std::string& rel, const std::string& bytes);
  // Makes `rel` a symbolic link holding `target` (relative or absolute, as given).
  void Symlink(const std::string& rel, const std::string& target);
  // Makes `rel` a named pipe: opening it for reading without O_NONBLOCK blocks.
  void MakeFifo(const std::string& rel);
  // Makes the directory `rel` and its parents.
  void MakeDir(const std::string& rel);
  // Removes `rel` and everything below it (links are removed, not followed).
  void Remove(const std::string& rel);

  // Lays a PCI device out as sysfs does: its real directory
  // sys/devices/pci<domain>:<bus>/<address>/ with the attribute files, and
  // the relative link sys/bus/pci/devices/<address> to it. The firmware
  // node is a plain directory of_node/ (on real machines a link into
  // the device tree, which would make every fixture a device-tree machine).
  // Returns the device directory, relative to the root.
  std::string AddPciDevice(const std::string& address, const PciAttributes& attributes = {});
  // Writes sys/class/dmi/id/board_name with the kernel's trailing line feed.
  void SetDmiBoardName(const std::string& name);
  // Writes "board-id" (raw bytes) in sys/firmware/devicetree/base/<dir>;
  // an empty `dir` puts it in the root node.
  void SetDeviceTreeBoardId(const std::string& dir, const std::string& bytes);
  // Writes the PCI ID database usr/share/misc/pci.ids inside the root.
  void WritePciIds(const std::string& text);

 private:
  std::string root_;
  std::optional<std::string> previousFsRoot_;
};

}  // namespace kestrel::testing

#endif
