// SPDX-License-Identifier: MIT
#include "facts_command.h"

#include <kestrel/kestrel.h>
#include <kestrel/version.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "gpu_selection.h"
#include "gpus_command.h"
#include "listing/gpu_listing.h"
#include "machine_gate.h"
#include "output.h"

namespace kestrel::cli {
namespace {

// A field whose value is a JSON text made here (an object or an array).
Field JsonField(const std::string& key, std::string json) { return {key, "", std::move(json)}; }

const char* SourceName(BoardIdSource source) {
  switch (source) {
    case BoardIdSource::kDmi:
      return "dmi";
    case BoardIdSource::kDeviceTree:
      return "device-tree";
    default:
      return nullptr;
  }
}

Field Board() {
  const char* id = GetBoardId();
  const MachineCheck check = GPURosterCheckMachine();
  const char* source = SourceName(check.boardIdSource);
  return JsonField(
      "board", JsonObject({
                   id != nullptr ? StringField("id", id) : NullField("id"),
                   NumberField("config_type", ValidConfig(0)),
                   source != nullptr ? StringField("id_source", source) : NullField("id_source"),
                   check.boardIdPath.empty() ? NullField("id_path")
                                             : StringField("id_path", check.boardIdPath),
               }));
}

// The listing's own fields, with the vendor id beside the device id.
Record GpuFacts(const listing::GpuListing& gpu) {
  Record record = GpuJsonFields(gpu);
  record.insert(
      std::find_if(record.begin(), record.end(),
                   [](const Field& field) { return field.key == "device"; }),
      gpu.vendor ? StringField("vendor", HexDigits(*gpu.vendor, 4)) : NullField("vendor"));
  return record;
}

Field Gpus(const std::vector<listing::GpuListing>& gpus, const Options& options) {
  std::vector<Record> rows;
  for (const auto& gpu : gpus) {
    if (Selected(gpu, options)) rows.push_back(GpuFacts(gpu));
  }
  return JsonField("gpus", JsonArray(rows));
}

Field Firmware(const std::vector<listing::GpuListing>& gpus, const Options& options) {
  std::unique_ptr<StatisticsDictionaryObject, decltype(&StatisticsDictionaryRelease)> report(
      getGPUFirmwareList(), &StatisticsDictionaryRelease);
  return JsonField("firmware",
                   JsonObject(SelectEntries(FromDictionary(report.get()), options, gpus)));
}

}  // namespace

int RunFacts(const Options& options) {
  // One listing for the GPUs and for selecting the firmware entries by address.
  const auto gpus = ReadListing();
  if (!gpus || !AnswerStands(gpus->empty())) return kMachineUnreadable;
  std::printf("%s\n", JsonObject({
                                     StringField("version", KESTREL_VERSION_STRING),
                                     Board(),
                                     Gpus(*gpus, options),
                                     Firmware(*gpus, options),
                                     NumberField("asic_subsystem_id", get_SSID()),
                                 })
                          .c_str());
  return 0;
}

}  // namespace kestrel::cli
