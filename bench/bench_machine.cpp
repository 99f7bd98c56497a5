// SPDX-License-Identifier: MIT
#include "bench_machine.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrel::bench {
namespace {

namespace fs = std::filesystem;

// Builds a machine as a directory tree: MakeMachine hands Device records to AddDevice, which
// writes each one twice, as text attributes through Hex and as binary through ConfigHeader, so the
// two forms must stay in step. Write creates missing parent folders, so files can be laid in any
// order. Links are created without replacing old ones, so a second run over the same root throws.
struct Device {
  std::string address;
  std::uint32_t classCode;
  std::uint16_t vendor;
  std::uint16_t device;
  std::uint8_t revision;
};

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Pads with zeros to at least `digits`. Class 0x030000 must print as 0x030000, because the floor
// reader tests the third and fourth characters for "03".
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x\n", digits, value);
  return text;
}

// The first 64 bytes of configuration space: ids, revision and class.
std::string ConfigHeader(const Device& d) {
  std::string config(64, '\0');
  // Low byte first, so 0x8086 is stored as 86 80.
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    config[at] = static_cast<char>(v & 0xff);
    config[at + 1] = static_cast<char>(v >> 8);
  };
  put16(0, d.vendor);
  put16(2, d.device);
  config[8] = static_cast<char>(d.revision);
  config[9] = static_cast<char>(d.classCode & 0xff);
  config[10] = static_cast<char>((d.classCode >> 8) & 0xff);
  config[11] = static_cast<char>(d.classCode >> 16);
  put16(0x2c, d.vendor);
  put16(0x2e, 0x0b31);
  return config;
}

// Bus 10 gives 0000:0a:00.0. Addresses stay distinct only up to bus 255.
std::string GpuAddress(int bus) {
  char address[32];
  std::snprintf(address, sizeof address, "0000:%02x:00.0", bus & 0xff);
  return address;
}

void AddDevice(const fs::path& root, const Device& d, bool discrete) {
  const fs::path dir = root / "sys/devices/pci0000:00" / d.address;
  Write(dir / "class", Hex(d.classCode, 6));
  Write(dir / "vendor", Hex(d.vendor, 4));
  Write(dir / "device", Hex(d.device, 4));
  Write(dir / "subsystem_vendor", Hex(d.vendor, 4));
  Write(dir / "subsystem_device", Hex(0x0b31, 4));
  Write(dir / "revision", Hex(d.revision, 2));
  Write(dir / "config", ConfigHeader(d));
  if (discrete) {
    Write(dir / "vbios_version", "113-BENCH-01\n");
    // The explicit length keeps the closing zero byte as part of the property.
    Write(dir / "of_node/ATY,EFIVersionROMB", std::string("113-BENCH-0105\0", 15));
    Write(dir / "of_node/ATY,AsicSubSystemID", std::string("\x02\x01\0\0", 4));
  }
  const fs::path link = root / "sys/bus/pci/devices" / d.address;
  fs::create_directories(link.parent_path());
  // The target resolves from the link's own folder: three levels up is the tree's sys, so the link
  // stays inside any root.
  fs::create_directory_symlink("../../../devices/pci0000:00/" + d.address, link);
}

}  // namespace

void MakeMachine(const std::string& rootPath, int gpus, const std::string& ids) {
  const fs::path root(rootPath);
  AddDevice(root, {"0000:00:00.0", 0x060000, 0x8086, 0x3e30, 0x0a}, false);
  AddDevice(root, {"0000:00:02.0", 0x030000, 0x8086, 0x3e92, 0x00}, false);
  for (int bus = 1; bus <= gpus; ++bus) {
    AddDevice(root, {GpuAddress(bus), 0x030000, 0x1002, 0x67df, 0xe7}, true);
  }
  Write(root / "sys/class/dmi/id/board_name", "Kor-3F1C08A2B7D45E90\n");
  std::ifstream source(ids, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
  // An empty file gets the fallback too.
  if (text.empty()) text = "1002  Bench Vendor\n\t67df  Bench GPU\n8086  Bench Chips\n";
  Write(root / "usr/share/misc/pci.ids", text);
}

}  // namespace kestrel::bench
