#include "commands.h"

#include <kestrel/kestrel.h>

#include <memory>

#include "output.h"

namespace kestrel::cli {
namespace {

int PrintReport(StatisticsDictionary (*report)(), const Options& options) {
  std::unique_ptr<StatisticsDictionaryObject, decltype(&StatisticsDictionaryRelease)> dictionary(
      report(), &StatisticsDictionaryRelease);
  Print(FromDictionary(dictionary.get()), options.json);
  return 0;
}

int RunBoard(const Options& options) {
  const ConfigType type = ValidConfig(options.record ? 1 : 0);
  const char* boardId = GetBoardId();
  Record record;
  record.push_back(boardId != nullptr ? StringField("board-id", boardId)
                                      : NullField("board-id", "(none)"));
  record.push_back(NumberField("config-type", type));
  Print(record, options.json);
  return 0;
}

int RunStatic(const Options& options) {
  return PrintReport(gpustatistics_get_static_statistics, options);
}

int RunFirmware(const Options& options) { return PrintReport(getGPUFirmwareList, options); }

int RunDynamic(const Options& options) {
  return PrintReport(gpustatistics_get_dynamic_statistics, options);
}

int RunSsid(const Options& options) {
  Print({NumberField("ssid", get_SSID())}, options.json);
  return 0;
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"board", "[--record] [--json]",
       "The board identifier and its configuration type (0: not a known board).\n"
       "--record also writes the type's marker (\"Type1\", ...) to the firmware\n"
       "variable GPUROM through the `nvram` tool.",
       true, 0, RunBoard},
      {"static", "[--json]", "Device id, revision id and model of each discrete GPU.", false, 0,
       RunStatic},
      {"firmware", "[--json]", "The firmware version of each discrete GPU.", false, 0, RunFirmware},
      {"dynamic", "[--json]",
       "Firmware versions and the firmware update log (\"GFX_RPR-log\").\n"
       "WARNING: after reading them, this DELETES the firmware variables GPUROM\n"
       "and PSFU_STATUS (through `nvram -d`), whenever the GPUs could be enumerated.",
       false, 0, RunDynamic},
      {"ssid", "[--json]", "The ASIC subsystem identifier of the discrete GPU (0: none).", false, 0,
       RunSsid},
  };
  return commands;
}

}  // namespace kestrel::cli
