// SPDX-License-Identifier: MIT
#include "metrics_command.h"

#include <kestrel/kestrel.h>
#include <kestrel/version.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "atomic_file.h"
#include "listing/gpu_listing.h"
#include "machine_gate.h"
#include "output.h"
#include "prometheus.h"

namespace kestrel::cli {
namespace {

using listing::GpuListing;

// The firmware list's key suffixes (after "GFXN_") and the properties they
// hold: one of the two, by the board's configuration type.
const std::map<std::string, std::string, std::less<>> kFirmwareProperties = {
    {"ATY_EFIVersionROMB", "ATY,EFIVersionROMB"},
    {"ATY_ROM#", "ATY,Rom#"},
};

// An absent value becomes an empty label; a present one is padded, so 0x6f with four digits gives
// "006f".
std::string Hex(const std::optional<std::uint32_t>& value, int digits) {
  return value ? HexDigits(*value, digits) : "";
}

// The label value of a GPU's index: empty for one the reports give none.
std::string IndexLabel(const GpuListing& gpu) { return gpu.index ? IndexName(*gpu.index) : ""; }

// None when the library could not read the board.
std::optional<MetricFamily> BoardFamily() {
  const auto board = ReadAnswer(GetBoardId);
  const auto type = ReadAnswer([] { return ValidConfig(0); });
  if (!board || !type) return std::nullopt;
  return MetricFamily{
      "kestrel_board_info",
      "The board identifier and its configuration type (0: not a known board).",
      "gauge",
      {{{{"board_id", *board != nullptr ? *board : ""}, {"config_type", std::to_string(*type)}},
        "1"}}};
}

MetricFamily GpuFamily(const std::vector<GpuListing>& discrete) {
  MetricFamily family{
      "kestrel_gpu_info",
      "A discrete GPU: report index, PCI address, device id, revision, model, kernel driver, "
      "physical slot, NUMA node, IOMMU group, vendor id and unique id.",
      "gauge",
      {}};
  for (const auto& gpu : discrete) {
    Sample sample{{{"index", IndexLabel(gpu)},
                   {"address", gpu.address},
                   {"device_id", Hex(gpu.device, 4)},
                   {"revision", Hex(gpu.revision, 2)},
                   {"model", gpu.model.value_or("")},
                   {"driver", gpu.driver.value_or("")}},
                  "1"};
    for (const auto& named : gpu.named) {
      if (named.fact->metric != facts::Metric::kInfoLabel) continue;
      sample.labels.emplace_back(std::string(named.fact->key), named.text.value_or(""));
    }
    // After the labels of earlier releases, which keep their places.
    sample.labels.emplace_back("vendor", Hex(gpu.vendor, 4));
    sample.labels.emplace_back("unique_id", gpu.uniqueId.value_or(""));
    family.samples.push_back(std::move(sample));
  }
  return family;
}

// One series per discrete GPU whose ROM the listing knows, whatever the
// board's configuration type: the firmware list names a ROM for some types
// only, so a fleet could not see the others drift.
MetricFamily RomFamily(const std::vector<GpuListing>& discrete) {
  MetricFamily family{"kestrel_gpu_rom_info",
                      "The video ROM of a discrete GPU, whatever the board: its version, part "
                      "number and build, each empty where not published; no series when none is.",
                      "gauge",
                      {}};
  for (const auto& gpu : discrete) {
    if (!gpu.romVersion && !gpu.romPartNumber && !gpu.romBuild) continue;
    family.samples.push_back({{{"index", IndexLabel(gpu)},
                               {"address", gpu.address},
                               {"vendor", Hex(gpu.vendor, 4)},
                               {"device", Hex(gpu.device, 4)},
                               {"version", gpu.romVersion.value_or("")},
                               {"part_number", gpu.romPartNumber.value_or("")},
                               {"build", gpu.romBuild.value_or("")}},
                              "1"});
  }
  return family;
}

// One series per discrete GPU whose video memory size is known without
// waking it: only amdgpu publishes it from memory; the BAR sizes of
// `resource` are neither readable nor the memory's size.
MetricFamily VramFamily(const std::vector<GpuListing>& discrete) {
  MetricFamily family{"kestrel_gpu_vram_bytes",
                      "The video memory of a discrete GPU in bytes, where its driver publishes it "
                      "without waking the GPU (amdgpu); no series elsewhere.",
                      "gauge",
                      {}};
  for (const auto& gpu : discrete) {
    if (!gpu.vramTotal) continue;
    family.samples.push_back(
        {{{"index", IndexLabel(gpu)}, {"address", gpu.address}}, std::to_string(*gpu.vramTotal)});
  }
  return family;
}

// One series per firmware component of a discrete GPU whose driver lists
// its firmware versions.
MetricFamily FirmwareComponentFamily(const std::vector<GpuListing>& discrete) {
  MetricFamily family{"kestrel_gpu_firmware_component_info",
                      "A firmware component's version of a discrete GPU, as its driver keeps it.",
                      "gauge",
                      {}};
  for (const auto& gpu : discrete) {
    for (const auto& named : gpu.named) {
      if (named.fact->metric != facts::Metric::kFirmwareComponent || !named.text) continue;
      for (const auto& [component, version] : listing::MapEntries(*named.text)) {
        family.samples.push_back({{{"index", IndexLabel(gpu)},
                                   {"address", gpu.address},
                                   {"component", component},
                                   {"version", version}},
                                  "1"});
      }
    }
  }
  return family;
}

// One series per discrete GPU whose PCI power state is known.
MetricFamily PowerStateFamily(const std::vector<GpuListing>& discrete) {
  MetricFamily family{
      "kestrel_gpu_power_state",
      "The PCI power state of a discrete GPU (D0 .. D3cold), read without waking it.",
      "gauge",
      {}};
  for (const auto& gpu : discrete) {
    if (!gpu.powerState) continue;
    // The state is a label, not the value: a GPU that goes from D0 to D3hot ends one series and
    // starts another, both with the value 1.
    family.samples.push_back(
        {{{"index", IndexLabel(gpu)}, {"address", gpu.address}, {"state", *gpu.powerState}}, "1"});
  }
  return family;
}

// One series per discrete GPU whose sleep is known, by the platform's one
// rule: 1 asleep, 0 awake.
MetricFamily RuntimeSuspendedFamily(const std::vector<GpuListing>& discrete) {
  MetricFamily family{"kestrel_gpu_runtime_suspended",
                      "1 when a discrete GPU is asleep (suspended, suspending, resuming, error or "
                      "a D state but D0), 0 when awake; no series when not known.",
                      "gauge",
                      {}};
  for (const auto& gpu : discrete) {
    if (!gpu.awake) continue;
    family.samples.push_back(
        {{{"index", IndexLabel(gpu)}, {"address", gpu.address}}, *gpu.awake ? "0" : "1"});
  }
  return family;
}

// One series per fact of a discrete GPU that could not be read; every other
// series stands without it.
MetricFamily UnavailableFamily(const std::vector<GpuListing>& discrete) {
  MetricFamily family{"kestrel_gpu_fact_unavailable",
                      "A fact of a discrete GPU that could not be read, with the error.",
                      "gauge",
                      {}};
  for (const auto& gpu : discrete) {
    for (const auto& fact : gpu.unavailable) {
      family.samples.push_back({{{"index", IndexLabel(gpu)},
                                 {"address", gpu.address},
                                 {"fact", fact.fact},
                                 {"error", listing::ErrorName(fact.error)}},
                                "1"});
    }
  }
  return family;
}

// None when the firmware list is not whole.
std::optional<MetricFamily> FirmwareFamily(const std::vector<GpuListing>& discrete) {
  const HeldDictionary report = ReadReport(getGPUFirmwareList);
  if (report == nullptr) return std::nullopt;
  std::map<std::string, const GpuListing*> gpus;  // the GPU listed last wins an index's keys
  for (const auto& gpu : discrete) gpus[IndexLabel(gpu)] = &gpu;
  const GpuListing none;  // for a key of no listed GPU
  MetricFamily family{"kestrel_gpu_firmware_info",
                      "A firmware version of a discrete GPU, as the firmware list reports it, "
                      "with the ROM's part number and build where the driver publishes them.",
                      "gauge",
                      {}};
  StatisticsDictionaryVisit(report.get(), [&](const char* key, const char* value) {
    const std::string_view text = key;
    const std::size_t separator = text.find('_');
    if (separator == std::string_view::npos) return;
    const auto property = kFirmwareProperties.find(text.substr(separator + 1));
    if (property == kFirmwareProperties.end()) return;
    const std::string index(text.substr(0, separator));
    const auto found = gpus.find(index);
    const GpuListing& gpu = found != gpus.end() ? *found->second : none;
    family.samples.push_back({{{"index", index},
                               {"address", gpu.address},
                               {"property", property->second},
                               {"version", value},
                               {"part_number", gpu.romPartNumber.value_or("")},
                               {"build", gpu.romBuild.value_or("")}},
                              "1"});
  });
  return family;
}

// The release that wrote the series, so a fleet sees which hosts run which.
MetricFamily BuildInfoFamily() {
  return {"kestrel_build_info",
          "The release of the kestrel program that wrote these series.",
          "gauge",
          {{{{"version", KESTREL_VERSION_STRING}}, "1"}}};
}

// The series of the machine; none, with a line on standard error, when the
// library could not read part of it.
std::optional<std::string> Exposition(std::vector<GpuListing> gpus) {
  std::vector<GpuListing> discrete;
  for (auto& gpu : gpus) {
    if (gpu.discrete) discrete.push_back(std::move(gpu));
  }
  const auto board = BoardFamily();
  if (!board) {
    Unreadable("the board identifier");
    return std::nullopt;
  }
  const auto firmware = FirmwareFamily(discrete);
  if (!firmware) {
    Unreadable("the firmware list");
    return std::nullopt;
  }
  return FormatFamily(*board) + FormatFamily(GpuFamily(discrete)) +
         FormatFamily(VramFamily(discrete)) + FormatFamily(RomFamily(discrete)) +
         FormatFamily(*firmware) + FormatFamily(FirmwareComponentFamily(discrete)) +
         FormatFamily(PowerStateFamily(discrete)) + FormatFamily(RuntimeSuspendedFamily(discrete)) +
         FormatFamily(UnavailableFamily(discrete)) +
         FormatFamily({"kestrel_discrete_gpus",
                       "The number of discrete GPUs.",
                       "gauge",
                       {{{}, std::to_string(discrete.size())}}});
}

}  // namespace

int RunMetrics(const Options& options) {
  auto gpus = ReadListing();
  if (!gpus) return kMachineUnreadable;
  const auto series = Exposition(std::move(*gpus));
  if (!series) return kMachineUnreadable;
  const std::string text = FormatFamily(BuildInfoFamily()) + *series;
  if (!options.output || *options.output == "-") {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (const std::string why = WriteFileAtomically(*options.output, text); !why.empty()) {
    std::fprintf(stderr, "kestrel: metrics: cannot write %s: %s\n",
                 EscapeText(*options.output).c_str(), why.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kestrel::cli
