// SPDX-License-Identifier: MIT
#ifndef KESTREL_NVRAM_UPDATE_LOG_H
#define KESTREL_NVRAM_UPDATE_LOG_H

#include <kestrel/platform.h>

#include <array>
#include <regex>
#include <string>
#include <string_view>

#include "process/process_runner.h"

namespace kestrel {

// A command that lists firmware variables, the variable's name (letters,
// digits and underscores), and the pattern whose third group is the value in
// one of its lines. A piece without the name cannot match, so only pieces
// holding it meet the pattern.
struct VariableListing {
  const char* lister;
  const char* name;
  const char* pattern;
};

// The commands whose output makes up the update log, run in this order.
struct UpdateLogSources {
  std::array<VariableListing, 2> variables;
  const char* updateReportLine;  // its output goes into the log unchanged
};

inline constexpr UpdateLogSources kUpdateLogSources = {
    {{{"nvram -p", "GPUROM", "(.*)GPUROM(\\s+)(.*)"},
      {"nvram -p", "PSFU_STATUS", "(.*)PSFU_STATUS(\\s+)(.*)"}}},
    "/usr/libexec/RomPatchRunner -R 2>&1"};

// The shell line of a listing: "LISTER | grep -a NAME", so that no byte of
// the listing makes grep take it for binary and hide its lines, followed by
// one line of its own, "<lister's status> <grep's status>", once both have
// ended. POSIX sh has no pipefail, so the lister's status leaves the pipeline
// through a descriptor of a command substitution, while grep writes to the
// command's output.
std::string ListingCommandLine(const VariableListing& listing);

// What a listing's command printed: grep's lines, and its statuses line
// without its line feed (empty where the command did not get to print it).
// The statuses line is the last one and holds no name, so no line of grep's
// passes for it.
struct ListingOutput {
  std::string_view lines;
  std::string_view statuses;
};
ListingOutput SplitListing(std::string_view output);

// Whether a listing listed, so the log holds every value it showed: its
// output was read to its end within its cap, the lister ended with status 0
// and grep with 0 (found) or 1 (found nothing), and every line reached the
// pattern whole: no zero byte cut it and it fits in one piece. Anything else
// is cut short: a lister that failed, is missing or was ended by a signal;
// grep's 2, 126 or 127; a shell that could not run the pipeline.
bool ListedWhole(const CommandRun& run, const ListingOutput& output);

// Appends to `log` the third group of `pattern`'s first match in `piece`,
// and a space; nothing when it does not match.
void AppendListedValue(const std::regex& pattern, std::string_view piece, std::string& log);

inline constexpr const char* kUpdateLogKey = "GFX_RPR-log";

// Sets kUpdateLogKey in `dictionary`, replacing an earlier entry, to: for each
// variable listing, the third group of every piece of grep's lines in which
// the pattern is found, each followed by a space; then the update report's output
// (at most kReportOutputCap bytes of it). The listings run with LC_ALL=C, so
// grep prints a value's line whatever bytes it holds. The three commands share
// one CommandDeadline() from the first one's start. The entry is set whatever
// the commands did, empty when none printed anything. Patterns are compiled
// before any command runs; a bad one throws std::regex_error. Memory that runs
// out throws std::bad_alloc, with no entry set. True when every
// variable listing is ListedWhole(); false otherwise, so the log may lack a
// value.
bool GatherUpdateLog(const UpdateLogSources& sources, StatisticsDictionary dictionary);

}  // namespace kestrel

#endif
