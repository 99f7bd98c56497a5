// SPDX-License-Identifier: MIT
#ifndef KESTREL_NVRAM_UPDATE_LOG_H
#define KESTREL_NVRAM_UPDATE_LOG_H

#include <kestrel/platform.h>

#include <array>
#include <regex>
#include <string>
#include <string_view>

#include "nvram/process_runner.h"

namespace kestrel {

// A command that lists firmware variables, the variable's name, and the
// pattern whose third group is the value in one of its lines. A piece without
// the name cannot match, so only pieces holding it meet the pattern.
struct VariableListing {
  const char* commandLine;
  const char* name;
  const char* pattern;
};

// The commands whose output makes up the update log, run in this order.
struct UpdateLogSources {
  std::array<VariableListing, 2> variables;
  const char* updateReportLine;  // its output goes into the log unchanged
};

inline constexpr UpdateLogSources kUpdateLogSources = {
    {{{"nvram -p | grep GPUROM", "GPUROM", "(.*)GPUROM(\\s+)(.*)"},
      {"nvram -p | grep PSFU_STATUS", "PSFU_STATUS", "(.*)PSFU_STATUS(\\s+)(.*)"}}},
    "/usr/libexec/RomPatchRunner -R 2>&1"};

// Appends to `log` the third group of `pattern`'s first match in `piece`,
// and a space; nothing when it does not match.
void AppendListedValue(const std::regex& pattern, std::string_view piece, std::string& log);

inline constexpr const char* kUpdateLogKey = "GFX_RPR-log";

// Whether a listing's run listed: read to its end within its cap, and grep's
// exit status 0 (found) or 1 (found nothing, also where `nvram` is missing).
// Any other status (2: an error; 126, 127: grep cannot run; a signal) is cut
// short. Where the host reaped the command first, its output decides alone.
bool ListedWhole(const CommandRun& run);

// Sets kUpdateLogKey in `dictionary`, replacing an earlier entry, to: for each
// variable listing, the third group of every piece of its output in which the
// pattern is found, each followed by a space; then the update report's output
// (at most kReportOutputCap bytes of it). The listings run with LC_ALL=C, so
// grep prints a value's line whatever bytes it holds. The three commands share
// one CommandDeadline() from the first one's start. The entry is set whatever
// the commands did, empty when none printed anything. Patterns are compiled
// before any command runs; a bad one throws std::regex_error. True when every
// variable listing is ListedWhole(); false otherwise, so the log may lack a
// value.
bool GatherUpdateLog(const UpdateLogSources& sources, StatisticsDictionary dictionary);

}  // namespace kestrel

#endif
