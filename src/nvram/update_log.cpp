// SPDX-License-Identifier: MIT
// The firmware update log: the values of the variables that mark an update,
// followed by the update tool's own report.

#include "nvram/update_log.h"

#include <kestrel/kestrel.h>

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/no_throw.h"
#include "locks/library_locks.h"
#include "process/piece_splitter.h"
#include "process/process_runner.h"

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

std::string ListingCommandLine(const VariableListing& listing) {
  // Descriptor 4 is the command's output, 3 the substitution that takes the
  // lister's status; neither reaches the lister or grep.
  return std::string("exec 4>&1; lister=$({ { ") + listing.lister +
         " 3>&- 4>&-; echo $? >&3; } | grep -a " + listing.name +
         " >&4 3>&- 4>&-; } 3>&1); echo \"$lister $?\"";
}

ListingOutput SplitListing(std::string_view output) {
  if (!output.ends_with('\n')) return {output, {}};
  const std::string_view body = output.substr(0, output.size() - 1);
  const std::size_t lineFeed = body.rfind('\n');
  const std::string_view last =
      lineFeed == std::string_view::npos ? body : body.substr(lineFeed + 1);
  if (last.find(' ') == std::string_view::npos ||
      last.find_first_not_of("0123456789 ") != std::string_view::npos) {
    return {output, {}};
  }
  return {output.substr(0, output.size() - last.size() - 1), last};
}

namespace {

// A zero byte would cut a value's piece, and a line longer than a piece
// would leave its tail in a piece of its own, without the name.
bool EveryLineFitsAPiece(std::string_view lines) {
  if (lines.find('\0') != std::string_view::npos) return false;
  while (!lines.empty()) {
    const std::size_t lineFeed = std::min(lines.find('\n'), lines.size());
    if (lineFeed > kPieceCapacity - 2) return false;
    lines.remove_prefix(std::min(lineFeed + 1, lines.size()));
  }
  return true;
}

// Runs one listing's `line` and appends the value of every piece of grep's
// lines in which `pattern` is found to `log`; true when it listed whole.
bool AppendListing(const VariableListing& listing, const std::string& line,
                   const std::regex& pattern, const ReadOptions& options, std::string& log) {
  std::string output;
  const CommandRun run = ReadCommandOutput(line.c_str(), output, options);
  const ListingOutput listed = SplitListing(output);
  const PieceHandler search = [&](std::string_view piece) {
    if (piece.find(listing.name) != std::string_view::npos) AppendListedValue(pattern, piece, log);
  };
  PieceSplitter pieces(search);
  pieces.Feed(listed.lines);
  pieces.Finish();
  return ListedWhole(run, listed);
}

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

bool ListedWhole(const CommandRun& run, const ListingOutput& output) {
  return run.started && run.whole && (output.statuses == "0 0" || output.statuses == "0 1") &&
         EveryLineFitsAPiece(output.lines);
}

bool GatherUpdateLog(const UpdateLogSources& sources, StatisticsDictionary dictionary) {
  std::vector<std::regex> patterns;
  std::vector<std::string> lines;
  for (const VariableListing& listing : sources.variables) {
    patterns.emplace_back(listing.pattern);
    lines.push_back(ListingCommandLine(listing));
  }
  const Deadline deadline(CommandDeadline());
  const ReadOptions listingOptions{deadline, kListingOutputCap, true};
  std::string log;
  bool listingsComplete = true;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    listingsComplete &=
        AppendListing(sources.variables[i], lines[i], patterns[i], listingOptions, log);
  }
  ReadCommandPieces(sources.updateReportLine, [&](std::string_view piece) { log += piece; },
                    {deadline, kReportOutputCap, false});
  SetLogEntry(dictionary, std::move(log));
  return listingsComplete;
}

}  // namespace kestrel

// A log that could not be made is said through the dictionary, so a caller
// can tell it from a log the commands left empty.
void getRPR_logs(StatisticsDictionary dictionary) {
  const bool made = kestrel::NoThrow(false, [&] {
    const std::lock_guard commands(kestrel::CommandLock());
    kestrel::GatherUpdateLog(kestrel::kUpdateLogSources, dictionary);
    return true;
  });
  if (!made) StatisticsDictionaryMarkFailed(dictionary);
}
