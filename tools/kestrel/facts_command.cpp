// SPDX-License-Identifier: MIT
#include "facts_command.h"

#include <kestrel/kestrel.h>
#include <kestrel/version.h>

#include <cstdio>
#include <optional>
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

// Null when no source was found, which Board writes as a JSON null.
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

// None when the library could not read the board.
std::optional<Field> Board(GPURosterRef roster) {
  const auto id = ReadAnswer(GetBoardId);
  const auto type = ReadAnswer([] { return ValidConfig(0); });
  if (!id || !type) return std::nullopt;
  const MachineCheck check = GPURosterCheckMachine(roster);
  const char* source = SourceName(check.boardIdSource);
  // The check says nothing of its own failures: an identifier read from no
  // source means its look failed.
  if (*id != nullptr && source == nullptr) return std::nullopt;
  return JsonField(
      "board", JsonObject({
                   *id != nullptr ? StringField("board_id", *id) : NullField("board_id"),
                   NumberField("config_type", *type),
                   source != nullptr ? StringField("id_source", source) : NullField("id_source"),
                   check.boardIdPath.empty() ? NullField("id_path")
                                             : StringField("id_path", check.boardIdPath),
                   // The identifier's name until release 1.2, kept for one release.
                   *id != nullptr ? StringField("id", *id) : NullField("id"),
               }));
}

Field Gpus(const std::vector<listing::GpuListing>& gpus, const Options& options) {
  std::vector<Record> rows;
  for (const auto& gpu : gpus) {
    if (Selected(gpu, options)) rows.push_back(GpuFactFields(gpu));
  }
  return JsonField("gpus", JsonArray(rows));
}

Field Firmware(StatisticsDictionary report, const std::vector<listing::GpuListing>& gpus,
               const Options& options) {
  return JsonField("firmware", JsonObject(SelectEntries(FromDictionary(report), options, gpus)));
}

}  // namespace

int RunFacts(const Options& options) {
  // One connection for every part, so the devices are listed once; the
  // reports ask it first, since a read that failed before them fails them.
  const HeldConnection roster = OpenMachine();
  if (roster == nullptr) return kMachineUnreadable;
  const HeldDictionary firmware = ReadReport(getGPUFirmwareListFrom, roster.get());
  if (firmware == nullptr) return Unreadable("the firmware list");
  const auto ssid = ReadAnswer([&] { return get_SSID_from(roster.get()); });
  if (!ssid) return Unreadable("the ASIC subsystem identifier");
  const auto board = Board(roster.get());
  if (!board) return Unreadable("the board identifier");
  // One listing for the GPUs and for selecting the firmware entries by address.
  const auto gpus = ReadListing(roster.get());
  if (!gpus) return kMachineUnreadable;
  std::printf("%s\n", JsonObject({
                                     StringField("version", KESTREL_VERSION_STRING),
                                     *board,
                                     Gpus(*gpus, options),
                                     Firmware(firmware.get(), *gpus, options),
                                     NumberField("asic_subsystem_id", *ssid),
                                 })
                          .c_str());
  return 0;
}

}  // namespace kestrel::cli
