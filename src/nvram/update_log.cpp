// SPDX-License-Identifier: MIT
// The firmware update log: the values of the variables that mark an update,
// followed by the update tool's own report.

#include "nvram/update_log.h"

#include <kestrel/kestrel.h>
#include <sys/wait.h>

#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "locks/library_locks.h"
#include "nvram/process_runner.h"
#include "platform/no_throw.h"

namespace kestrel {

// Builds the update log in one string: each listing's output arrives in pieces, those naming the
// variable are matched for their value, and the report's output follows unfiltered. The finished
// text then becomes a dictionary entry. One lock spans the whole sequence, and one deadline bounds
// its commands.
void AppendListedValue(const std::regex& pattern, std::string_view piece, std::string& log) {
  std::match_results<std::string_view::const_iterator> match;
  if (std::regex_search(piece.begin(), piece.end(), match, pattern)) {
    // For "GPUROM\tv001v002\n" the third group is "v001v002": "." stops at the line feed, so the
    // log gains "v001v002 ".
    log.append(match[3].first, match[3].second);
    log += ' ';
  }
}

namespace {

void SetLogEntry(StatisticsDictionary dictionary, std::string log) {
  // Both texts exist before either value is made, so nothing can fail between
  // making a value and handing it over.
  std::string key = kUpdateLogKey;
  StringValue keyValue = StringValueCreate(std::move(key));
  StringValue logValue = StringValueCreate(std::move(log));
  // The dictionary takes over both values, even when it is null, so neither is freed here.
  StatisticsDictionarySetValue(dictionary, keyValue, logValue);
}

}  // namespace

bool ListedWhole(const CommandRun& run) {
  if (!run.started || !run.whole) return false;
  if (!run.status) return true;
  // WEXITSTATUS means something only after WIFEXITED, hence the order.
  return WIFEXITED(*run.status) && (WEXITSTATUS(*run.status) == 0 || WEXITSTATUS(*run.status) == 1);
}

bool GatherUpdateLog(const UpdateLogSources& sources, StatisticsDictionary dictionary) {
  std::vector<std::regex> patterns;
  for (const VariableListing& listing : sources.variables) {
    patterns.emplace_back(listing.pattern);
  }
  // With the 30 s limit, listings that take 29 s leave the report 1 s.
  const Deadline deadline(CommandDeadline());
  const ReadOptions listingOptions{deadline, kListingOutputCap, true};
  std::string log;
  bool listingsComplete = true;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const VariableListing& listing = sources.variables[i];
    const CommandRun run = ReadCommandPieces(
        listing.commandLine,
        [&](std::string_view piece) {
          if (piece.find(listing.name) != std::string_view::npos) {
            AppendListedValue(patterns[i], piece, log);
          }
        },
        listingOptions);
    // One failed listing keeps this false, yet the later ones still run.
    listingsComplete &= ListedWhole(run);
  }
  // This run's result is dropped: a failed report does not change the answer.
  ReadCommandPieces(sources.updateReportLine, [&](std::string_view piece) { log += piece; },
                    {deadline, kReportOutputCap, false});
  SetLogEntry(dictionary, std::move(log));
  return listingsComplete;
}

}  // namespace kestrel

void getRPR_logs(StatisticsDictionary dictionary) {
  kestrel::NoThrow([&] {
    const std::lock_guard commands(kestrel::CommandLock());
    kestrel::GatherUpdateLog(kestrel::kUpdateLogSources, dictionary);
  });
}
