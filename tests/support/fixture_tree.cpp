// SPDX-License-Identifier: MIT
#include "fixture_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFsRootVariable = "KESTREL_FSROOT";

// The reason comes from errno, so this suits only calls that set it and must directly follow the
// failed one; the std::filesystem steps below report through an error_code instead.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

std::string MakeTempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the folder would land directly under "/".
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestrel-fixture-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy; `pattern`
  // stays intact for the error message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) Fail("mkdtemp", pattern);
  return buffer.data();
}

// "0x" and `digits` lowercase hexadecimal digits, then the kernel's line feed.
std::string HexAttribute(std::uint32_t value, int digits) {
  char text[16];
  // `digits` is a minimum width: 0x030000 with 6 digits gives "0x030000\n", keeping its leading
  // zero. Even an eight-digit value fits in `text`.
  std::snprintf(text, sizeof text, "0x%0*x\n", digits, value);
  return text;
}

// The domain and bus part of a PCI address "DDDD:BB:dd.f".
std::string DomainAndBus(const std::string& address) {
  const auto firstColon = address.find(':');
  // With no first colon, npos + 1 wraps to 0 and this search finds nothing either, so both results
  // can be tested together afterwards.
  const auto secondColon = address.find(':', firstColon + 1);
  if (firstColon == std::string::npos || secondColon == std::string::npos) {
    throw std::runtime_error("not a PCI address: " + address);
  }
  // For "0000:01:00.0" the colons are at 4 and 7, so this returns "0000:01".
  return address.substr(0, secondColon);
}

}  // namespace

FixtureTree::FixtureTree() : root_(MakeTempRoot()) {
  // Copied before setenv, which may invalidate the pointer getenv returned. An unset variable
  // leaves the optional empty, which the destructor tells apart from one set to "".
  if (const char* previous = std::getenv(kFsRootVariable)) previousFsRoot_ = previous;
  setenv(kFsRootVariable, root_.c_str(), 1);
}

FixtureTree::~FixtureTree() {
  if (previousFsRoot_) {
    setenv(kFsRootVariable, previousFsRoot_->c_str(), 1);
  } else {
    unsetenv(kFsRootVariable);
  }
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, as an exception leaving a
  // destructor would end the test program.
  fs::remove_all(root_, ignored);
}

std::string FixtureTree::Path(const std::string& rel) const { return root_ + "/" + rel; }

void FixtureTree::MakeDir(const std::string& rel) {
  std::error_code error;
  fs::create_directories(Path(rel), error);
  if (error) throw std::runtime_error("mkdir " + Path(rel) + ": " + error.message());
}

void FixtureTree::WriteFile(const std::string& rel, const std::string& bytes) {
  MakeDir(fs::path(rel).parent_path());
  std::ofstream out(Path(rel), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one check covers opening,
  // writing and flushing.
  if (!out.flush()) Fail("write", Path(rel));
}

void FixtureTree::Symlink(const std::string& rel, const std::string& target) {
  MakeDir(fs::path(rel).parent_path());
  // The target is not looked up, so a link may dangle or be made before its target; an existing
  // `rel` makes the call fail.
  if (symlink(target.c_str(), Path(rel).c_str()) != 0) Fail("symlink", Path(rel));
}

void FixtureTree::MakeFifo(const std::string& rel) {
  MakeDir(fs::path(rel).parent_path());
  if (mkfifo(Path(rel).c_str(), 0600) != 0) Fail("mkfifo", Path(rel));
}

void FixtureTree::Remove(const std::string& rel) {
  std::error_code error;
  // A missing path is no error here: remove_all then just removes nothing.
  fs::remove_all(Path(rel), error);
  if (error) throw std::runtime_error("remove " + Path(rel) + ": " + error.message());
}

std::string FixtureTree::AddPciDevice(const std::string& address, const PciAttributes& attributes) {
  // "0000:01:00.0" becomes "devices/pci0000:01/0000:01:00.0"; kept without "sys/" because the link
  // below needs it relative to sys.
  const std::string inSys = "devices/pci" + DomainAndBus(address) + "/" + address;
  const std::string dir = "sys/" + inSys;
  WriteFile(dir + "/class", HexAttribute(attributes.classCode, 6));
  WriteFile(dir + "/vendor", HexAttribute(attributes.vendor, 4));
  WriteFile(dir + "/device", HexAttribute(attributes.device, 4));
  WriteFile(dir + "/subsystem_vendor", HexAttribute(attributes.subsystemVendor, 4));
  WriteFile(dir + "/subsystem_device", HexAttribute(attributes.subsystemDevice, 4));
  WriteFile(dir + "/revision", HexAttribute(attributes.revision, 2));
  if (attributes.vbiosVersion) WriteFile(dir + "/vbios_version", *attributes.vbiosVersion + "\n");
  for (const auto& [name, bytes] : attributes.ofNode) WriteFile(dir + "/of_node/" + name, bytes);
  // The target resolves from the link's own folder, sys/bus/pci/devices, so three steps up reach
  // sys. Adding the same address twice rewrites the attribute files, then throws here because the
  // link exists.
  Symlink("sys/bus/pci/devices/" + address, "../../../" + inSys);
  return dir;
}

void FixtureTree::SetDmiBoardName(const std::string& name) {
  WriteFile("sys/class/dmi/id/board_name", name + "\n");
}

void FixtureTree::SetDeviceTreeBoardId(const std::string& dir, const std::string& bytes) {
  const std::string base = "sys/firmware/devicetree/base";
  WriteFile((dir.empty() ? base : base + "/" + dir) + "/board-id", bytes);
}

void FixtureTree::WritePciIds(const std::string& text) {
  WriteFile("usr/share/misc/pci.ids", text);
}

}  // namespace kestrel::testing
