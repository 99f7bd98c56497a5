// SPDX-License-Identifier: MIT
#include "report_commands.h"

#include <kestrel/kestrel.h>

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

}  // namespace

int RunBoard(const Options& options) {
  const auto type = ReadAnswer([&] { return ValidConfig(options.record ? 1 : 0); });
  const auto boardId = ReadAnswer(GetBoardId);
  if (!type || !boardId) return Unreadable("the board identifier");
  Record record;
  record.push_back(*boardId != nullptr ? StringField("board-id", *boardId) : NullField("board-id"));
  record.push_back(NumberField("config-type", *type));
  Print(record, options.json);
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
  Print({NumberField("ssid", *ssid)}, options.json);
  return 0;
}

int RunLog(const Options& options) {
  return PrintReport(listing::UpdateLogReport, "the update log", options);
}

}  // namespace kestrel::cli
