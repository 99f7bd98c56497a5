// SPDX-License-Identifier: MIT
// Nothing Kestrel does may wake a sleeping GPU: no report, query, collector,
// GPU listing or capture opens a display controller's config, rom or resource
// files, or a device node. On these machines those are named pipes, so a
// blocking open would hang the test until its time-out; the open log shows
// that none was even attempted, while every report still answers.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <set>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "fixture_tree.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

const std::set<std::string> kWakingFiles = {"config", "rom", "resource", "resource0",
                                            "resource0_wc"};

// A file that wakes its device, or a device node (anything under dev/).
bool Wakes(const std::string& path) {
  if (path == "dev" || path.starts_with("dev/")) return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (kWakingFiles.contains(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

TEST(NoWakeRule, NamesTheWakingFiles) {
  for (const char* path : {"sys/bus/pci/devices/0000:03:00.0/config", "dev/dri/card0",
                           "sys/devices/pci0000:03/0000:03:00.0/resource0_wc",
                           "sys/devices/pci0000:03/0000:03:00.0/rom/x"}) {
    EXPECT_TRUE(Wakes(path)) << path;
  }
  for (const char* path : {"sys/bus/pci/devices/0000:03:00.0/vendor", "sys/devices",
                           "sys/devices/pci0000:03/0000:03:00.0/romb", "usr/share/misc/pci.ids"}) {
    EXPECT_FALSE(Wakes(path)) << path;
  }
}

enum class Board { kDmiType1, kDeviceTreeType2 };

struct Gpu {
  std::string address;
  PciAttributes attributes;
};

// An integrated GPU, a discrete one behind a bridge on bus 3 and one on bus 0
// of domain 1 (so its index is 0), each with every property, plus a bridge.
// Every device's waking files and the device nodes are named pipes.
class SleepingMachine : public ::testing::TestWithParam<Board> {
 protected:
  SleepingMachine() {
    for (const auto& gpu : Gpus()) {
      const std::string dir = tree_.AddPciDevice(gpu.address, gpu.attributes);
      for (const auto& file : kWakingFiles) tree_.MakeFifo(dir + "/" + file);
    }
    for (int card = 0; card < 3; ++card) {
      tree_.MakeFifo("dev/dri/card" + std::to_string(card));
      tree_.MakeFifo("dev/dri/renderD" + std::to_string(128 + card));
    }
    tree_.WritePciIds("7a11  Vendor\n\t0002  Widget I\n\t67df  Widget A\n\t6fdf  Widget B\n");
    if (GetParam() == Board::kDmiType1) {
      tree_.SetDmiBoardName("Kor-3F1C08A2B7D45E90");
    } else {
      tree_.SetDeviceTreeBoardId("board", std::string("Kor-8C15D7B39E60F2A4\0", 21));
    }
    nvram_.Set("GPUROM", "v003v012");
    nvram_.Set("PSFU_STATUS", "1");
  }

  static std::vector<Gpu> Gpus() {
    PciAttributes bridge;
    bridge.classCode = 0x060400;
    PciAttributes integrated;
    integrated.device = 0x0002;
    return {{"0000:00:01.0", bridge},
            {"0000:00:02.0", integrated},
            {"0000:03:00.0", Discrete(0x67df, 0xc7, "03", std::string("\0\0\x01\x02", 4))},
            {"0001:00:00.0", Discrete(0x6fdf, 0xe1, "01", std::string("\0\0\x02\x03", 4))}};
  }

  static PciAttributes Discrete(std::uint16_t device, std::uint8_t revision, const std::string& tag,
                                const std::string& ssid) {
    PciAttributes attributes;
    attributes.device = device;
    attributes.revision = revision;
    attributes.vbiosVersion = "113-" + tag;
    attributes.ofNode = {{"ATY,EFIVersionB", "B" + tag + '\0'},
                         {"ATY,EFIVersionROMB", "ROMB" + tag + '\0'},
                         {"ATY,EFIVersionROMBL", "\x01\x02"},
                         {"ATY,EFIVersionFW", "\x0a"},
                         {"ATY,AsicSubSystemID", ssid}};
    return attributes;
  }

  void ExpectNothingWoken(const OpenLog& log) {
    EXPECT_FALSE(log.paths().empty());
    for (const auto& path : log.paths()) EXPECT_FALSE(Wakes(path)) << path;
  }

  FixtureTree tree_;
  FakeNvram nvram_;
};

TEST_P(SleepingMachine, EveryReportAnswersWithoutOpeningAWakingFile) {
  const bool type1 = GetParam() == Board::kDmiType1;
  OpenLog log;
  const Entries staticReport = TakeEntries(gpustatistics_get_static_statistics());
  const Entries firmware = TakeEntries(getGPUFirmwareList());
  const Entries dynamic = TakeEntries(gpustatistics_get_dynamic_statistics());
  const std::int32_t ssid = get_SSID();
  const char* boardId = GetBoardId();
  const ConfigType type = ValidConfig(0);
  ValidConfig(1);
  ExpectNothingWoken(log);

  EXPECT_EQ(staticReport, (Entries{{"GFX0_device-id", "df6f"},
                                   {"GFX0_model", "Widget B"},
                                   {"GFX0_revision-id", "e1000000"},
                                   {"GFX1_device-id", "df67"},
                                   {"GFX1_model", "Widget A"},
                                   {"GFX1_revision-id", "c7000000"}}));
  const Entries expectedFirmware =
      type1 ? Entries{{"GFX0_ATY_EFIVersionROMB", "ROMB01"}, {"GFX1_ATY_EFIVersionROMB", "ROMB03"}}
            : Entries{{"GFX0_ATY_ROM#", "113-01"}, {"GFX1_ATY_ROM#", "113-03"}};
  EXPECT_EQ(firmware, expectedFirmware);
  Entries expectedDynamic = {{"GFX0_ATY_ROM#", "113-01"}, {"GFX1_ATY_ROM#", "113-03"}};
  if (type1) {
    expectedDynamic.insert({{"GFX0_ATY_EFIVersionB", "B01"},
                            {"GFX0_ATY_EFIVersionROMB", "ROMB01"},
                            {"GFX1_ATY_EFIVersionB", "B03"},
                            {"GFX1_ATY_EFIVersionROMB", "ROMB03"}});
  }
  ASSERT_TRUE(dynamic.contains("GFX_RPR-log"));
  EXPECT_TRUE(dynamic.at("GFX_RPR-log").starts_with("v003v012 1 ")) << dynamic.at("GFX_RPR-log");
  Entries dynamicGpus = dynamic;
  dynamicGpus.erase("GFX_RPR-log");
  EXPECT_EQ(dynamicGpus, expectedDynamic);
  EXPECT_EQ(ssid, 0x0203);  // the GPU offered last: 0001:00:00.0
  ASSERT_NE(boardId, nullptr);
  EXPECT_STREQ(boardId, type1 ? "Kor-3F1C08A2B7D45E90" : "Kor-8C15D7B39E60F2A4");
  EXPECT_EQ(type, type1 ? 1 : 2);
  EXPECT_EQ(nvram_.Get("GPUROM"), type1 ? "Type1" : "Type2");
}

TEST_P(SleepingMachine, CollectorsAndAddressesOpenNoWakingFile) {
  OpenLog log;
  std::vector<std::string> addresses;
  StatisticsDictionary collected = StatisticsDictionaryCreate();
  GPURosterRef roster = GPURosterOpen();
  ASSERT_NE(roster, nullptr);
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    addresses.push_back(GPURosterGPUGetAddress(gpu));
    for (auto* collector :
         {get_gpu_DevID, get_gpu_RevID, get_gpu_model, get_gpu_EFIVersionB, get_gpu_EFIVersionROMB,
          get_gpu_EFIATYROM, get_gpu_EFIVersionROMBL, get_gpu_EFIVersionFW}) {
      collector(gpu, collected);
    }
  });
  GPURosterClose(roster);
  getRPR_logs(collected);
  ExpectNothingWoken(log);
  EXPECT_EQ(addresses, (std::vector<std::string>{"0000:00:02.0", "0000:03:00.0", "0001:00:00.0"}));
  // Every collector answered for the GPU visited last, which has every property.
  EXPECT_EQ(StatisticsDictionaryGetCount(collected), 9u);
  StatisticsDictionaryRelease(collected);
}

TEST_P(SleepingMachine, CaptureCopiesWithoutOpeningAWakingFile) {
  ScratchDir scratch;
  const std::string copy = scratch.Path("copy");
  MachineCaptureResult result;
  {
    OpenLog log;
    result = GPURosterCaptureMachine(copy);
    ExpectNothingWoken(log);
  }
  ASSERT_EQ(result.outcome, MachineCaptureOutcome::kCaptured);
  for (const auto& entry : result.entries) EXPECT_FALSE(Wakes(entry.path)) << entry.path;
  const Entries original = TakeEntries(gpustatistics_get_static_statistics());
  setenv("KESTREL_FSROOT", copy.c_str(), 1);
  EXPECT_EQ(TakeEntries(gpustatistics_get_static_statistics()), original);
}

TEST_P(SleepingMachine, TheProgramListsAndCapturesWithoutWaiting) {
  ScratchDir scratch;
  const Environment environment = {{"KESTREL_FSROOT", tree_.root()}, {"PATH", FakeToolPath()}};
  const ProgramResult gpus = RunKestrel({"gpus"}, environment);
  EXPECT_EQ(gpus.exitCode, 0) << gpus.err;
  EXPECT_EQ(gpus.out,
            "INDEX  ADDRESS       BUS  DISCRETE  DEVICE  REVISION  MODEL     POWER  DRIVER\n"
            "GFX0   0001:00:00.0  0    true      6fdf    e1        Widget B  -      -\n"
            "GFX1   0000:03:00.0  3    true      67df    c7        Widget A  -      -\n"
            "-      0000:00:02.0  0    false     0002    01        Widget I  -      -\n");
  const ProgramResult capture = RunKestrel({"capture", scratch.Path("copy")}, environment);
  EXPECT_EQ(capture.exitCode, 0) << capture.err;
  EXPECT_EQ(capture.out.find("config"), std::string::npos) << capture.out;
}

INSTANTIATE_TEST_SUITE_P(Boards, SleepingMachine,
                         ::testing::Values(Board::kDmiType1, Board::kDeviceTreeType2),
                         [](const auto& info) {
                           return info.param == Board::kDmiType1 ? std::string("DmiType1")
                                                                 : std::string("DeviceTreeType2");
                         });

}  // namespace
}  // namespace kestrel::testing
