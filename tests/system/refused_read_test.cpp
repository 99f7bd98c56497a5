// SPDX-License-Identifier: MIT
// A read the kernel refuses costs that fact, not the inventory: the GPU
// stays listed with every other fact, and the failure is named by gpus
// --json, facts, doctor and metrics. What decides which GPUs there are, and
// running out of descriptors or memory, still fails the listing whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kAmd = "0000:03:00.0";
constexpr const char* kNvidia = "0000:05:00.0";

PciAttributes Ids(std::uint16_t vendor, std::uint16_t device) {
  PciAttributes attributes;
  attributes.vendor = vendor;
  attributes.device = device;
  return attributes;
}

// An amdgpu board (its board_info tells it from an APU) with every file it
// publishes, and an NVIDIA GPU awake.
void LayMachine(FixtureTree& tree) {
  const std::string amd = tree.AddPciDevice(kAmd, Ids(0x1002, 0x73bf));
  tree.Symlink(amd + "/driver", "../../../bus/pci/drivers/amdgpu");
  for (const auto& [file, text] :
       std::vector<std::pair<std::string, std::string>>{{"power_state", "D0"},
                                                        {"power/runtime_status", "active"},
                                                        {"vbios_version", "113-KOR-0101"},
                                                        {"vbios_build", "00172044"},
                                                        {"unique_id", "5e3a9c07d1b48f26"},
                                                        {"product_name", "Kor-7700 Board"},
                                                        {"product_number", "102-KOR77-00"},
                                                        {"serial_number", "KOR0001234"},
                                                        {"mem_info_vram_total", "17163091968"},
                                                        {"numa_node", "0"},
                                                        {"removable", "fixed"},
                                                        {"power/control", "auto"},
                                                        {"fw_version/smc_fw_version", "0x00413c00"},
                                                        {"board_info", "type : cem"}}) {
    tree.WriteFile(amd + "/" + file, text + "\n");
  }
  const std::string nvidia = tree.AddPciDevice(kNvidia, Ids(0x10de, 0x2b84));
  tree.Symlink(nvidia + "/driver", "../../../bus/pci/drivers/nvidia");
  tree.WriteFile(nvidia + "/power_state", "D0\n");
  tree.WriteFile(nvidia + "/power/runtime_status", "active\n");
  tree.Symlink(nvidia + "/iommu_group", "../../../kernel/iommu_groups/9");
  tree.WriteFile("sys/bus/pci/slots/5/address", "0000:05:00\n");
  tree.WriteFile("sys/module/nvidia/version", "580.82.09\n");
  tree.WriteFile(std::string("proc/driver/nvidia/gpus/") + kNvidia + "/information",
                 "GPU UUID: \t GPU-0c1d2e3f-4a5b-6c7d-8e9f-a0b1c2d3e4f5\n"
                 "Video BIOS: \t 96.00.11.00.01\n");
}

// Under AddressSanitizer the shim comes before its runtime, which is then
// told not to mind.
std::string AsanOptions() {
  const char* set = std::getenv("ASAN_OPTIONS");
  return std::string(set != nullptr ? set : "") + ":verify_asan_link_order=0";
}

ProgramResult Refusing(const FixtureTree& tree, const std::string& name, int error,
                       const std::vector<std::string>& args) {
  return RunKestrel(args, {{"PATH", FakeToolPath()},
                           {"ASAN_OPTIONS", AsanOptions()},
                           {"KESTREL_FSROOT", tree.root()},
                           {"LD_PRELOAD", KESTREL_REFUSE_READ},
                           {"KESTREL_REFUSE", name + ":" + std::to_string(error)}});
}

struct RefusedFact {
  const char* file;                // its name in the device folder, as the shim matches it
  const char* address;             // the GPU that loses facts
  std::vector<std::string> facts;  // what `unavailable` names
  bool bothGpus = false;           // the other GPU has the file too, and loses it as well
  // A series of the GPU that `metrics` writes no more: a value not read is
  // no sample, never a 0 or an empty label.
  const char* lostSeries = nullptr;
};

const RefusedFact kFacts[] = {
    {"unique_id", kAmd, {"unique_id"}},
    {"product_name", kAmd, {"product_name"}},
    {"product_number", kAmd, {"product_number"}},
    {"serial_number", kAmd, {"serial_number"}},
    {"vbios_version", kAmd, {"rom_version", "rom_part_number"}},
    {"vbios_build", kAmd, {"rom_build"}},
    {"mem_info_vram_total", kAmd, {"vram_total"}, false, "kestrel_gpu_vram_bytes{index=\"GFX0\""},
    {"revision", kAmd, {"revision"}, true},
    {"power/runtime_status", kAmd, {"runtime_status"}, true},
    {"numa_node", kAmd, {"numa_node"}},
    {"removable", kAmd, {"removable"}},
    {"power/control", kAmd, {"power_control"}},
    {"smc_fw_version", kAmd, {"firmware_versions"}},
    // The shim refuses a look at the link's name in every folder.
    {"iommu_group", kNvidia, {"iommu_group"}, true},
    {"version", kNvidia, {"driver_version"}},
    // Every GPU looks for its slot among all of them.
    {"address", kNvidia, {"slot"}, true},
    // NVIDIA's file holds three facts; a power file refused closes its gate.
    {"information",
     kNvidia,
     {"rom_version", "unique_id", "gpu_firmware"},
     false,
     "kestrel_gpu_rom_info{index=\"GFX1\""},
};
const int kRefusals[] = {EPERM, EBUSY, EIO, EAGAIN, ENODATA, EACCES};

std::string ErrnoName(int error) { return strerrorname_np(error); }

TEST(RefusedRead, CostsTheFactAloneInEveryCommand) {
  FixtureTree tree;
  LayMachine(tree);
  const ProgramResult whole =
      RunKestrel({"gpus", "--json"}, {{"PATH", FakeToolPath()}, {"KESTREL_FSROOT", tree.root()}});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  ASSERT_THAT(whole.out, Not(HasSubstr("\"unavailable\": {\"")));
  const ProgramResult wholeMetrics =
      RunKestrel({"metrics"}, {{"PATH", FakeToolPath()}, {"KESTREL_FSROOT", tree.root()}});
  for (const auto& c : kFacts) {
    if (c.lostSeries != nullptr) {
      ASSERT_THAT(wholeMetrics.out, HasSubstr(c.lostSeries));
    }
  }
  for (const auto& c : kFacts) {
    for (const int error : kRefusals) {
      const std::string where = std::string(c.file) + " " + ErrnoName(error);
      const ProgramResult gpus = Refusing(tree, c.file, error, {"gpus", "--json"});
      EXPECT_EQ(gpus.exitCode, 0) << where << ": " << gpus.err;
      std::string unavailable;
      for (const auto& fact : c.facts) {
        unavailable +=
            (unavailable.empty() ? "" : ", ") + ("\"" + fact + "\": \"") + ErrnoName(error) + "\"";
        EXPECT_THAT(gpus.out, HasSubstr("\"" + fact + "\": null")) << where;
      }
      EXPECT_THAT(gpus.out, HasSubstr("\"unavailable\": {" + unavailable + "}")) << where;
      if (!c.bothGpus) {
        EXPECT_THAT(gpus.out, HasSubstr("\"unavailable\": {}")) << where << ": the other GPU";
      }
      EXPECT_THAT(gpus.out, HasSubstr(kAmd)) << where;
      EXPECT_THAT(gpus.out, HasSubstr(kNvidia)) << where;

      const ProgramResult facts = Refusing(tree, c.file, error, {"facts"});
      EXPECT_EQ(facts.exitCode, 0) << where << ": " << facts.err;
      EXPECT_THAT(facts.out, HasSubstr("\"unavailable\": {" + unavailable + "}")) << where;

      const ProgramResult doctor = Refusing(tree, c.file, error, {"doctor"});
      EXPECT_THAT(doctor.out, HasSubstr(std::string(c.address) + " " + c.facts.front() + ": "))
          << where;
      EXPECT_THAT(doctor.out, HasSubstr(std::string("/") + c.file + " cannot be read: " +
                                        strerror(error) + " (" + ErrnoName(error) + ")"))
          << where;

      const ProgramResult metrics = Refusing(tree, c.file, error, {"metrics"});
      EXPECT_EQ(metrics.exitCode, 0) << where << ": " << metrics.err;
      EXPECT_THAT(metrics.out, HasSubstr("kestrel_discrete_gpus 2")) << where;
      EXPECT_THAT(metrics.out, HasSubstr("kestrel_gpu_info{index=\"GFX0\"")) << where;
      EXPECT_THAT(metrics.out, HasSubstr("kestrel_gpu_info{index=\"GFX1\"")) << where;
      EXPECT_THAT(metrics.out, HasSubstr("kestrel_gpu_fact_unavailable{index=")) << where;
      EXPECT_THAT(metrics.out, HasSubstr("fact=\"" + c.facts.front() + "\",error=\"" +
                                         ErrnoName(error) + "\"} 1"))
          << where;
      if (c.lostSeries != nullptr) {
        EXPECT_THAT(metrics.out, Not(HasSubstr(c.lostSeries))) << where;
      }
    }
  }
}

// A sleeping NVIDIA GPU whose driver's version cannot be read keeps its
// information file closed, and its facts are unavailable, not absent: the
// driver might have kept them.
TEST(RefusedRead, OfTheDriversVersionCostsASleepingGpusInformation) {
  FixtureTree tree;
  LayMachine(tree);
  tree.WriteFile(std::string("sys/bus/pci/devices/") + kNvidia + "/power/runtime_status",
                 "suspended\n");
  const ProgramResult gpus = Refusing(tree, "version", EACCES, {"gpus", "--json"});
  EXPECT_EQ(gpus.exitCode, 0) << gpus.err;
  EXPECT_THAT(gpus.out, HasSubstr("\"unavailable\": {\"rom_version\": \"EACCES\", \"unique_id\": "
                                  "\"EACCES\", \"driver_version\": \"EACCES\", \"gpu_firmware\": "
                                  "\"EACCES\"}"));
}

// Which GPUs there are stands on these (the driver decides which display
// controllers are GPUs users mean); and no read stands once
// descriptors or memory run out.
TEST(RefusedRead, OfWhatDecidesTheGpusFailsTheListingWhole) {
  FixtureTree tree;
  LayMachine(tree);
  struct WholeCase {
    const char* file;
    int error;
  };
  for (const auto& c :
       {WholeCase{"class", EIO}, WholeCase{"vendor", EPERM}, WholeCase{"device", EBUSY},
        WholeCase{"driver", EPERM}, WholeCase{"unique_id", EMFILE}, WholeCase{"unique_id", ENFILE},
        WholeCase{"product_name", ENOMEM}}) {
    const std::string where = std::string(c.file) + " " + ErrnoName(c.error);
    for (const auto& command : {"gpus", "facts", "metrics"}) {
      const ProgramResult result = Refusing(tree, c.file, c.error, {command});
      EXPECT_EQ(result.exitCode, 1) << where << " " << command;
      EXPECT_EQ(result.out, "") << where << " " << command;
      EXPECT_NE(result.err, "") << where << " " << command;
    }
  }
}

}  // namespace
}  // namespace kestrel::testing
