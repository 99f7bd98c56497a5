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
  const auto has = [](const char* key) {
    return [key](const Field& field) { return field.key == key; };
  };
  if (std::none_of(record.begin(), record.end(), has("vendor"))) {
    record.insert(
        std::find_if(record.begin(), record.end(), has("device")),
        gpu.vendor ? StringField("vendor", HexDigits(*gpu.vendor, 4)) : NullField("vendor"));
  }
  return record;
}

Field Gpus(const Options& options) {
  std::string json = "[";
  for (const auto& gpu : listing::ListGpus()) {
    if (Selected(gpu, options)) json += (json.size() > 1 ? ", " : "") + JsonObject(GpuFacts(gpu));
  }
  return JsonField("gpus", json + "]");
}

Field Firmware(const Options& options) {
  std::unique_ptr<StatisticsDictionaryObject, decltype(&StatisticsDictionaryRelease)> report(
      getGPUFirmwareList(), &StatisticsDictionaryRelease);
  return JsonField("firmware", JsonObject(SelectEntries(FromDictionary(report.get()), options)));
}

}  // namespace

int RunFacts(const Options& options) {
  std::printf("%s\n", JsonObject({
                                     StringField("version", KESTREL_VERSION_STRING),
                                     Board(),
                                     Gpus(options),
                                     Firmware(options),
                                     NumberField("asic_subsystem_id", get_SSID()),
                                 })
                          .c_str());
  return 0;
}

}  // namespace kestrel::cli
