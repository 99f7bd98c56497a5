// SPDX-License-Identifier: MIT
#include "waking_machine.h"

#include <cstdint>

namespace kestrel::testing {
namespace {

// Lays out a test machine in a fixture tree and records which of its paths wake a GPU when opened.
// BuildWakingMachine adds a bridge and an integrated GPU directly, then passes the three discrete
// GPUs through one Builder. The Builder writes each waking file and lists its path in the same
// step, so the tree and the record cannot drift apart. Files that may be read are written without
// being listed. Done moves the record out, so it has to be the last call on the Builder.
PciAttributes Discrete(std::uint16_t device, std::uint8_t revision, const std::string& tag,
                       const std::string& ssid) {
  PciAttributes attributes;
  attributes.device = device;
  attributes.revision = revision;
  // The text properties carry their closing NUL as part of the value: tag "03" gives "B03" and a
  // NUL, four bytes.
  attributes.ofNode = {{"ATY,EFIVersionB", "B" + tag + '\0'},
                       {"ATY,EFIVersionROMB", "ROMB" + tag + '\0'},
                       {"ATY,EFIVersionROMBL", "\x01\x02"},
                       {"ATY,EFIVersionFW", "\x0a"},
                       {"ATY,AsicSubSystemID", ssid}};
  return attributes;
}

std::string Information(const std::string& address, const std::string& uuid,
                        const std::string& bios) {
  return "Model: \t\t Widget N\nIRQ:   \t\t 171\nGPU UUID: \t " + uuid + "\nVideo BIOS: \t " +
         bios + "\nBus Type: \t PCIe\nBus Location: \t " + address + "\n";
}

class Builder {
 public:
  Builder(FixtureTree& tree) : tree_(tree) {}

  // A discrete GPU with its waking files, its driver and power files.
  std::string AddGpu(const std::string& address, const PciAttributes& attributes,
                     const std::string& driver, const std::string& state,
                     const std::string& status) {
    const std::string dir = tree_.AddPciDevice(address, attributes);
    // The link text is relative to the device folder: from sys/devices/pci0000:03/0000:03:00.0,
    // three steps up reach sys, and the rest leads to sys/bus/pci/drivers. Its last part is the
    // driver's name.
    tree_.Symlink(dir + "/driver", "../../../bus/pci/drivers/" + driver);
    tree_.WriteFile(dir + "/power_state", state + "\n");
    tree_.WriteFile(dir + "/power/runtime_status", status + "\n");
    tree_.WriteFile(dir + "/power/control", "auto\n");
    for (const auto& file : WakingDeviceFiles()) Waking(dir + "/" + file, "\x01\x02\x03\x04");
    Waking(dir + "/hwmon/hwmon3/temp1_input", "41000\n");
    // The folder is listed as well as the file in it, so that a reader which merely lists hwmon is
    // noticed too.
    machine_.waking.push_back(tree_.Path(dir + "/hwmon"));
    return dir;
  }

  // `kept`: the driver answers the file of a sleeping GPU from what it keeps.
  void AddNvidiaInformation(const std::string& address, const std::string& text, bool awake,
                            bool kept = false) {
    const std::string file = "proc/driver/nvidia/gpus/" + address + "/information";
    tree_.WriteFile(file, text);
    // The path lands in exactly one place. An awake GPU's file goes to awakeInformation whatever
    // `kept` says; a sleeping GPU's file is either readable or one more waking path.
    if (awake) {
      machine_.awakeInformation = tree_.Path(file);
    } else if (kept) {
      machine_.asleepInformation = tree_.Path(file);
    } else {
      machine_.waking.push_back(tree_.Path(file));
    }
  }

  void Waking(const std::string& rel, const std::string& bytes) {
    tree_.WriteFile(rel, bytes);
    machine_.waking.push_back(tree_.Path(rel));
  }

  // Leaves the Builder with a moved-from record, so call it once, after everything has been added.
  WakingMachine Done() { return std::move(machine_); }

 private:
  FixtureTree& tree_;
  WakingMachine machine_;
};

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& WakingDeviceFiles() {
  static const std::vector<std::string> files = {"config",
                                                 "rom",
                                                 "resource",
                                                 "resource0",
                                                 "resource0_wc",
                                                 "current_link_speed",
                                                 "current_link_width",
                                                 "max_link_speed",
                                                 "max_link_width",
                                                 "gpu_busy_percent",
                                                 "gpu_metrics",
                                                 "board_info",
                                                 "mem_busy_percent",
                                                 "pp_features"};
  return files;
}

WakingMachine BuildWakingMachine(FixtureTree& tree, WakingBoard board, NvidiaModule module) {
  Builder build(tree);
  PciAttributes bridge;
  bridge.classCode = 0x060400;
  tree.AddPciDevice("0000:00:01.0", bridge);
  PciAttributes integrated;
  // On bus 0 and added without the Builder, so none of its files are listed as waking.
  integrated.device = 0x0002;
  tree.AddPciDevice("0000:00:02.0", integrated);

  // The length 4 is needed because the value begins with NUL bytes; without it the string would
  // end before its first byte.
  PciAttributes amdgpu = Discrete(0x67df, 0xc7, "03", std::string("\0\0\x01\x02", 4));
  amdgpu.vbiosVersion = "113-03";
  const std::string amdgpuDir = build.AddGpu("0000:03:00.0", amdgpu, "amdgpu", "D0", "active");
  tree.WriteFile(amdgpuDir + "/vbios_build", "00159017\n");
  tree.WriteFile(amdgpuDir + "/unique_id", "87fc3ea34b2236f3\n");
  tree.WriteFile(amdgpuDir + "/product_name", "Widget A Board\n");
  // Holds nothing but a newline: the case of a published file without a value.
  tree.WriteFile(amdgpuDir + "/product_number", "\n");
  tree.WriteFile(amdgpuDir + "/serial_number", "692305001287\n");
  tree.WriteFile(amdgpuDir + "/mem_info_vram_total", "17163091968\n");

  build.AddGpu("0000:05:00.0", Discrete(0x2b86, 0xa1, "05", std::string("\0\0\x05\x06", 4)),
               "nvidia", "D0", "active");
  build.AddNvidiaInformation(
      "0000:05:00.0",
      Information("0000:05:00.0", "GPU-8d27e4b1-05c3-4a9f-b612-7e90c3d5a248", "95.04.65.00.13"),
      true);
  build.AddGpu("0001:00:00.0", Discrete(0x6fdf, 0xe1, "01", std::string("\0\0\x02\x03", 4)),
               "nvidia", "D3cold", "suspended");
  // One flag picks both the version text and the place where the sleeping GPU's file is recorded,
  // so the two agree.
  const bool kept = module == NvidiaModule::kFrom590;
  tree.WriteFile("sys/module/nvidia/version", kept ? "590.44.01\n" : "580.82.09\n");
  build.AddNvidiaInformation(
      "0001:00:00.0",
      Information("0001:00:00.0", "GPU-3f9a1c2e-7b40-4d58-9e61-a2c4f08d1b73", "95.04.65.00.1d"),
      false, kept);

  // Gives card0 to card2 and renderD128 to renderD130, all empty and all listed as waking.
  for (int card = 0; card < 3; ++card) {
    build.Waking("dev/dri/card" + std::to_string(card), "");
    build.Waking("dev/dri/renderD" + std::to_string(128 + card), "");
  }
  build.Waking("sys/kernel/debug/dri/0/amdgpu_firmware_info", "VBIOS version: 113-03\n");
  build.Waking("sys/kernel/debug/dri/0/name", "amdgpu dev=0000:03:00.0\n");
  tree.WritePciIds(
      "7a11  Vendor\n\t0002  Widget I\n\t2b86  Widget N\n\t67df  Widget A\n\t6fdf  Widget B\n");
  if (board == WakingBoard::kDmiType1) {
    tree.SetDmiBoardName("Kor-3F1C08A2B7D45E90");
  } else {
    // The identifier is 20 characters long; the length 21 takes in its closing NUL.
    tree.SetDeviceTreeBoardId("board", std::string("Kor-8C15D7B39E60F2A4\0", 21));
  }
  return build.Done();
}

}  // namespace kestrel::testing
