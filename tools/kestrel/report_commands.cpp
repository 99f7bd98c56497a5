// SPDX-License-Identifier: MIT
#include "report_commands.h"

#include <kestrel/kestrel.h>

#include <initializer_list>
#include <utility>

#include "gpu_selection.h"
#include "listing/update_log_report.h"
#include "machine_gate.h"
#include "output.h"

namespace kestrel::cli {
namespace {

int PrintReport(StatisticsDictionary (*report)(), const char* name, const Options& options) {
  const HeldDictionary dictionary = ReadReport(report);
  if (dictionary == nullptr) return Unreadable(name);
  Print(FromDictionary(dictionary.get()), options.json);
  return 0;
}

// A report of the machine, which the board gate empties on a board it does
// not know: run first, and only an empty answer is explained.
int PrintGatedReport(StatisticsDictionary (*report)(), const char* name, const Options& options) {
  const HeldDictionary dictionary = ReadReport(report);
  if (dictionary == nullptr) return Unreadable(name);
  const bool empty = StatisticsDictionaryGetCount(dictionary.get()) == 0;
  if (!AnswerStands(empty)) return kMachineUnreadable;
  Print(SelectEntries(FromDictionary(dictionary.get()), options), options.json);
  if (empty) NoteUnknownBoard(options);
  return 0;
}

// Prints `record`. Its JSON also carries the first fields again under the
// names they had until release 1.2 (`former`, in the record's order), for one
// release, so that scripts parsing it have that long to move; the text form
// is read by people and shows each field once.
void PrintWithFormerKeys(Record record, std::initializer_list<const char*> former,
                         const Options& options) {
  if (options.json) {
    std::size_t at = 0;
    for (const char* key : former) {
      Field old = record.at(at++);
      old.key = key;
      record.push_back(std::move(old));
    }
  }
  Print(record, options.json);
}

}  // namespace

int RunBoard(const Options& options) {
  const auto type = ReadAnswer([&] { return ValidConfig(options.record ? 1 : 0); });
  const auto boardId = ReadAnswer(GetBoardId);
  if (!type || !boardId) return Unreadable("the board identifier");
  PrintWithFormerKeys(
      {
          *boardId != nullptr ? StringField("board_id", *boardId) : NullField("board_id"),
          NumberField("config_type", *type),
      },
      {"board-id", "config-type"}, options);
  return 0;
}

int RunStatic(const Options& options) {
  return PrintGatedReport(gpustatistics_get_static_statistics, "the static report", options);
}

int RunFirmware(const Options& options) {
  return PrintGatedReport(getGPUFirmwareList, "the firmware list", options);
}

int RunDynamic(const Options& options) {
  return PrintGatedReport(gpustatistics_get_dynamic_statistics, "the dynamic report", options);
}

int RunSsid(const Options& options) {
  const auto ssid = ReadAnswer(get_SSID);
  if (!ssid) return Unreadable("the ASIC subsystem identifier");
  if (!AnswerStands(*ssid == 0)) return kMachineUnreadable;
  PrintWithFormerKeys({NumberField("asic_subsystem_id", *ssid)}, {"ssid"}, options);
  return 0;
}

int RunLog(const Options& options) {
  return PrintReport(listing::UpdateLogReport, "the update log", options);
}

}  // namespace kestrel::cli
