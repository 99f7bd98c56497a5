// SPDX-License-Identifier: MIT
#include "firmware_guard.h"

#include <kestrel/root_name.h>

namespace kestrel::cli {

// Tests two rules in order and returns the first refusal: a deleting command without
// deleteVariables, then a write or delete under a root other than "/" without thisHost. Commands
// that neither record nor delete pass both.
std::optional<std::string> FirmwareVariablesFault(const Command& command, const Options& options) {
  const std::string name = command.name;
  if ((command.options & kDeleteOption) != 0 && !options.deleteVariables) {
    return "'" + name +
           "' would delete the firmware variables GPUROM and PSFU_STATUS after reading "
           "them: give --delete to mean it, or run 'kestrel log', which reads the update log "
           "without deleting";
  }
  if ((options.deleteVariables || options.record) && !options.thisHost && RootName() != "/") {
    // record is looked at first, so with both flags set the message speaks of writing.
    const char* change = options.record ? "write GPUROM" : "delete GPUROM and PSFU_STATUS";
    return "KESTREL_FSROOT names another machine, but '" + name + "' would " + change +
           " on this host: give --this-host to mean this host's firmware variables";
  }
  return std::nullopt;
}

}  // namespace kestrel::cli
